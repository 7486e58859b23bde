/* Compiled as strict C99: the header must be plain C, and the shared object must load. */
#include <stdio.h>
#include <string.h>

#include "hdlix.h"

/* The version number is usable where C code picks features: in the preprocessor. */
#if !defined(HDLIX_VERSION_NUMBER) || HDLIX_VERSION_NUMBER < 10000
#error "HDLIX_VERSION_NUMBER is not a preprocessor number of version 1 or later"
#endif

static int failures = 0;

static void expect(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  hdlix_context *ctx = hdlix_create();
  const char *json;
  expect(ctx != NULL, "create");
  expect(hdlix_get_error(ctx) == NULL, "no error on a fresh context");
  expect(hdlix_add_incdir(ctx, "inc") == 0, "add_incdir");
  expect(hdlix_add_root_file(ctx, NULL) == -1, "null root");
  expect(hdlix_add_root_file(NULL, "top.sv") == -1, "null handle");
  json = hdlix_get_json(ctx);
  expect(json != NULL && strcmp(json, "{\"root_files\": [], \"file_info\": {}}") == 0,
         "empty document");
  expect(hdlix_check_up_to_date(ctx, 0.0) == 1, "empty database is up to date");
  expect(hdlix_load_json(ctx, "") == -1, "empty text fails to load");
  expect(hdlix_get_error(ctx) != NULL && strcmp(hdlix_get_error(ctx), "Failed to parse JSON") == 0,
         "load message");
  expect(hdlix_build(ctx) == 0, "build without roots");
  expect(hdlix_get_error(ctx) == NULL, "build clears the message");
  hdlix_destroy(ctx);
  hdlix_destroy(NULL);
  return failures == 0 ? 0 : 1;
}
