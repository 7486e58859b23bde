#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/byte_hash.h"
#include "common/flat_table.h"
#include "db/file_info.h"

namespace hdlix {

// The records of a database as a graph for one up-to-date check. Each record becomes a node
// numbered in one dense array, and each of its includes is resolved to the node it names once,
// when the graph is built, so that the walk follows numbers and never hashes a path. The keys
// are copied back to back, each with its terminating 0, so that the walk's stat of a node
// reads its path from that one array instead of from a record scattered over the heap.
// The walk still stats a file only when it reaches it, and stops at the first change.
// It holds pointers into the map, so it lives for one check and is dropped when that ends.
class RecordIndex {
 public:
  using Records = std::unordered_map<std::string, FileInfo>;
  using Node = std::uint32_t;
  // The target of an include with no record of its own.
  static constexpr Node no_record = UINT32_MAX;

  // Indexes every record, clears its visited mark and resolves its includes.
  void build(Records& records);

  // The node of the record stored under exactly this path, or no_record.
  Node node_of(std::string_view path) const;
  // The node's path as a C string, and whether it holds a 0 byte before its end (the system
  // would read such a path only up to that byte, so it names no recorded file).
  const char* path(Node node) const { return key_bytes.data() + entries[node].key_start; }
  bool holds_nul(Node node) const { return (entries[node].flags & nul_flag) != 0; }
  // The nodes the record's includes name, in the record's order, no_record where a path has
  // no record.
  std::pair<const Node*, const Node*> includes(Node node) const {
    return {targets.data() + entries[node].first_include,
            targets.data() + entries[node + 1].first_include};
  }

  // Ask for what the walk reads next, while a stat runs or before the stats of the nodes it
  // pushed: a node's includes, and the entries of the nodes they name, which lie anywhere.
  void prefetch_includes(Node node) const {
    __builtin_prefetch(targets.data() + entries[node].first_include);
  }
  void prefetch_entries(std::pair<const Node*, const Node*> includes) const {
    for (const Node* at = includes.first; at != includes.second; ++at) {
      if (*at != no_record) __builtin_prefetch(&entries[*at]);
    }
  }

  // The walk's visited marks, a byte a node apart from the entries: most includes name a node
  // visited long before, and the test of its mark then reads a small array that stays in the
  // cache rather than an entry of its own. The records get the marks from write_marks, in
  // one pass in the order the records lie in memory: the walk visits them in include order,
  // and a write into each record as it went would wait for a record that every stat between
  // two visits has pushed out of the cache.
  bool marked(Node node) const { return marks[node] != 0; }
  void mark(Node node) { marks[node] = 1; }
  void write_marks();

 private:
  // Half the hash is kept, so that a slot takes eight bytes and the table of a large
  // database stays within the cache between the stats; the bytes decide every match.
  struct Slot {
    bool free() const { return node == no_record; }
    std::uint32_t hash = 0;
    Node node = no_record;
  };
  static std::uint32_t slot_hash(std::string_view path) {
    return static_cast<std::uint32_t>(hash_bytes(path));
  }
  Node find(std::string_view path, std::uint32_t hash) const;
  void resolve_includes(std::size_t node_count);

  // What the walk reads of a node it visits, side by side: after each stat its memory is
  // cold, and one line then serves the path and the includes (the ends are the next entry's
  // starts, which lie in the same line for every other node).
  struct alignas(32) Entry {
    // Where the key's copy starts in key_bytes, and where the includes start in targets.
    std::size_t key_start = 0;
    std::size_t first_include = 0;
    FileInfo* record = nullptr;
    unsigned char flags = 0;
  };

  static constexpr unsigned char nul_flag = 1;

  FlatTable<Slot> slots;
  // One per node, and one more that holds only the ends of the last node's key and includes.
  std::vector<Entry> entries;
  std::vector<unsigned char> marks;
  // Every key, back to back, each followed by a 0 byte (counted in the entries' starts).
  std::string key_bytes;
  // Per include, in node order: the node it names.
  std::vector<Node> targets;
};

}  // namespace hdlix
