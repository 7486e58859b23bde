#include "build/record_index.h"

#include <cstddef>

#include "scanner/byte_hash.h"

namespace hdlix {

void RecordIndex::build(Records& records) {
  std::size_t size = 16;
  while (size < 2 * records.size()) size *= 2;
  slots.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (auto& entry : records) {
    entry.second.visited = false;
    const std::uint64_t hash = hash_bytes(entry.first);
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
  const std::uint64_t hash = hash_bytes(path);
  for (std::size_t at = hash & mask; slots[at].record != nullptr; at = (at + 1) & mask) {
    if (slots[at].hash == hash && slots[at].record->first == path) {
      return &slots[at].record->second;
    }
  }
  return nullptr;
}

}  // namespace hdlix
