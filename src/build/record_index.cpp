#include "build/record_index.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    if (key.find('\0') != std::string::npos) flags[node] |= nul_flag;
    first_include.push_back(include_count);
    include_count += record.includes.size();
    current = following;
    following = after;
  }
  key_start.push_back(key_bytes.size());
  first_include.push_back(include_count);

  // Every key is in now, so each include can be resolved. The include paths are read where
  // they lie rather than copied: a database of long include lists would otherwise hold them
  // twice while it is checked. Each path is hashed a few includes before it is looked up,
  // its slot asked for at once and the key it will meet there half-way, so that the lookups'
  // waits for memory overlap instead of following one another.
  constexpr std::size_t ahead = 8;
  struct Hashed {
    std::string_view path;
    std::uint64_t hash = 0;
  };
  Hashed window[ahead];
  std::size_t hashed = 0;
  std::size_t resolved = 0;
  targets.resize(include_count);
  const auto resolve_oldest = [&] {
    const Hashed& oldest = window[resolved % ahead];
    targets[resolved++] = node_of(oldest.path, oldest.hash);
    if (hashed - resolved > ahead / 2) prefetch_key(window[(resolved + ahead / 2) % ahead].hash);
  };
  for (std::size_t node = 0; node < records_of.size(); ++node) {
    if (node + 2 < records_of.size()) __builtin_prefetch(&records_of[node + 2]->includes);
    if (node + 1 < records_of.size()) {
      const std::vector<std::string>& next = records_of[node + 1]->includes;
      for (std::size_t i = 0; i < next.size() && i < 8; ++i) __builtin_prefetch(next[i].data());
    }
    for (const std::string& include : records_of[node]->includes) {
      if (hashed - resolved == ahead) resolve_oldest();
      const std::uint64_t hash = hash_bytes(include);
      slots.prefetch(hash);
      window[hashed++ % ahead] = Hashed{include, hash};
    }
  }
  while (resolved < hashed) resolve_oldest();
}

void RecordIndex::prefetch_key(std::uint64_t hash) const {
  const Slot* slot = slots.first_probed(hash);
  if (slot != nullptr && !slot->free())
    __builtin_prefetch(key_bytes.data() + key_start[slot->node]);
}

RecordIndex::Node RecordIndex::node_of(std::string_view path) const {
  return node_of(path, hash_bytes(path));
}

RecordIndex::Node RecordIndex::node_of(std::string_view path, std::uint64_t hash) const {
  const Slot* slot = slots.find(hash, [&](const Slot& candidate) {
    const std::size_t start = key_start[candidate.node];
    const std::size_t length = key_start[candidate.node + 1] - start - 1;
    return length == path.size() && same_bytes(key_bytes.data() + start, path.data(), length);
  });
  return slot == nullptr ? no_record : slot->node;
}

}  // namespace hdlix
