#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/file_info.h"

namespace hdlix {

// The records of a database as a graph for one up-to-date check. Each record becomes a node
// numbered in one dense array, and each of its includes is resolved to the node it names once,
// when the graph is built, so that the walk follows numbers and never hashes a path.
//
// Building it also asks the file system about every recorded file, in the map's order, and
// keeps whether each is unchanged: the answer of a stat does not depend on when in the check
// it is made, and making them here lets the misses of the records scattered over memory
// overlap the system calls instead of following one another. The walk then reads these
// answers; what it reaches, marks and answers is the same as a walk that stats as it goes.
// It holds pointers into the map, so it lives for one check and is inactive at any other time.
class RecordIndex {
 public:
  using Records = std::unordered_map<std::string, FileInfo>;
  using Node = std::uint32_t;
  // The target of an include with no record of its own.
  static constexpr Node no_record = UINT32_MAX;

  // Indexes every record, clears its visited mark, stats its path against reference_time
  // and resolves its includes.
  void build(Records& records, double reference_time);
  // Forgets the records; the storage is kept for the next check.
  void drop();
  bool active() const { return built; }

  // The node of the record stored under exactly this path, or no_record.
  Node node_of(std::string_view path) const;
  FileInfo& record(Node node) const { return *records_of[node]; }
  // Whether the node's file exists with a nonzero time no later than the reference time. False
  // for a path holding a 0 byte, which the system would read only up to that byte.
  bool unchanged(Node node) const { return (flags[node] & unchanged_flag) != 0; }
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
    std::uint64_t hash = 0;
    // no_record marks a free slot.
    Node node = no_record;
  };

  static constexpr unsigned char visited_flag = 1;
  static constexpr unsigned char unchanged_flag = 2;

  // A power of two in size, at most half full.
  std::vector<Slot> slots;
  // Per node: its record, where its key's copy starts in key_bytes (with one more entry for
  // the end), where its includes start in targets (likewise), and its flags.
  std::vector<FileInfo*> records_of;
  std::vector<std::size_t> key_start;
  std::vector<std::size_t> first_include;
  std::vector<unsigned char> flags;
  // Every key, back to back.
  std::string key_bytes;
  // Per include, in node order: the node it names.
  std::vector<Node> targets;
  // While building, per include: its path's hash and where its copy starts in include_bytes
  // (with one more entry for the end), copied while the record's memory is at hand.
  std::vector<std::uint64_t> include_hashes;
  std::vector<std::size_t> include_start;
  std::string include_bytes;
  bool built = false;
};

}  // namespace hdlix
