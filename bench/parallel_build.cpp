// hdlix_parallel_build: the wall time of a build whose files are read and scanned ahead on other
// threads, against the same build on one thread and against the one-thread read floor (one stat,
// an open, reading every byte and a close per file reached), side by side in one process, the
// order of the contenders turning from round to round. Wall time is what a caller waits for;
// the process's CPU time (every thread's) shows what the other cores paid for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "corpus_generator.h"
#include "flow/kept_scans.h"
#include "flow/parallel_scans.h"

namespace {

using hdlix::bench::Corpus;

// The sum is in seconds, and only differences between two readings of the same clock mean anything
// here.
double clock_seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Both are in seconds. The CPU time covers all threads of the process, so it can exceed the wall
// time when several run at once.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

template <typename Work>
Sample timed(Work&& work) {
  const double wall = clock_seconds(CLOCK_MONOTONIC);
  const double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
  work();
  // Braces evaluate from left to right, so the wall clock is read first at the end as it was at
  // the start.
  return {clock_seconds(CLOCK_MONOTONIC) - wall, clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

// Takes its own copy because it sorts. An even count averages the two middle values, so 1, 2, 4, 9
// gives 3; an empty list gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Leaves through `std::exit`, so objects on the stack are not destroyed. That lets it be called
// from any depth, even inside a timed piece of work.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "hdlix_parallel_build: %s\n", message.c_str());
  std::exit(1);
}

std::uint64_t read_floor(const std::vector<std::string>& files, std::vector<char>& buffer) {
  std::uint64_t bytes = 0;
  for (const auto& path : files) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) die("stat failed: " + path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open failed: " + path);
    // One byte more than the file holds, so that a single read can take the whole file and the
    // next one returns 0 and ends the loop. An empty file still gets a buffer of one byte.
    const auto want = static_cast<std::size_t>(status.st_size) + 1;
    // The buffer belongs to the caller and only grows, so later files and later passes reuse the
    // memory instead of paying for it again.
    if (buffer.size() < want) buffer.resize(want);
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
      bytes += static_cast<std::uint64_t>(got);
    ::close(fd);
  }
  return bytes;
}

struct Options {
  std::string dir;
  bool reuse = false;
  int rounds = 7;
  std::vector<unsigned> workers = {1, 2};
  hdlix::bench::CorpusOptions corpus;
};

void usage() {
  std::fprintf(stderr,
               "usage: hdlix_parallel_build --dir DIR [--reuse 0|1] [--rounds N]\n"
               "                            [--workers N,N...] [corpus knob value]...\n"
               "Generates a tree in DIR (unless --reuse 1 finds one there) and times, side by\n"
               "side, the read floor, the build on one thread and the build with N workers\n"
               "reading ahead, each as the library builds and as the command line does (its\n"
               "search watched, every scan kept).\ncorpus knobs and their defaults:\n%s",
               hdlix::bench::corpus_option_help().c_str());
}

// Does not return on help or on a mistake: it exits with 0 for help and 2 for the rest. Options
// may come in any order, and a repeated one replaces the earlier value.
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
    } else if (arg == "--reuse") {
      options.reuse = value == "1";
    } else if (arg == "--rounds") {
      // `atoi` gives 0 for text that is no number; the lower bound of 1 keeps at least one sample
      // for the medians.
      options.rounds = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--workers") {
      options.workers.clear();
      for (std::size_t at = 0; at < value.size();) {
        // Without another comma `find` returns `npos`, which the minimum turns into the end of the
        // text. For "1,4" the first pass takes "1" and moves to 2, the second takes "4" and moves
        // to 4, past the end.
        const std::size_t comma = std::min(value.find(',', at), value.size());
        options.workers.push_back(
            static_cast<unsigned>(std::atoi(value.substr(at, comma - at).c_str())));
        at = comma + 1;
      }
    } else if (!hdlix::bench::set_corpus_option(options.corpus, arg.substr(2), value)) {
      std::fprintf(stderr, "hdlix_parallel_build: bad option %s %s\n", argv[i - 1], argv[i]);
      std::exit(2);
    }
  }
  if (options.dir.empty()) {
    usage();
    std::exit(2);
  }
  return options;
}

Corpus tree_of(const Options& options) {
  Corpus corpus;
  std::string error;
  // A manifest that cannot be read is not fatal: control falls through and a tree is generated.
  // The corpus knobs have no effect when the manifest is read.
  if (options.reuse && hdlix::bench::read_manifest(options.dir, corpus, error)) {
    std::printf("reusing the tree in %s\n", options.dir.c_str());
    return corpus;
  }
  if (!hdlix::bench::write_corpus(options.dir, options.corpus, corpus, error)) die(error);
  std::printf("generated %zu files, %.1f MB in %s\n", corpus.files,
              static_cast<double>(corpus.bytes) / 1e6, options.dir.c_str());
  return corpus;
}

// One way to build: on one thread or with workers, as the library or as the command line.
struct Contender {
  std::string label;
  // 0 builds without `ParallelScans` at all.
  unsigned workers = 0;
  bool watched = false;
  // Handed on to `ParallelScans`; the contenders labelled "roots only" set it to false.
  bool follow = true;
  std::vector<Sample> samples = {};
  // One ratio per round: this contender's wall time over the floor's in the same round.
  std::vector<double> to_floor = {};
  // Overwritten by each build, so the report shows the count of the last one; it stays 0 on one
  // thread.
  std::size_t taken = 0;
};

// Builds the tree once as the contender does; the document, for comparing every contender's.
std::string build(const Corpus& corpus, Contender& contender) {
  // A fresh context each time, so that no build starts with the records of an earlier one.
  hdlix::Context context;
  for (const auto& dir : corpus.incdirs) context.add_incdir(dir);
  for (const auto& root : corpus.roots) context.add_root_file(root);
  hdlix::SearchWatch watch;
  hdlix::flow::ScanKeeper keeper;
  if (contender.watched) {
    context.options.search_watch = &watch;
    context.options.scan_memory = &keeper;
  }
  int result = 0;
  if (contender.workers == 0) {
    result = context.build();
  } else {
    // `options.scan_memory` holds one pointer, and the readers take it over below. The keeper is
    // therefore handed to them, or a watched build with workers would lose it.
    hdlix::ScanMemory* inner = contender.watched ? &keeper : nullptr;
    hdlix::flow::ParallelScans readers(context, contender.workers, inner,
                                       contender.watched ? &keeper : nullptr, contender.follow);
    context.options.scan_memory = &readers;
    result = context.build();
    // The readers are stopped before their count is taken, and before a failed build is reported.
    readers.stop();
    contender.taken = readers.taken();
  }
  if (result != 0) die("build failed: " + context.error);
  return context.get_json();
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const Corpus corpus = tree_of(options);
  // Comes after `tree_of`, since a relative `--dir` would name another place once the working
  // directory has changed.
  if (::chdir(options.dir.c_str()) != 0) die("cannot enter " + options.dir);

  std::vector<Contender> contenders;
  // Each setting gets one contender on one thread and two per worker count, so the default counts
  // 1 and 2 give ten in all.
  for (const bool watched : {false, true}) {
    const std::string as = watched ? "as the command line" : "as the library";
    contenders.push_back({"one thread, " + as, 0, watched});
    for (const unsigned workers : options.workers) {
      contenders.push_back({std::to_string(workers) + " workers, " + as, workers, watched});
      contenders.push_back(
          {std::to_string(workers) + " workers, roots only, " + as, workers, watched, false});
    }
  }
  // A first build of each warms the page cache and shows that all give one document.
  std::vector<std::string> files;
  std::string expected;
  for (Contender& contender : contenders) {
    const std::string json = build(corpus, contender);
    // An empty `expected` marks the first contender. Its document becomes the reference for the
    // others, and the files it records become the floor's list.
    if (expected.empty()) {
      expected = json;
      hdlix::Context context;
      if (context.load_json(json) != 0) die("cannot read the document back");
      for (const auto& [path, record] : context.db.file_info) files.push_back(path);
      // Gives the floor one fixed order of reading, whatever order the map yields.
      std::sort(files.begin(), files.end());
    } else if (json != expected) {
      die(contender.label + " gave another document");
    }
  }
  std::vector<char> buffer;
  // This untimed pass sets the byte count that later passes must match, and grows the buffer to
  // the largest file so that no timed pass has to.
  const std::uint64_t bytes = read_floor(files, buffer);
  std::printf("%zu roots, %zu include directories; the build reached %zu files, %.1f MB\n",
              corpus.roots.size(), corpus.incdirs.size(), files.size(),
              static_cast<double>(bytes) / 1e6);

  std::vector<Sample> floor;
  const std::size_t slots = contenders.size() + 1;
  for (int round = 0; round < options.rounds; ++round) {
    // Indexed by slot and not by turn, so each result lands with its contender however the round
    // was rotated.
    std::vector<Sample> step(slots);
    // The floor is slot 0; each round starts one slot later, so none always runs warmest.
    for (std::size_t k = 0; k < slots; ++k) {
      // With ten contenders there are 11 slots: round 3 begins at slot 3 and reaches the floor at
      // `k` = 8, since (8 + 3) % 11 is 0.
      const std::size_t slot = (k + static_cast<std::size_t>(round)) % slots;
      if (slot == 0) {
        step[0] = timed([&] {
          // Compares the total size only, so an edit that keeps the byte count passes unnoticed.
          if (read_floor(files, buffer) != bytes) die("the tree changed during the run");
        });
      } else {
        // The time covers all of `build`: setting up the context, the build itself, writing the
        // JSON and destroying everything. The document is dropped here; only the first builds are
        // compared.
        step[slot] = timed([&] { build(corpus, contenders[slot - 1]); });
      }
    }
    floor.push_back(step[0]);
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      contenders[c].samples.push_back(step[c + 1]);
      // Dividing within the round lets a slow spell that covers the whole round weigh on both
      // sides. The median of these ratios need not equal the ratio of the two medians printed.
      contenders[c].to_floor.push_back(step[c + 1].wall / step[0].wall);
    }
  }
  auto wall = [](const std::vector<Sample>& samples) {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.wall);
    return median(v);
  };
  auto cpu = [](const std::vector<Sample>& samples) {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.cpu);
    return median(v);
  };
  std::printf(
      "medians of %d rounds                                   wall ms   cpu ms  wall/read floor  "
      "taken\n",
      options.rounds);
  // Samples are in seconds, hence the factor 1e3 for the millisecond columns. The widths here and
  // in the loop below must match the header's hand-set spacing.
  std::printf("  %-51s %8.2f %8.2f\n", "read floor, one thread", wall(floor) * 1e3,
              cpu(floor) * 1e3);
  for (const Contender& contender : contenders) {
    std::printf("  %-51s %8.2f %8.2f  %15.2f  %5zu\n", contender.label.c_str(),
                wall(contender.samples) * 1e3, cpu(contender.samples) * 1e3,
                median(contender.to_floor), contender.taken);
  }
  return 0;
}
