#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/flat_table.h"

namespace hdlix {

// The include names met so far in one build, each with the path it resolved to, whose record
// is then already in the database: a name met again costs one probe of a flat table instead
// of a lookup in the include cache and another in the database. Each name and its path are
// copied side by side into one block of bytes, so that a hit reads both from one place
// instead of from two strings of a cache entry somewhere on the heap. Emptied at both ends
// of every build, because what it says holds only for that build's database.
class ResolvedNames {
 public:
  // The path of a name met before, or a view with no data. The view is valid until the next
  // add or clear.
  std::string_view find(std::string_view name, std::uint64_t hash) const;
  // For a name that find does not know.
  void add(std::string_view name, std::uint64_t hash, std::string_view path);
  // Ask memory for what a find of hash reads, a step at a time: first the slot, then, once
  // the slot has arrived, the bytes of the name it holds.
  void prefetch_slot(std::uint64_t hash) const { slots.prefetch(hash); }
  void prefetch_bytes(std::uint64_t hash) const;
  void clear();

 private:
  struct Slot {
    bool free() const { return at == 0; }
    std::uint64_t hash = 0;
    // The name's offset into bytes plus one, 0 for a free slot; its path follows it there.
    std::size_t at = 0;
    std::uint32_t name_size = 0;
    std::uint32_t path_size = 0;
  };

  FlatTable<Slot> slots;
  std::string bytes;
};

}  // namespace hdlix
