#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/record_map.h"

namespace hdlix {

// The records of a database as a graph for one up-to-date check. A node is a record's number in
// the database's array, and each of its includes is resolved to the node it names once, when
// the graph is built, so that the walk follows numbers and never hashes a path. The walk still
// stats a file only when it reaches it, and stops at the first change. It holds the map's
// records by number, so it lives for one check and is dropped when that ends.
class RecordIndex {
 public:
  using Records = RecordMap;
  using Node = RecordMap::Number;
  // The target of an include with no record of its own.
  static constexpr Node no_record = RecordMap::none;

  // Clears every record's visited mark and resolves its includes.
  void build(Records& records);

  // The node of the record stored under exactly this path, or no_record.
  Node node_of(std::string_view path) const { return records->number_of(path); }
  // The node's path as a C string, and whether it holds a 0 byte before its end (the system
  // would read such a path only up to that byte, so it names no recorded file).
  const char* path(Node node) const { return records->at_number(node).first.c_str(); }
  bool holds_nul(Node node) const {
    const std::string& key = records->at_number(node).first;
    return key.size() != std::strlen(key.c_str());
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
    records->at_number(node).second.visited = true;
  }

 private:
  static constexpr unsigned char visited_flag = 1;

  Records* records = nullptr;
  // Per node: where its includes start in targets (with one more entry for the end), and its
  // flags.
  std::vector<std::size_t> first_include;
  std::vector<unsigned char> flags;
  // Per include, in node order: the node it names.
  std::vector<Node> targets;
  // The codes of one record's includes, hashed before any is looked up.
  std::vector<std::size_t> codes;
};

}  // namespace hdlix
