/* hdlix_stat_floor LIST: the least a process must do to tell that a recorded tree is
 * unchanged, and so the floor of a no-op `hdlix update`: start, read the list of the files
 * the document records (one read), and stat each of them. LIST holds the paths separated by
 * NUL bytes or line breaks. Exits 1 when a path cannot be stat'ed, so that a floor measured on
 * the wrong directory is not mistaken for a fast one. */
/* The POSIX calls under -std=c99 without extensions. */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct stat status;
  int fd;
  char* text;
  ssize_t got;
  size_t size;
  size_t start = 0;
  size_t i;
  int failed = 0;
  if (argc != 2) return 2;
  fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &status) != 0) return 2;
  size = (size_t)status.st_size;
  text = malloc(size + 1);
  if (text == NULL) return 2;
  got = read(fd, text, size);
  close(fd);
  if (got < 0 || (size_t)got != size) return 2;
  text[size] = '\0';
  for (i = 0; i <= size; ++i) {
    if (i < size && text[i] != '\0' && text[i] != '\n') continue;
    text[i] = '\0';
    if (i > start && stat(text + start, &status) != 0) failed = 1;
    start = i + 1;
  }
  free(text);
  return failed;
}
