// Context: the up-to-date check of a database against the files it records.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/file_system.h"

namespace hdlix {
namespace {

enum class Visit { Changed, AlreadyChecked, Unchanged };

// Enough for the includes of a typical file; a file with hundreds gets the first few only.
constexpr std::size_t prefetched_includes = 8;

// The tests of one file, in their fixed order: lookup, visited mark, marking, stat, zero
// time, comparison. On Unchanged, *record is the file's record, whose includes come next.
Visit visit(DependencyDatabase& db, const RecordIndex& index, const std::string& path,
            double reference_time, FileInfo** record) {
  FileInfo* found = index.active() ? index.find(path) : db.find(path);
  if (found == nullptr) return Visit::Changed;
  // Also true for a file further up the current walk, which is how cycles end.
  if (found->visited) return Visit::AlreadyChecked;
  found->visited = true;
  // The includes are looked up right after this stat; asking for their bytes now lets those
  // cache misses overlap the system call instead of following it.
  const std::size_t ahead = std::min<std::size_t>(found->includes.size(), prefetched_includes);
  for (std::size_t i = 0; i < ahead; ++i) __builtin_prefetch(found->includes[i].data());
  const std::optional<double> mtime = file_mtime(path);
  if (!mtime || *mtime == 0.0) return Visit::Changed;
  // Plain greater-than: an equal time is unchanged, and a NaN reference changes nothing.
  if (*mtime > reference_time) return Visit::Changed;
  *record = found;
  return Visit::Unchanged;
}

struct CheckFrame {
  const FileInfo* record;
  std::size_t next;
};

// Ends the index's life with the check on every way out.
struct IndexOfOneCheck {
  explicit IndexOfOneCheck(RecordIndex& of_context) : index(of_context) {}
  ~IndexOfOneCheck() { index.drop(); }
  IndexOfOneCheck(const IndexOfOneCheck&) = delete;
  IndexOfOneCheck& operator=(const IndexOfOneCheck&) = delete;

  RecordIndex& index;
};

}  // namespace

int Context::check_up_to_date(double reference_time) {
  if (root_files.size() != db.root_files.size()) return 0;
  const IndexOfOneCheck scope(check_index);
  // Nothing changes db during the walk, so the index stays exact until it is dropped.
  check_index.build(db.file_info);
  for (std::size_t i = 0; i < root_files.size(); ++i) {
    if (root_files[i] != db.root_files[i].name) return 0;
    if (!check_file(root_files[i], reference_time)) return 0;
  }
  return 1;
}

// Depth first over an explicit stack rather than by recursion, so that a long include chain
// cannot exhaust the caller's thread stack. The order of the stats is the recursion's.
bool Context::check_file(const std::string& path, double reference_time) {
  FileInfo* record = nullptr;
  const Visit first = visit(db, check_index, path, reference_time, &record);
  if (first != Visit::Unchanged) return first == Visit::AlreadyChecked;
  if (record->includes.empty()) return true;

  std::vector<CheckFrame> stack{{record, 0}};
  while (!stack.empty()) {
    CheckFrame& top = stack.back();
    if (top.next == top.record->includes.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& include = top.record->includes[top.next++];
    FileInfo* below = nullptr;
    switch (visit(db, check_index, include, reference_time, &below)) {
      case Visit::Changed:
        return false;
      case Visit::AlreadyChecked:
        break;
      case Visit::Unchanged:
        if (!below->includes.empty()) stack.push_back({below, 0});
        break;
    }
  }
  return true;
}

}  // namespace hdlix
