#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/file_info.h"

namespace hdlix {

// A flat hash index over the records of a database, for the up-to-date check, which looks up
// every recorded include once: one probe of a contiguous array instead of a bucket, a node
// before the one wanted and the node itself. It holds pointers into the map, so it is built
// at the start of one check and dropped at its end, and is inactive at any other time.
class RecordIndex {
 public:
  using Records = std::unordered_map<std::string, FileInfo>;

  // Indexes every record and clears its visited mark, in the one pass the check needs anyway.
  void build(Records& records);
  // Forgets the records; the storage is kept for the next check.
  void drop();
  bool active() const { return built; }
  // The record stored under exactly this path, or null. Only while active.
  FileInfo* find(const std::string& path) const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    // Null marks a free slot.
    Records::value_type* record = nullptr;
  };

  // A power of two in size, at most half full.
  std::vector<Slot> slots;
  bool built = false;
};

}  // namespace hdlix
