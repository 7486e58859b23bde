#include "build/record_index.h"

#include <cstddef>
#include <cstring>

namespace hdlix {

// A multiply-xorshift hash over eight bytes at a time; paths differ mostly in their last
// bytes, which the final words mix in like the others.
std::uint64_t RecordIndex::hash_of(const std::string& path) {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t h = path.size() * multiplier;
  const char* p = path.data();
  std::size_t n = path.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * multiplier;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  h = (h ^ last) * multiplier;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 32);
}

void RecordIndex::build(Records& records) {
  std::size_t size = 16;
  while (size < 2 * records.size()) size *= 2;
  slots.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (auto& entry : records) {
    entry.second.visited = false;
    const std::uint64_t hash = hash_of(entry.first);
    std::size_t at = hash & mask;
    while (slots[at].record != nullptr) at = (at + 1) & mask;
    slots[at] = Slot{hash, &entry};
  }
  built = true;
}

void RecordIndex::drop() {
  built = false;
  slots.clear();
}

FileInfo* RecordIndex::find(const std::string& path) const {
  const std::size_t mask = slots.size() - 1;
  const std::uint64_t hash = hash_of(path);
  for (std::size_t at = hash & mask; slots[at].record != nullptr; at = (at + 1) & mask) {
    if (slots[at].hash == hash && slots[at].record->first == path) {
      return &slots[at].record->second;
    }
  }
  return nullptr;
}

}  // namespace hdlix
