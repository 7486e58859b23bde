/* Preloaded into hdlix by the command-line tests to edit a file while a build runs, at a
 * known point and without waiting: the first time the process opens a path that ends with
 * $HDLIX_TEST_ON_OPEN, the file $HDLIX_TEST_TOUCH gets the current time as its modification
 * time, as if someone had saved it just then. */
#define _GNU_SOURCE  /* NOLINT(bugprone-reserved-identifier): asks glibc for RTLD_NEXT */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef int (*open_function)(const char *, int, ...);
typedef int (*openat_function)(int, const char *, int, ...);

static void touch_when_due(const char *path) {
  static int done;
  const char *suffix = getenv("HDLIX_TEST_ON_OPEN");
  const char *target = getenv("HDLIX_TEST_TOUCH");
  if (done || suffix == NULL || target == NULL || path == NULL) return;
  const size_t length = strlen(path);
  const size_t suffix_length = strlen(suffix);
  if (length < suffix_length || strcmp(path + length - suffix_length, suffix) != 0) return;
  done = 1;
  utimensat(AT_FDCWD, target, NULL, 0);
}

static mode_t mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

/* dlsym hands out an object pointer; copying its bytes is the conversion POSIX allows. */
static void *next_symbol(const char *name) { return dlsym(RTLD_NEXT, name); }

static open_function next_open(const char *name) {
  open_function next;
  void *symbol = next_symbol(name);
  memcpy(&next, &symbol, sizeof next);
  return next;
}

static openat_function next_openat(const char *name) {
  openat_function next;
  void *symbol = next_symbol(name);
  memcpy(&next, &symbol, sizeof next);
  return next;
}

int open(const char *path, int flags, ...) {
  static open_function next;
  if (next == NULL) next = next_open("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  touch_when_due(path);
  return next(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  static open_function next;
  if (next == NULL) next = next_open("open64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  touch_when_due(path);
  return next(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  static openat_function next;
  if (next == NULL) next = next_openat("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  touch_when_due(path);
  return next(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
  static openat_function next;
  if (next == NULL) next = next_openat("openat64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  touch_when_due(path);
  return next(dir, path, flags, mode);
}
