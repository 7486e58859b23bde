#include "build/record_index.h"

#include <cstddef>

#include "common/byte_hash.h"

namespace hdlix {
namespace {

// Asks for the memory of a map entry: its node, which begins a word before the value.
void prefetch_entry(const RecordIndex::Records::value_type& entry) {
  __builtin_prefetch(reinterpret_cast<const char*>(&entry) - sizeof(void*));
  __builtin_prefetch(reinterpret_cast<const char*>(&entry) + 64);
}

}  // namespace

void RecordIndex::build(Records& records) {
  slots.reset(records.size());
  entries.clear();
  entries.reserve(records.size() + 1);
  key_bytes.clear();
  targets.clear();

  // Each record is asked for two steps ahead and its key one step ahead, so that the chase
  // through the map and the keys scattered behind it overlap.
  const auto end = records.end();
  auto current = records.begin();
  auto following = current == end ? end : std::next(current);
  if (following != end) prefetch_entry(*following);
  std::size_t include_count = 0;
  for (Node node = 0; current != end; ++node) {
    const auto after = following == end ? end : std::next(following);
    if (after != end) prefetch_entry(*after);
    if (following != end) __builtin_prefetch(following->first.data());
    const std::string& key = current->first;
    FileInfo& record = current->second;
    record.visited = false;

    const std::uint32_t hash = slot_hash(key);
    slots.occupy(slots.free_slot(hash)) = Slot{hash, node};
    Entry& entry = entries.emplace_back();
    entry.key_start = key_bytes.size();
    entry.first_include = include_count;
    entry.record = &record;
    if (key.find('\0') != std::string::npos) entry.flags = nul_flag;
    key_bytes.append(key).push_back('\0');
    include_count += record.includes.size();
    current = following;
    following = after;
  }
  const std::size_t node_count = entries.size();
  Entry& last = entries.emplace_back();
  last.key_start = key_bytes.size();
  last.first_include = include_count;

  // Every key is in now, so each include can be resolved. The include paths are read where
  // they lie rather than copied: a database of long include lists would otherwise hold them
  // twice while it is checked.
  targets.resize(include_count);
  Node* target = targets.data();
  for (std::size_t node = 0; node < node_count; ++node) {
    if (node + 2 < node_count) __builtin_prefetch(&entries[node + 2].record->includes);
    if (node + 1 < node_count) {
      const std::vector<std::string>& next = entries[node + 1].record->includes;
      for (std::size_t i = 0; i < next.size() && i < 8; ++i) __builtin_prefetch(next[i].data());
    }
    for (const std::string& include : entries[node].record->includes) *target++ = node_of(include);
  }
}

RecordIndex::Node RecordIndex::node_of(std::string_view path) const {
  const Slot* slot = slots.find(slot_hash(path), [&](const Slot& candidate) {
    const std::size_t start = entries[candidate.node].key_start;
    const std::size_t length = entries[candidate.node + 1].key_start - start - 1;
    return length == path.size() && same_bytes(key_bytes.data() + start, path.data(), length);
  });
  return slot == nullptr ? no_record : slot->node;
}

void RecordIndex::write_marks() {
  for (std::size_t node = 0; node + 1 < entries.size(); ++node) {
    if ((entries[node].flags & visited_flag) != 0) entries[node].record->visited = true;
  }
}

}  // namespace hdlix
