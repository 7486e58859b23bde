/* Builds the include dependencies of one Verilog file and saves them as JSON, then checks them
 * the way the next run of a build tool would, building again only when something changed.
 *
 *   use_from_c ROOT [INCDIR...]
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "hdlix.h"

/* Both runs set up alike: the check compares the context's roots with the saved ones. */
static hdlix_context *set_up(int argc, char **argv) {
  hdlix_context *ctx = hdlix_create();
  if (ctx == NULL) return NULL;
  for (int i = 2; i < argc; ++i) hdlix_add_incdir(ctx, argv[i]);
  hdlix_add_root_file(ctx, argv[1]);
  return ctx;
}

static int fail(hdlix_context *ctx) {
  const char *message = hdlix_get_error(ctx); /* null also for a null ctx */
  fprintf(stderr, "hdlix: %s\n", message ? message : "out of memory");
  hdlix_destroy(ctx);
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s ROOT [INCDIR...]\n", argv[0]);
    return 2;
  }

  /* First run. The time is taken before the build reads anything, so that a file edited
   * while the build runs counts as changed next time. */
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  double built_at = (double)now.tv_sec + (double)now.tv_nsec / 1e9;
  hdlix_context *ctx = set_up(argc, argv);
  if (ctx == NULL || hdlix_build(ctx) != 0) return fail(ctx);
  const char *json = hdlix_get_json(ctx); /* valid until the next get_json or destroy */
  char *saved = malloc(strlen(json) + 1);
  if (saved == NULL) return fail(NULL);
  strcpy(saved, json);
  hdlix_destroy(ctx);
  puts(saved);

  /* Next run: same set-up, load the saved text, ask whether anything is newer. */
  ctx = set_up(argc, argv);
  if (ctx == NULL || hdlix_load_json(ctx, saved) != 0) {
    free(saved);
    return fail(ctx);
  }
  free(saved);
  if (hdlix_check_up_to_date(ctx, built_at) == 1) {
    puts("up to date");
  } else {
    if (hdlix_build(ctx) != 0) return fail(ctx);
    printf("changed, built again: %s\n", hdlix_get_json(ctx));
  }
  hdlix_destroy(ctx);
  return 0;
}
