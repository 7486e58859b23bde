/* hdlix_alternate ROUNDS FLOOR... -- COMMAND...: runs the floor command and the measured
 * command one after the other, ROUNDS times each, alternating which goes first, and reports
 * the medians of their CPU times (user and system, from wait4) and wall times, and the ratio
 * command / floor of each round: its median and its spread (lowest, quartiles, highest). On a
 * shared machine absolute times drift, while ratios taken side by side hold. Both commands
 * must exit 0; their output goes to /dev/null. */
/* wait4 and the POSIX calls, under -std=c99 without extensions. */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct sample {
  double cpu;
  double wall;
};

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static struct sample run(char** argv) {
  struct sample out;
  struct rusage usage;
  int status = 0;
  double start = now_seconds();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(2);
  }
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv);
    _exit(127);
  }
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  out.wall = now_seconds() - start;
  out.cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "hdlix_alternate: '%s' failed (status %d)\n", argv[0], status);
    exit(1);
  }
  return out;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a;
  double y = *(const double*)b;
  return (x > y) - (x < y);
}

/* The value at fraction q of the sorted values, by nearest rank. */
static double rank(double* values, int n, double q) {
  int at = (int)(q * (n - 1) + 0.5);
  qsort(values, (size_t)n, sizeof *values, compare);
  return values[at];
}

static void report(const char* what, double* values, int n, double scale, const char* unit) {
  printf("%-16s median %8.3f%s  [min %.3f, q1 %.3f, q3 %.3f, max %.3f]\n", what,
         rank(values, n, 0.5) * scale, unit, rank(values, n, 0.0) * scale,
         rank(values, n, 0.25) * scale, rank(values, n, 0.75) * scale,
         rank(values, n, 1.0) * scale);
}

int main(int argc, char** argv) {
  int rounds;
  int split = 0;
  int i;
  char** floor_argv;
  char** command_argv;
  double *floor_cpu, *floor_wall, *command_cpu, *command_wall, *ratio_cpu, *ratio_wall;
  if (argc < 5) {
    fprintf(stderr, "usage: hdlix_alternate ROUNDS FLOOR... -- COMMAND...\n");
    return 2;
  }
  rounds = atoi(argv[1]);
  for (i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      split = i;
      break;
    }
  }
  if (rounds < 1 || split <= 2 || split + 1 >= argc) {
    fprintf(stderr, "usage: hdlix_alternate ROUNDS FLOOR... -- COMMAND...\n");
    return 2;
  }
  argv[split] = NULL;
  floor_argv = argv + 2;
  command_argv = argv + split + 1;
  floor_cpu = calloc((size_t)rounds * 6, sizeof(double));
  if (floor_cpu == NULL) return 2;
  floor_wall = floor_cpu + rounds;
  command_cpu = floor_wall + rounds;
  command_wall = command_cpu + rounds;
  ratio_cpu = command_wall + rounds;
  ratio_wall = ratio_cpu + rounds;
  /* One untimed run of each warms the caches they share. */
  run(floor_argv);
  run(command_argv);
  for (i = 0; i < rounds; ++i) {
    struct sample f, c;
    if (i % 2 == 0) {
      f = run(floor_argv);
      c = run(command_argv);
    } else {
      c = run(command_argv);
      f = run(floor_argv);
    }
    floor_cpu[i] = f.cpu;
    floor_wall[i] = f.wall;
    command_cpu[i] = c.cpu;
    command_wall[i] = c.wall;
    ratio_cpu[i] = f.cpu > 0 ? c.cpu / f.cpu : 0;
    ratio_wall[i] = c.wall / f.wall;
  }
  printf("%d rounds, alternating\n", rounds);
  report("floor cpu", floor_cpu, rounds, 1e3, " ms");
  report("command cpu", command_cpu, rounds, 1e3, " ms");
  report("floor wall", floor_wall, rounds, 1e3, " ms");
  report("command wall", command_wall, rounds, 1e3, " ms");
  report("ratio cpu", ratio_cpu, rounds, 1, "x   ");
  report("ratio wall", ratio_wall, rounds, 1, "x   ");
  free(floor_cpu);
  return 0;
}
