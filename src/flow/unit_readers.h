#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "flow/design_units.h"
#include "scanner/scanner.h"

namespace hdlix::flow {

// Reads the design units of the files a build scans on other threads, while the build's own
// thread goes on reading and scanning the next ones: the units are most of the work of a build
// that reads them, and nothing the build decides waits for them. The build reuses its buffers,
// so each file's text and spans are copied when handed over; the copies waiting for a worker are
// kept under a budget, past which the build's thread reads the oldest itself. A file's units are
// the same whichever thread read them, and they are handed back in the order the files came.
class UnitReaders {
 public:
  // Bytes of text that may wait for a worker: a few hundred ordinary files, so that a worker
  // that falls behind costs memory in megabytes, not the size of the tree.
  static constexpr std::size_t default_budget = std::size_t{8} << 20;
  // Bytes of text gathered before an idle worker is woken.
  static constexpr std::size_t wake_batch = std::size_t{256} << 10;

  // With no workers every file is read at once, on the caller's thread.
  explicit UnitReaders(unsigned workers, std::size_t waiting_budget = default_budget);
  ~UnitReaders();
  UnitReaders(const UnitReaders&) = delete;
  UnitReaders& operator=(const UnitReaders&) = delete;

  // The units of text, where spans marks its active code, for path.
  void read(const std::string& path, std::string_view text, const CodeSpans& spans);
  // Waits for every file given since the last call and assigns each one's units to out[path]
  // in the order given (so that a path given twice keeps the later). What a worker threw is
  // thrown here.
  void finish(std::unordered_map<std::string, FileUnits>& out);

 private:
  struct Job {
    std::string path;
    std::string text;
    CodeSpans spans;
    FileUnits units;
    std::exception_ptr failure;
  };

  void work();
  // The oldest job nobody has started, or null; with lock held.
  Job* claim();
  void run(Job& job);

  const std::size_t budget;
  // Elements stay where they are as others are added, so a job is read and written outside
  // the lock by the one thread that claimed it.
  std::deque<Job> jobs;
  std::size_t next = 0;
  std::size_t waiting_bytes = 0;
  std::size_t unfinished = 0;
  unsigned idle = 0;
  bool stopping = false;
  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable job_done;
  std::vector<std::thread> threads;
};

// How many workers a build should read units with: the number HDLIX_UNIT_WORKERS gives (at
// most 16; 0 reads them on the build's thread), and one when it is unset, where the machine
// runs more than one thread at a time.
unsigned unit_workers_for_build();

}  // namespace hdlix::flow
