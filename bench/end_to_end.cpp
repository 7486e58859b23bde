// hdlix_end_to_end: times the library on one generated tree against the floor, the least work
// any tool must do on the same input: for a build, one stat, an open, reading every byte and a
// close per file reached; for the check, one stat per recorded file. Every measurement runs
// several times, alternating with its floor in one process, and the medians are reported,
// because on a shared machine absolute times drift while ratios taken side by side hold.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corpus_generator.h"
#include "hdlix.h"

extern char** environ;

namespace {

using hdlix::bench::Corpus;

// Keeps the compiler from dropping stats whose results nobody reads.
volatile int benchmark_sink = 0;

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One timing in two clocks. Wall time is what a caller waits; the thread's CPU time (user and
// kernel, the syscalls included) is what the work costs, and it holds when other processes
// compete for the cores, which inflates wall time unevenly.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

template <typename Work>
Sample timed(Work&& work) {
  const double wall = now_seconds();
  const double cpu = thread_cpu_seconds();
  work();
  return {now_seconds() - wall, thread_cpu_seconds() - cpu};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "hdlix_end_to_end: %s\n", message.c_str());
  std::exit(1);
}

hdlix_context* make_context(const Corpus& corpus) {
  hdlix_context* ctx = hdlix_create();
  if (ctx == nullptr) die("hdlix_create failed");
  for (const auto& dir : corpus.incdirs) hdlix_add_incdir(ctx, dir.c_str());
  for (const auto& root : corpus.roots) hdlix_add_root_file(ctx, root.c_str());
  return ctx;
}

// Reads one JSON string starting at the opening quote; pos ends behind the closing quote.
std::string json_string(std::string_view text, std::size_t& pos) {
  std::string out;
  ++pos;
  while (pos < text.size() && text[pos] != '"') {
    char c = text[pos++];
    if (c == '\\' && pos < text.size()) {
      const char e = text[pos++];
      switch (e) {
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'u':
          c = static_cast<char>(std::strtol(std::string(text.substr(pos, 4)).c_str(), nullptr, 16));
          pos += 4;
          break;
        default:
          c = e;
      }
    }
    out += c;
  }
  ++pos;
  return out;
}

// The keys of "file_info" in a document the library wrote: every file the build reached.
std::vector<std::string> recorded_files(std::string_view json) {
  std::vector<std::string> files;
  std::size_t pos = json.find("\"file_info\": {");
  if (pos == std::string_view::npos) die("no file_info in the JSON text");
  pos += 14;
  while (pos < json.size() && json[pos] != '}') {
    if (json[pos] != '"') {
      ++pos;
      continue;
    }
    files.push_back(json_string(json, pos));
    // Skip the record object, minding the strings inside it.
    int depth = 0;
    while (pos < json.size()) {
      const char c = json[pos];
      if (c == '"') {
        json_string(json, pos);
        continue;
      }
      ++pos;
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) break;
    }
  }
  return files;
}

// The floor of a build: stat, open, read every byte, close; nothing else.
std::uint64_t read_floor(const std::vector<std::string>& files, std::vector<char>& buffer) {
  std::uint64_t bytes = 0;
  for (const auto& path : files) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) die("stat failed: " + path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open failed: " + path);
    const auto want = static_cast<std::size_t>(status.st_size) + 1;
    if (buffer.size() < want) buffer.resize(want);
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
      bytes += static_cast<std::uint64_t>(got);
    ::close(fd);
  }
  return bytes;
}

// The floor of a check: one stat per recorded file.
std::uint64_t stat_floor(const std::vector<std::string>& files) {
  std::uint64_t newest = 0;
  for (const auto& path : files) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) die("stat failed: " + path);
    newest = std::max<std::uint64_t>(newest, static_cast<std::uint64_t>(status.st_mtim.tv_sec));
  }
  return newest;
}

// The stats that the include search itself cannot avoid: for each file reached through an
// include, the candidates in the include directories before the one that holds it, then the
// file itself. (This knows that the generator names every header once and puts it in one of
// the given directories; a file found elsewhere counts one stat.)
std::vector<std::string> search_probes(const std::vector<std::string>& files,
                                       const Corpus& corpus) {
  std::vector<std::string> probes;
  for (const auto& path : files) {
    if (std::find(corpus.roots.begin(), corpus.roots.end(), path) != corpus.roots.end()) continue;
    for (const auto& dir : corpus.incdirs) {
      if (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/') {
        const std::string name = path.substr(dir.size() + 1);
        for (const auto& before : corpus.incdirs) {
          if (before == dir) break;
          probes.push_back(before + "/" + name);
        }
        break;
      }
    }
    probes.push_back(path);
  }
  return probes;
}

void stat_probes(const std::vector<std::string>& probes) {
  int failed = 0;
  for (const auto& path : probes) {
    struct stat status;
    failed += ::stat(path.c_str(), &status) != 0;
  }
  benchmark_sink = failed;
}

struct Spawned {
  int status = 0;
  double seconds = 0;
  double cpu_seconds = 0;
  long max_rss_kib = 0;
};

// Runs argv with stdout and stderr sent to files, and waits for it.
Spawned spawn_and_wait(const std::vector<std::string>& args, const std::string& stdout_path,
                       const std::string& stderr_path) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  Spawned result;
  const double start = now_seconds();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    result.status = -1;
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  rusage usage{};
  while (::wait4(pid, &result.status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = now_seconds() - start;
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::string slurp(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// How many distinct source files a peer's dependency output names.
std::size_t distinct_sources(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" \t\n", start);
    const std::string token =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (token.ends_with(".sv") || token.ends_with(".svh")) names.push_back(token);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(names.begin(), names.end());
  return static_cast<std::size_t>(std::unique(names.begin(), names.end()) - names.begin());
}

struct Peer {
  std::string label;
  std::vector<std::string> args;
  // Where its list of files ends up, and whether that is its standard output.
  std::string list_path;
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
  long max_rss_kib = 0;
  std::size_t listed = 0;
  bool failed = false;
};

std::vector<Peer> make_peers(const Corpus& corpus, const std::string& scratch) {
  std::vector<Peer> peers;
  if (on_path("iverilog")) {
    Peer p;
    p.label = "iverilog -E -Mall";
    p.list_path = scratch + "/iverilog.deps";
    p.args = {"iverilog", "-E", "-o", "/dev/null", "-Mall=" + p.list_path};
    for (const auto& dir : corpus.incdirs) p.args.push_back("-I" + dir);
    for (const auto& root : corpus.roots) p.args.push_back(root);
    peers.push_back(std::move(p));
  }
  if (on_path("verilator")) {
    Peer p;
    p.label = "verilator -E --MMD";
    p.args = {"verilator", "-E", "-P", "--MMD", "--Mdir", scratch + "/verilator"};
    for (const auto& dir : corpus.incdirs) p.args.push_back("-I" + dir);
    for (const auto& root : corpus.roots) p.args.push_back(root);
    peers.push_back(std::move(p));
  }
  return peers;
}

struct Options {
  std::string dir;
  bool reuse = false;
  int rounds = 7;
  int peer_rounds = 3;
  bool peers = true;
  hdlix::bench::CorpusOptions corpus;
  // Set in the child that measures peak memory: build, check or idle.
  std::string memory_child;
  // Runs only this operation, rounds times, on an existing tree: for a profiler.
  std::string profile;
  std::string json_path;
};

void usage() {
  std::fprintf(stderr,
               "usage: hdlix_end_to_end --dir DIR [--reuse 0|1] [--rounds N] [--peers 0|1]\n"
               "                        [--peer-rounds N] [corpus knob value]...\n"
               "       hdlix_end_to_end --dir DIR --profile build|json|load|check [--rounds N]\n"
               "Generates a tree in DIR (unless --reuse 1 finds one there) and times the library\n"
               "on it against the floor and, when installed, iverilog and verilator. --profile\n"
               "runs one operation only, on a tree generated before, for a profiler.\n"
               "corpus knobs and their defaults:\n%s",
               hdlix::bench::corpus_option_help().c_str());
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      std::exit(0);
    }
    if (!arg.starts_with("--") || i + 1 >= argc) {
      usage();
      std::exit(2);
    }
    const std::string value = argv[++i];
    if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--memory-child") {
      options.memory_child = value;
    } else if (arg == "--profile") {
      options.profile = value;
    } else if (arg == "--json") {
      options.json_path = value;
    } else if (arg == "--reuse") {
      options.reuse = value == "1";
    } else if (arg == "--rounds") {
      options.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--peer-rounds") {
      options.peer_rounds = std::max(0, std::atoi(value.c_str()));
    } else if (arg == "--peers") {
      options.peers = value == "1";
    } else if (!hdlix::bench::set_corpus_option(options.corpus, arg.substr(2), value)) {
      std::fprintf(stderr, "hdlix_end_to_end: bad option %s %s\n", argv[i - 1], argv[i]);
      std::exit(2);
    }
  }
  if (options.dir.empty()) {
    usage();
    std::exit(2);
  }
  return options;
}

// Far after any file of the tree was written, so that the check walks every record.
double reference_time() { return static_cast<double>(std::time(nullptr)) + 86400.0; }

// In a fresh process, since peak memory is per process. "build" builds and writes the JSON text,
// as a build tool's first run does; "check" loads that text from a file and checks, as its
// next run does; "idle" only starts, for the baseline.
int memory_child(const Corpus& corpus, const std::string& mode, const std::string& json_path) {
  if (mode == "build") {
    hdlix_context* ctx = make_context(corpus);
    if (hdlix_build(ctx) != 0) die("build failed in the memory child");
    if (hdlix_get_json(ctx) == nullptr) die("no JSON in the memory child");
    hdlix_destroy(ctx);
  } else if (mode == "check") {
    const std::string json = slurp(json_path);
    hdlix_context* ctx = make_context(corpus);
    if (hdlix_load_json(ctx, json.c_str()) != 0) die("load failed in the memory child");
    if (hdlix_check_up_to_date(ctx, reference_time()) != 1) die("check failed in the memory child");
    hdlix_destroy(ctx);
  }
  // Peak memory of this process image only: the high-water mark of the process that spawned
  // it does not carry over the exec, as it does into ru_maxrss.
  const std::string status = slurp("/proc/self/status");
  const std::size_t at = status.find("VmHWM:");
  if (at == std::string::npos) die("no VmHWM in /proc/self/status");
  std::printf("%ld\n", std::strtol(status.c_str() + at + 6, nullptr, 10));
  return 0;
}

// Runs a command from this small, freshly started process and reports its time, exit status
// and peak memory; from the big parent, ru_maxrss would include the parent's own memory.
int measure_command(const std::string& report, char** command) {
  const double start = now_seconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(command[0], command);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const double seconds = now_seconds() - start;
  FILE* out = std::fopen(report.c_str(), "w");
  if (out == nullptr) return 1;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(out, "%d %.9f %.9f %ld\n", status, seconds, cpu, usage.ru_maxrss);
  std::fclose(out);
  return 0;
}

int profile_one(const Corpus& corpus, const std::string& operation, int rounds) {
  hdlix_context* built = make_context(corpus);
  if (hdlix_build(built) != 0) die("build failed");
  const std::string json = hdlix_get_json(built);
  hdlix_context* loaded = make_context(corpus);
  if (hdlix_load_json(loaded, json.c_str()) != 0) die("load failed");
  const double start = now_seconds();
  for (int i = 0; i < rounds; ++i) {
    if (operation == "build") {
      // A fresh context each time: a second build on the same one skips every search.
      hdlix_context* ctx = make_context(corpus);
      if (hdlix_build(ctx) != 0) die("build failed");
      hdlix_destroy(ctx);
    } else if (operation == "json") {
      hdlix_get_json(built);
    } else if (operation == "load") {
      if (hdlix_load_json(loaded, json.c_str()) != 0) die("load failed");
    } else if (operation == "check") {
      if (hdlix_check_up_to_date(loaded, reference_time()) != 1) die("check failed");
    } else {
      die("unknown operation to profile: " + operation);
    }
  }
  std::printf("%s: %.2f ms per round\n", operation.c_str(), (now_seconds() - start) * 1e3 / rounds);
  hdlix_destroy(loaded);
  hdlix_destroy(built);
  return 0;
}

// The tree to measure: generated into options.dir, or the one there with --reuse 1.
Corpus prepare_tree(const Options& options) {
  Corpus corpus;
  std::string error;
  if (options.reuse && hdlix::bench::read_manifest(options.dir, corpus, error)) {
    std::printf("reusing the tree in %s\n", options.dir.c_str());
    return corpus;
  }
  const double start = now_seconds();
  if (!hdlix::bench::write_corpus(options.dir, options.corpus, corpus, error)) die(error);
  std::printf("generated %zu files, %.1f MB in %s in %.1f s\n", corpus.files,
              static_cast<double>(corpus.bytes) / 1e6, options.dir.c_str(), now_seconds() - start);
  return corpus;
}

// What one build of the tree reached, which every floor walks.
struct Reached {
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
  std::size_t json_bytes = 0;
};

// A first build warms the page cache and tells which files the build reaches.
Reached warm_up(const Corpus& corpus, std::vector<char>& buffer) {
  Reached reached;
  hdlix_context* ctx = make_context(corpus);
  if (hdlix_build(ctx) != 0) die(std::string("build failed: ") + hdlix_get_error(ctx));
  const std::string_view json = hdlix_get_json(ctx);
  reached.json_bytes = json.size();
  reached.files = recorded_files(json);
  hdlix_destroy(ctx);
  reached.bytes = read_floor(reached.files, buffer);
  std::uint64_t largest = 0;
  for (const auto& path : reached.files) {
    struct stat status;
    ::stat(path.c_str(), &status);
    largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(status.st_size));
  }
  std::printf(
      "tree: %zu roots, %zu include directories; the build reached %zu files, %.1f MB "
      "(largest %.1f KB); JSON %.2f MB\n",
      corpus.roots.size(), corpus.incdirs.size(), reached.files.size(),
      static_cast<double>(reached.bytes) / 1e6, static_cast<double>(largest) / 1e3,
      static_cast<double>(reached.json_bytes) / 1e6);
  return reached;
}

enum Step { ReadFloor, SearchFloor, Build, GetJson, LoadJson, StatFloor, Check, Steps };

// Every round's samples and the ratios taken within each round.
struct Measurements {
  std::vector<Sample> samples[Steps];
  std::vector<double> build_ratio_wall, build_ratio_cpu, check_ratio_wall, check_ratio_cpu;
  std::vector<double> search_ratio_wall, search_ratio_cpu;

  double wall(Step k) const {
    std::vector<double> v;
    for (const auto& x : samples[k]) v.push_back(x.wall);
    return median(v);
  }
  double cpu(Step k) const {
    std::vector<double> v;
    for (const auto& x : samples[k]) v.push_back(x.cpu);
    return median(v);
  }
};

// One round: each library call beside its floor, which of the two goes first alternating with
// the round, so that neither always finds the cache warmer.
void time_one_round(const Corpus& corpus, const Reached& reached,
                    const std::vector<std::string>& probes, std::vector<char>& buffer,
                    bool floor_first, Measurements& out) {
  const double reference = reference_time();
  Sample step[Steps];
  auto time_read_floor = [&] {
    step[ReadFloor] = timed([&] {
      if (read_floor(reached.files, buffer) != reached.bytes)
        die("the tree changed during the run");
    });
    step[SearchFloor] = timed([&] { stat_probes(probes); });
  };
  if (floor_first) time_read_floor();
  hdlix_context* built = make_context(corpus);
  step[Build] = timed([&] {
    if (hdlix_build(built) != 0) die("build failed");
  });
  const char* json = nullptr;
  step[GetJson] = timed([&] { json = hdlix_get_json(built); });
  if (!floor_first) time_read_floor();

  hdlix_context* loaded = make_context(corpus);
  step[LoadJson] = timed([&] {
    if (hdlix_load_json(loaded, json) != 0) die("load failed");
  });
  hdlix_destroy(built);
  auto time_stat_floor = [&] { step[StatFloor] = timed([&] { stat_floor(reached.files); }); };
  if (floor_first) time_stat_floor();
  step[Check] = timed([&] {
    if (hdlix_check_up_to_date(loaded, reference) != 1) die("the check did not answer 1");
  });
  if (!floor_first) time_stat_floor();
  hdlix_destroy(loaded);

  for (int k = 0; k < Steps; ++k) out.samples[k].push_back(step[k]);
  out.build_ratio_wall.push_back(step[Build].wall / step[ReadFloor].wall);
  out.build_ratio_cpu.push_back(step[Build].cpu / step[ReadFloor].cpu);
  out.check_ratio_wall.push_back(step[Check].wall / step[StatFloor].wall);
  out.check_ratio_cpu.push_back(step[Check].cpu / step[StatFloor].cpu);
  out.search_ratio_wall.push_back(step[Build].wall /
                                  (step[ReadFloor].wall + step[SearchFloor].wall));
  out.search_ratio_cpu.push_back(step[Build].cpu / (step[ReadFloor].cpu + step[SearchFloor].cpu));
}

// Each peer once, as a fresh process measured by a small child of this program.
void run_peers_once(std::vector<Peer>& peers, const std::string& self, const std::string& scratch) {
  for (auto& peer : peers) {
    std::vector<std::string> wrapped = {self, "--measure", scratch + "/peer.report"};
    wrapped.insert(wrapped.end(), peer.args.begin(), peer.args.end());
    Spawned run = spawn_and_wait(wrapped, "/dev/null", scratch + "/peer.err");
    if (run.status == 0) {
      const std::string report = slurp(scratch + "/peer.report");
      if (std::sscanf(report.c_str(), "%d %lf %lf %ld", &run.status, &run.seconds, &run.cpu_seconds,
                      &run.max_rss_kib) != 4) {
        run.status = -1;
      }
    }
    if (run.status != 0) {
      peer.failed = true;
      std::fprintf(stderr, "%s failed (status %d):\n%s\n", peer.label.c_str(), run.status,
                   slurp(scratch + "/peer.err").substr(0, 2000).c_str());
      continue;
    }
    peer.seconds.push_back(run.seconds);
    peer.cpu_seconds.push_back(run.cpu_seconds);
    peer.max_rss_kib = std::max(peer.max_rss_kib, run.max_rss_kib);
  }
}

// How many distinct files each peer listed, from the lists its last run left.
void count_peer_lists(std::vector<Peer>& peers, const std::string& scratch) {
  for (auto& peer : peers) {
    std::string list;
    if (!peer.list_path.empty()) {
      list = slurp(peer.list_path);
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(scratch + "/verilator")) {
        if (entry.path().extension() == ".d") list += slurp(entry.path().string());
      }
    }
    peer.listed = distinct_sources(list);
  }
}

// Peak memory of fresh processes: idle, after a build with the JSON text, after a load of
// that text and a check. Returns KiB in that order.
std::vector<long> measure_peak_memory(const Corpus& corpus, const std::string& self,
                                      const std::string& scratch) {
  // The JSON text of a build feeds the check child.
  {
    hdlix_context* ctx = make_context(corpus);
    if (hdlix_build(ctx) != 0) die("build failed");
    const std::string_view json = hdlix_get_json(ctx);
    const int fd =
        ::open((scratch + "/db.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, json.data(), json.size()) != static_cast<ssize_t>(json.size())) {
      die("cannot write " + scratch + "/db.json");
    }
    ::close(fd);
    hdlix_destroy(ctx);
  }
  const std::string here = std::filesystem::current_path().string();
  std::vector<long> rss_kib;
  for (const char* mode : {"idle", "build", "check"}) {
    const Spawned child = spawn_and_wait(
        {self, "--dir", here, "--memory-child", mode, "--json", scratch + "/db.json"},
        scratch + "/child.out", scratch + "/child.err");
    if (child.status != 0) die("the memory child failed: " + slurp(scratch + "/child.err"));
    rss_kib.push_back(std::strtol(slurp(scratch + "/child.out").c_str(), nullptr, 10));
  }
  return rss_kib;
}

void report(const Options& options, const Reached& reached, std::size_t probes,
            const Measurements& m, const std::vector<Peer>& peers,
            const std::vector<long>& rss_kib) {
  const std::size_t n = reached.files.size();
  const auto bytes = static_cast<double>(reached.bytes);
  const auto json_bytes = static_cast<double>(reached.json_bytes);
  const char* labels[Steps] = {
      "read floor",      "search stats", "hdlix_build",           "hdlix_get_json",
      "hdlix_load_json", "stat floor",   "hdlix_check_up_to_date"};
  std::printf("medians of %d rounds          wall ms     cpu ms   MB/s (cpu)  files/s (cpu)\n",
              options.rounds);
  for (int k = 0; k < Steps; ++k) {
    const auto step = static_cast<Step>(k);
    std::printf("  %-26s %9.2f  %9.2f", labels[k], m.wall(step) * 1e3, m.cpu(step) * 1e3);
    if (step == ReadFloor || step == Build) {
      std::printf("  %9.0f  %12.0f", bytes / m.cpu(step) / 1e6,
                  static_cast<double>(n) / m.cpu(step));
    } else if (step == SearchFloor) {
      std::printf("  %9s  %12zu stats", "", probes);
    } else if (step == GetJson || step == LoadJson) {
      std::printf("  %9.0f", json_bytes / m.cpu(step) / 1e6);
    } else {
      std::printf("  %9s  %12.0f", "", static_cast<double>(n) / m.cpu(step));
    }
    std::printf("\n");
  }
  std::printf("ratios, median of the per-round ratios      wall    cpu\n");
  std::printf("  build / read floor                      %5.2f  %5.2f\n",
              median(m.build_ratio_wall), median(m.build_ratio_cpu));
  std::printf("  build / (read floor + search stats)      %5.2f  %5.2f\n",
              median(m.search_ratio_wall), median(m.search_ratio_cpu));
  std::printf("  check / stat floor                      %5.2f  %5.2f\n",
              median(m.check_ratio_wall), median(m.check_ratio_cpu));
  for (const auto& peer : peers) {
    if (peer.seconds.empty()) continue;
    std::printf(
        "  %-20s %9.0f ms wall, %9.0f ms cpu; lists %zu files, peak RSS %.1f MB; "
        "hdlix_build is %.0fx faster (cpu)\n",
        peer.label.c_str(), median(peer.seconds) * 1e3, median(peer.cpu_seconds) * 1e3, peer.listed,
        static_cast<double>(peer.max_rss_kib) / 1024.0, median(peer.cpu_seconds) / m.cpu(Build));
  }
  std::printf(
      "peak RSS of a fresh process: %.1f MB idle, %.1f MB after build + get_json, "
      "%.1f MB after load_json + check\n",
      static_cast<double>(rss_kib[0]) / 1024.0, static_cast<double>(rss_kib[1]) / 1024.0,
      static_cast<double>(rss_kib[2]) / 1024.0);
}

// The program's own children: a peer measured from a small process, or peak memory.
int run_child(const Options& options) {
  Corpus corpus;
  std::string error;
  if (!hdlix::bench::read_manifest(options.dir, corpus, error)) die(error);
  if (::chdir(options.dir.c_str()) != 0) die("cannot enter " + options.dir);
  if (!options.profile.empty()) return profile_one(corpus, options.profile, options.rounds);
  return memory_child(corpus, options.memory_child, options.json_path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string_view(argv[1]) == "--measure")
    return measure_command(argv[2], argv + 3);
  const Options options = parse(argc, argv);
  if (!options.profile.empty() || !options.memory_child.empty()) return run_child(options);

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const Corpus corpus = prepare_tree(options);
  const std::string scratch = std::filesystem::absolute(options.dir).string() + ".scratch";
  std::filesystem::create_directories(scratch + "/verilator");
  if (::chdir(options.dir.c_str()) != 0) die("cannot enter " + options.dir);

  std::vector<char> buffer;
  const Reached reached = warm_up(corpus, buffer);
  std::vector<Peer> peers = options.peers ? make_peers(corpus, scratch) : std::vector<Peer>{};
  const std::vector<std::string> probes = search_probes(reached.files, corpus);
  Measurements measurements;
  for (int round = 0; round < options.rounds; ++round) {
    time_one_round(corpus, reached, probes, buffer, round % 2 == 0, measurements);
    if (round < options.peer_rounds) run_peers_once(peers, self, scratch);
  }
  count_peer_lists(peers, scratch);
  const std::vector<long> rss_kib = measure_peak_memory(corpus, self, scratch);
  report(options, reached, probes.size(), measurements, peers, rss_kib);
  std::filesystem::remove_all(scratch);
  return 0;
}
