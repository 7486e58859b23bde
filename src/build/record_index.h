#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
  const char* path(Node node) const { return key_bytes.data() + key_start[node]; }
  bool holds_nul(Node node) const {
    return key_start[node + 1] - key_start[node] - 1 != std::strlen(path(node));
  }
  // The nodes the record's includes name, in the record's order, no_record where a path has
  // no record.
  std::pair<const Node*, const Node*> includes(Node node) const {
    return {targets.data() + first_include[node], targets.data() + first_include[node + 1]};
  }

  // The walk's visited marks, kept here densely and copied into the records as they are set.
  bool marked(Node node) const { return (flags[node] & visited_flag) != 0; }
  void mark(Node node) {
    flags[node] |= visited_flag;
    records_of[node]->visited = true;
  }

 private:
  struct Slot {
    bool free() const { return node == no_record; }
    std::uint64_t hash = 0;
    Node node = no_record;
  };

  static constexpr unsigned char visited_flag = 1;

  FlatTable<Slot> slots;
  // Per node: its record, where its key's copy starts in key_bytes (with one more entry for
  // the end), where its includes start in targets (likewise), and its flags.
  std::vector<FileInfo*> records_of;
  std::vector<std::size_t> key_start;
  std::vector<std::size_t> first_include;
  std::vector<unsigned char> flags;
  // Every key, back to back, each followed by a 0 byte (counted in key_start).
  std::string key_bytes;
  // Per include, in node order: the node it names.
  std::vector<Node> targets;
};

}  // namespace hdlix
