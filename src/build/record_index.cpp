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
  records_of.clear();
  records_of.reserve(records.size());
  key_start.clear();
  key_start.reserve(records.size() + 1);
  first_include.clear();
  first_include.reserve(records.size() + 1);
  flags.assign(records.size(), 0);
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

    const std::uint64_t hash = hash_bytes(key);
    slots.occupy(slots.free_slot(hash)) = Slot{hash, node};
    records_of.push_back(&record);
    key_start.push_back(key_bytes.size());
    key_bytes.append(key).push_back('\0');
    first_include.push_back(include_count);
    include_count += record.includes.size();
    current = following;
    following = after;
  }
  key_start.push_back(key_bytes.size());
  first_include.push_back(include_count);

  // Every key is in now, so each include can be resolved. The include paths are read where
  // they lie rather than copied: a database of long include lists would otherwise hold them
  // twice while it is checked.
  targets.resize(include_count);
  Node* target = targets.data();
  for (std::size_t node = 0; node < records_of.size(); ++node) {
    if (node + 2 < records_of.size()) __builtin_prefetch(&records_of[node + 2]->includes);
    if (node + 1 < records_of.size()) {
      const std::vector<std::string>& next = records_of[node + 1]->includes;
      for (std::size_t i = 0; i < next.size() && i < 8; ++i) __builtin_prefetch(next[i].data());
    }
    for (const std::string& include : records_of[node]->includes) *target++ = node_of(include);
  }
}

RecordIndex::Node RecordIndex::node_of(std::string_view path) const {
  const Slot* slot = slots.find(hash_bytes(path), [&](const Slot& candidate) {
    const std::size_t start = key_start[candidate.node];
    const std::size_t length = key_start[candidate.node + 1] - start - 1;
    return length == path.size() && same_bytes(key_bytes.data() + start, path.data(), length);
  });
  return slot == nullptr ? no_record : slot->node;
}

}  // namespace hdlix
