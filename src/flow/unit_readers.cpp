#include "flow/unit_readers.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace hdlix::flow {

UnitReaders::UnitReaders(unsigned workers, std::size_t waiting_budget) : budget(waiting_budget) {
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });
}

UnitReaders::~UnitReaders() {
  {
    const std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void UnitReaders::read(const std::string& path, std::string_view text, const CodeSpans& spans) {
  if (threads.empty()) {
    Job& job = jobs.emplace_back();
    job.path = path;
    job.units = extract_units(text, spans);
    next = jobs.size();
    return;
  }
  Job job;
  job.path = path;
  job.text.assign(text);
  job.spans.code = spans.code;
  job.spans.macro_bodies = spans.macro_bodies;
  Job* own = nullptr;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> guard(lock);
    jobs.push_back(std::move(job));
    waiting_bytes += jobs.back().text.size();
    ++unfinished;
    // The workers are behind: the oldest waiting file is read here, which bounds the copies.
    if (waiting_bytes > budget) own = claim();
    // A busy worker takes the next file without being told, and an idle one is woken for a
    // batch of files, not each: a worker reads faster than the build scans, and waking it for
    // every file cost both threads more than the files did.
    wake = idle > 0 && waiting_bytes >= wake_batch;
  }
  if (own != nullptr) {
    run(*own);
  } else if (wake) {
    work_ready.notify_one();
  }
}

void UnitReaders::finish(std::unordered_map<std::string, FileUnits>& out) {
  work_ready.notify_all();
  for (;;) {
    Job* job = nullptr;
    {
      const std::lock_guard<std::mutex> guard(lock);
      job = claim();
    }
    if (job == nullptr) break;
    run(*job);
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    job_done.wait(guard, [this] { return unfinished == 0; });
  }
  std::exception_ptr failure;
  for (Job& job : jobs) {
    if (job.failure && !failure) failure = job.failure;
    out[job.path] = std::move(job.units);
  }
  {
    const std::lock_guard<std::mutex> guard(lock);
    jobs.clear();
    next = 0;
  }
  if (failure) std::rethrow_exception(failure);
}

UnitReaders::Job* UnitReaders::claim() {
  if (next == jobs.size()) return nullptr;
  Job* job = &jobs[next++];
  waiting_bytes -= job->text.size();
  return job;
}

void UnitReaders::run(Job& job) {
  try {
    job.units = extract_units(job.text, job.spans);
  } catch (...) {
    job.failure = std::current_exception();
  }
  std::string().swap(job.text);
  job.spans = CodeSpans{};
  bool last = false;
  {
    const std::lock_guard<std::mutex> guard(lock);
    last = --unfinished == 0;
  }
  // Only finish waits, and only for the last.
  if (last) job_done.notify_all();
}

void UnitReaders::work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock);
      ++idle;
      work_ready.wait(guard, [this] { return stopping || next < jobs.size(); });
      --idle;
      if (stopping) return;
      job = claim();
    }
    run(*job);
  }
}

unsigned unit_workers_for_build() {
  constexpr unsigned long max_workers = 16;
  const char* asked = std::getenv("HDLIX_UNIT_WORKERS");
  if (asked == nullptr) return std::thread::hardware_concurrency() > 1 ? 1 : 0;
  // Digits only: strtoul would take a sign and blanks too. Anything else reads on one thread.
  if (*asked < '0' || *asked > '9') return 0;
  char* end = nullptr;
  const unsigned long workers = std::strtoul(asked, &end, 10);
  return *end == 0 ? static_cast<unsigned>(std::min(workers, max_workers)) : 0;
}

}  // namespace hdlix::flow
