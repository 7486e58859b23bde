// Context: the up-to-date check of a database against the files it records.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/file_system.h"
#include "build/record_index.h"

namespace hdlix {
namespace {

enum class Visit { Changed, AlreadyChecked, Unchanged };

using Node = RecordIndex::Node;

// Whether a file's time leaves it unchanged. Plain greater-than: an equal time is unchanged,
// and a NaN reference changes nothing.
bool unchanged(const std::optional<double>& mtime, double reference_time) {
  return mtime && *mtime != 0.0 && !(*mtime > reference_time);
}

// The tests of one file, in their fixed order: lookup (done when the graph was built), visited
// mark, marking, stat, zero time, comparison. A path holding a 0 byte names no file: the system
// would stat the part before it.
Visit visit_node(RecordIndex& index, Node node, double reference_time) {
  if (node == RecordIndex::no_record) return Visit::Changed;
  if (index.marked(node)) return Visit::AlreadyChecked;
  index.mark(node);
  if (index.holds_nul(node)) return Visit::Changed;
  // The node's includes are what the walk reads next when the file is unchanged: asked for
  // now, they arrive while the system looks the path up.
  index.prefetch_includes(node);
  return unchanged(file_mtime(index.path(node)), reference_time) ? Visit::Unchanged
                                                                 : Visit::Changed;
}

// The includes of a record still to be visited.
using NodeFrame = std::pair<const Node*, const Node*>;

// Depth first over an explicit stack rather than by recursion, so that a long include chain
// cannot exhaust the caller's thread stack. The order of the visits is the recursion's.
bool check_node(RecordIndex& index, Node start, double reference_time,
                std::vector<NodeFrame>& stack) {
  const Visit first = visit_node(index, start, reference_time);
  if (first != Visit::Unchanged) return first == Visit::AlreadyChecked;
  stack.clear();
  stack.push_back(index.includes(start));
  while (!stack.empty()) {
    NodeFrame& top = stack.back();
    if (top.first == top.second) {
      stack.pop_back();
      continue;
    }
    const Node below = *top.first++;
    switch (visit_node(index, below, reference_time)) {
      case Visit::Changed:
        return false;
      case Visit::AlreadyChecked:
        break;
      case Visit::Unchanged:
        if (const NodeFrame includes = index.includes(below); includes.first != includes.second) {
          index.prefetch_entries(includes);
          stack.push_back(includes);
        }
        break;
    }
  }
  return true;
}

}  // namespace

int Context::check_up_to_date(double reference_time) {
  if (root_files.size() != db.root_files.size()) return 0;
  // Nothing changes db during the walk, so the graph stays exact for the whole check.
  RecordIndex index;
  index.build(db.file_info);
  std::vector<NodeFrame> stack;
  int answer = 1;
  for (std::size_t i = 0; i < root_files.size() && answer == 1; ++i) {
    if (root_files[i] != db.root_files[i].name ||
        !check_node(index, index.node_of(root_files[i]), reference_time, stack)) {
      answer = 0;
    }
  }
  index.write_marks();
  return answer;
}

}  // namespace hdlix
