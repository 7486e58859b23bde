#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "build/build_options.h"
#include "build/file_system.h"
#include "build/scan_memory.h"
#include "scanner/scanner.h"

namespace hdlix {
class Context;
}

namespace hdlix::flow {

class ScanKeeper;

// Reads and scans files on other threads while one build runs, so that the build's own thread
// is left mostly with the include search: the roots from the start, then the files that each
// scanned file's include names lead to under the worker's own guess of the search. The build
// takes a worker's names only when the stat it made of the file shows exactly the device,
// inode, size, modification and change times that the worker's read followed, so a file that
// changed in between, or a guess that the build's own search does not confirm, is simply read
// by the build as without workers; the document is the same either way. A file the build
// reaches before a worker has finished it is the build's own: the build never waits for one.
//
// Every worker scans with its own scanner, set up as the build's own (predefined macros,
// all-branches, the language's rules); the library's calls stay on the caller's thread. Over
// an inner memory (the scans kept for the next update), the inner one is asked first, is told
// every file the workers scanned for the build, and a file it would recall is neither read
// nor followed by the workers.
class ParallelScans : public ScanMemory {
 public:
  // Starts workers that read ahead for a build of context, which must be fully set up (its
  // roots, include directories, macros and rules) and must not change in these respects while
  // they run. keeper, when given, is asked only through its const calls.
  // With follow_includes false, the workers read the roots only: no search of their own.
  ParallelScans(const Context& context, unsigned workers, ScanMemory* inner = nullptr,
                const ScanKeeper* keeper = nullptr, bool follow_includes = true);
  ~ParallelScans() override;
  ParallelScans(const ParallelScans&) = delete;
  ParallelScans& operator=(const ParallelScans&) = delete;

  const std::vector<std::string>* recall(const std::string& path,
                                         const FileStatus& status) override;
  void remember(const std::string& path, const FileStatus& status,
                const std::vector<std::string>& names) override;

  // Waits until the workers have nothing left to read (the build has not claimed what they
  // would read next): what a test uses to know they went ahead.
  void settle();
  // Stops the workers once each has finished the file in hand; what they scanned stays
  // recallable. The destructor does it too.
  void stop();

  // How many files the build took from the workers; read on the build's thread.
  std::size_t taken() const { return taken_count; }

 private:
  enum class State : std::uint8_t { Queued, Working, Done, Failed, Build };
  struct Entry {
    State state = State::Queued;
    FileStatus status;
    std::vector<std::string> names;
  };
  // What one worker knows of the search, kept to itself so that guessing takes no lock.
  struct Guesser;

  void work();
  // Queues paths (already in order) before everything queued, unless already met.
  void queue_first(const std::vector<std::string>& paths);

  // The build's options, which the workers scan under and nothing changes while they run;
  // the rest of its set-up is copied before the first worker starts.
  const BuildOptions& options;
  std::vector<std::string> start_dirs;
  bool grow_dirs = true;
  bool follow = true;

  ScanMemory* inner = nullptr;
  const ScanKeeper* keeper = nullptr;

  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable file_done;
  bool stopping = false;
  // Nodes stay where they are while others are inserted, so a worker keeps its entry across
  // the unlocked read and the build hands out an entry's names in place.
  std::unordered_map<std::string, Entry> entries;
  std::deque<std::string> queue;
  std::size_t taken_count = 0;
  unsigned busy = 0;
  std::vector<std::thread> threads;
};

// How many workers a build of context should read ahead with: the number HDLIX_SCAN_WORKERS
// gives (at most 16), none when it is unset or not a number, and none for a build that reads
// code as well as directives.
unsigned scan_workers_for(const Context& context);

}  // namespace hdlix::flow
