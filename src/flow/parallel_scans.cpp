#include "flow/parallel_scans.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "api/context.h"
#include "build/paths.h"
#include "flow/kept_scans.h"

namespace hdlix::flow {
namespace {

constexpr unsigned long max_workers = 16;

bool same_stat(const FileStatus& a, const FileStatus& b) {
  return mtime_bits_of(a.mtime) == mtime_bits_of(b.mtime) && a.size == b.size &&
         a.device == b.device && a.inode == b.inode && a.ctime_ns == b.ctime_ns &&
         a.regular == b.regular;
}

// The first component of an include name, when a directory's listing can rule the name out
// by it: not for an absolute name, nor one whose first step is empty, "." or "..".
std::optional<std::string_view> listed_component(std::string_view name) {
  const std::string_view first = name.substr(0, name.find('/'));
  if (first.empty() || first == "." || first == "..") return std::nullopt;
  return first;
}

}  // namespace

// A guess at the search the build will make: the include directories in order, those of the
// roots behind them, and each directory a guess found a header in behind those. It may differ
// from the build's own search (the order in which directories join it, a compiler's search);
// a wrong guess costs a read that nobody takes, never a wrong name.
struct ParallelScans::Guesser {
  std::vector<std::string> dirs;
  std::unordered_set<std::string> known_dirs;
  bool grow = true;
  std::unordered_map<std::string, std::string> resolved;
  // Looks names up by view, so that a probe of a listing copies nothing.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  using Names = std::unordered_set<std::string, NameHash, std::equal_to<>>;
  // Each directory's entries, or empty when its listing cannot rule names out.
  std::unordered_map<std::string, std::optional<Names>> listings;
  std::string candidate;

  void add_dir(std::string_view dir) {
    if (known_dirs.emplace(dir).second) dirs.emplace_back(dir);
  }

  const std::optional<Names>& listing_of(const std::string& dir) {
    auto [it, fresh] = listings.try_emplace(dir);
    if (fresh) {
      DirectoryNames names;
      if (list_directory_exactly(dir, names)) {
        it->second.emplace();
        for (const std::uint32_t offset : names.offsets) it->second->emplace(&names.bytes[offset]);
      }
    }
    return it->second;
  }

  // The path name would resolve to, or null when no regular file answers the guess.
  const std::string* guess(const std::string& name) {
    if (const auto it = resolved.find(name); it != resolved.end()) return &it->second;
    const std::optional<std::string_view> first = listed_component(name);
    // Directories join behind the walk, so it runs over the list as it stood at the start.
    const std::size_t count = dirs.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (first) {
        const auto& listing = listing_of(dirs[i]);
        if (listing && !listing->contains(*first)) continue;
      }
      candidate.assign(dirs[i]).append(1, '/').append(name);
      const std::optional<FileStatus> status = file_status(candidate);
      if (!status) continue;
      if (!status->regular) return nullptr;
      const std::string& path = resolved.emplace(name, candidate).first->second;
      if (grow) add_dir(directory_of(path));
      return &path;
    }
    return nullptr;
  }
};

ParallelScans::ParallelScans(const Context& context, unsigned workers, ScanMemory* inner_memory,
                             const ScanKeeper* kept, bool follow_includes)
    : options(context.options), follow(follow_includes), inner(inner_memory), keeper(kept) {
  grow_dirs = context.options.grow_incdirs;
  start_dirs = context.incdirs;
  if (grow_dirs) {
    // Thousands of roots over hundreds of directories: a set, not a walk of the list per root.
    std::unordered_set<std::string_view> known(start_dirs.begin(), start_dirs.end());
    for (const std::string& root : context.root_files) {
      const std::string_view dir = directory_of(root);
      if (known.insert(dir).second) start_dirs.emplace_back(dir);
    }
  }
  for (const std::string& root : context.root_files) {
    if (entries.try_emplace(root).second) queue.push_back(root);
  }
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });
}

ParallelScans::~ParallelScans() { stop(); }

void ParallelScans::stop() {
  {
    const std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
  threads.clear();
}

void ParallelScans::settle() {
  std::unique_lock<std::mutex> guard(lock);
  file_done.wait(guard, [this] { return stopping || (queue.empty() && busy == 0); });
}

void ParallelScans::queue_first(const std::vector<std::string>& paths) {
  // From the last, so that the first ends up first.
  for (std::size_t i = paths.size(); i-- > 0;) {
    if (entries.try_emplace(paths[i]).second) queue.push_front(paths[i]);
  }
}

void ParallelScans::work() {
  Guesser guesser;
  guesser.grow = grow_dirs;
  for (const std::string& dir : start_dirs) guesser.add_dir(dir);
  Scanner scanner;
  std::string text;
  std::vector<std::string> next;
  for (;;) {
    std::string path;
    Entry* entry = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock);
      work_ready.wait(guard, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      path = std::move(queue.front());
      queue.pop_front();
      entry = &entries.find(path)->second;
      // The build reached it first and reads it itself.
      if (entry->state != State::Queued) {
        if (queue.empty()) file_done.notify_all();
        continue;
      }
      entry->state = State::Working;
      ++busy;
    }
    const std::optional<FileStatus> status = file_status(path);
    const std::vector<std::string>* names = nullptr;
    bool read = false;
    if (status && status->regular) {
      // A file whose kept names the build will take needs no read; its includes are not
      // guessed either, since most of what an update reads again is unchanged.
      const bool kept = keeper != nullptr && keeper->would_recall(path, *status) != nullptr;
      if (!kept && read_file_after_stat(path, status, text)) {
        prepare_scanner(scanner, options);
        scanner.reset(std::move(text));
        scanner.run();
        text = std::move(scanner.text);
        names = &scanner.includes;
        read = true;
      }
    }
    next.clear();
    if (names != nullptr && follow) {
      for (const std::string& name : *names) {
        if (const std::string* found = guesser.guess(name)) next.push_back(*found);
      }
    }
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (read) {
        entry->status = *status;
        entry->names = std::move(scanner.includes);
        entry->state = State::Done;
      } else {
        entry->state = State::Failed;
      }
      queue_first(next);
      --busy;
    }
    file_done.notify_all();
    if (!next.empty()) work_ready.notify_all();
  }
}

const std::vector<std::string>* ParallelScans::recall(const std::string& path,
                                                      const FileStatus& status) {
  if (inner != nullptr) {
    if (const std::vector<std::string>* names = inner->recall(path, status)) return names;
  }
  std::unique_lock<std::mutex> guard(lock);
  auto [it, fresh] = entries.try_emplace(path);
  Entry& entry = it->second;
  if (fresh || entry.state == State::Queued) {
    entry.state = State::Build;
    return nullptr;
  }
  // A file a worker is still reading is read here too: on busy cores the worker may not run
  // again for a whole time slice, far longer than a read.
  if (entry.state != State::Done || !same_stat(entry.status, status)) return nullptr;
  ++taken_count;
  guard.unlock();
  // The entry no longer changes once done.
  if (inner != nullptr) inner->remember(path, status, entry.names);
  return &entry.names;
}

void ParallelScans::remember(const std::string& path, const FileStatus& status,
                             const std::vector<std::string>& names) {
  if (inner != nullptr) inner->remember(path, status, names);
}

unsigned scan_workers_for(const Context& context) {
  if (context.options.code_reader) return 0;
  // Off unless asked: on two cores shared with other work, the workers' own stats, listings
  // and hand-overs cost more wall time than the reads they take off the build's thread.
  const char* asked = std::getenv("HDLIX_SCAN_WORKERS");
  // Digits only: strtoul would take a sign and blanks too.
  if (asked == nullptr || *asked < '0' || *asked > '9') return 0;
  char* end = nullptr;
  const unsigned long workers = std::strtoul(asked, &end, 10);
  return *end == 0 ? static_cast<unsigned>(std::min(workers, max_workers)) : 0;
}

}  // namespace hdlix::flow
