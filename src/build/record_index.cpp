#include "build/record_index.h"

#include <array>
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
  resolve_includes(node_count);
}

// The lookups of every include in order, each one's memory asked for in steps ahead of it:
// its name's bytes, then the slot its hash picks, then the entry that slot names, then that
// entry's key. Each lookup would otherwise wait for these one after another, and the names,
// slots and keys lie all over memory.
void RecordIndex::resolve_includes(std::size_t node_count) {
  struct Pending {
    std::string_view name;
    std::uint32_t hash = 0;
  };
  constexpr std::size_t ring = 16;
  constexpr std::size_t name_ahead = 12;
  constexpr std::size_t hash_ahead = 8;
  constexpr std::size_t entry_ahead = 4;
  constexpr std::size_t key_ahead = 2;
  std::array<Pending, ring> pending{};

  // The names in order, as the records list them.
  std::size_t name_node = 0;
  std::size_t name_index = 0;
  const auto next_name = [&]() -> std::string_view {
    for (;;) {
      const std::vector<std::string>& includes = entries[name_node].record->includes;
      if (name_index < includes.size()) return includes[name_index++];
      ++name_node;
      name_index = 0;
      if (name_node + 2 < node_count) __builtin_prefetch(&entries[name_node + 2].record->includes);
    }
  };
  const auto first_slot = [&](std::size_t at) -> const Slot* {
    const Slot* slot = slots.first_probed(pending[at % ring].hash);
    return slot != nullptr && !slot->free() ? slot : nullptr;
  };

  // At each step, the name name_ahead places on is read, and the lookup that many places
  // behind it is made.
  const std::size_t count = targets.size();
  for (std::size_t step = 0; step < count + name_ahead; ++step) {
    if (step < count) {
      const std::string_view name = next_name();
      __builtin_prefetch(name.data());
      pending[step % ring].name = name;
    }
    if (step >= name_ahead - hash_ahead && step - (name_ahead - hash_ahead) < count) {
      Pending& later = pending[(step - (name_ahead - hash_ahead)) % ring];
      later.hash = slot_hash(later.name);
      slots.prefetch(later.hash);
    }
    if (step >= name_ahead - entry_ahead && step - (name_ahead - entry_ahead) < count) {
      if (const Slot* slot = first_slot(step - (name_ahead - entry_ahead))) {
        __builtin_prefetch(&entries[slot->node]);
      }
    }
    if (step >= name_ahead - key_ahead && step - (name_ahead - key_ahead) < count) {
      if (const Slot* slot = first_slot(step - (name_ahead - key_ahead))) {
        __builtin_prefetch(key_bytes.data() + entries[slot->node].key_start);
      }
    }
    if (step >= name_ahead) {
      const Pending& now = pending[(step - name_ahead) % ring];
      targets[step - name_ahead] = find(now.name, now.hash);
    }
  }
}

RecordIndex::Node RecordIndex::node_of(std::string_view path) const {
  return find(path, slot_hash(path));
}

RecordIndex::Node RecordIndex::find(std::string_view path, std::uint32_t hash) const {
  const Slot* slot = slots.find(hash, [&](const Slot& candidate) {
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
