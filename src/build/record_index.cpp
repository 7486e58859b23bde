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
  marks.assign(records.size(), 0);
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
    // The node in the slot where the lookup's probe starts, or no_record.
    Node first = no_record;
  };
  constexpr std::size_t ring = 16;
  constexpr std::size_t name_ahead = 12;
  constexpr std::size_t hash_ahead = 8;
  constexpr std::size_t entry_ahead = 4;
  constexpr std::size_t key_ahead = 2;
  std::array<Pending, ring> pending{};
  const auto at = [&pending](std::size_t include) -> Pending& { return pending[include % ring]; };

  // The names in order, as the records list them.
  std::size_t name_node = 0;
  std::size_t name_index = 0;
  const auto take_name = [&](Pending& into) {
    for (;;) {
      const std::vector<std::string>& includes = entries[name_node].record->includes;
      if (name_index < includes.size()) {
        into.name = includes[name_index++];
        __builtin_prefetch(into.name.data());
        return;
      }
      ++name_node;
      name_index = 0;
      if (name_node + 2 < node_count) __builtin_prefetch(&entries[name_node + 2].record->includes);
    }
  };
  const auto take_hash = [&](Pending& later) {
    later.hash = slot_hash(later.name);
    slots.prefetch(later.hash);
  };
  const auto take_entry = [&](Pending& later) {
    const Slot& slot = *slots.first_probed(later.hash);
    later.first = slot.node;
    if (!slot.free()) __builtin_prefetch(&entries[slot.node]);
  };
  const auto take_key = [&](const Pending& later) {
    if (later.first != no_record) {
      __builtin_prefetch(key_bytes.data() + entries[later.first].key_start);
    }
  };

  // Include i's name is taken at step i, its hash at step i + name_ahead - hash_ahead, and so
  // on; its lookup is made at step i + name_ahead. The steps where every stage has an include
  // run without a test of the ends.
  const std::size_t count = targets.size();
  const auto step_at_the_ends = [&](std::size_t step) {
    if (step < count) take_name(at(step));
    if (step >= name_ahead - hash_ahead && step - (name_ahead - hash_ahead) < count) {
      take_hash(at(step - (name_ahead - hash_ahead)));
    }
    if (step >= name_ahead - entry_ahead && step - (name_ahead - entry_ahead) < count) {
      take_entry(at(step - (name_ahead - entry_ahead)));
    }
    if (step >= name_ahead - key_ahead && step - (name_ahead - key_ahead) < count) {
      take_key(at(step - (name_ahead - key_ahead)));
    }
    if (step >= name_ahead) {
      const Pending& now = at(step - name_ahead);
      targets[step - name_ahead] = find(now.name, now.hash);
    }
  };
  std::size_t step = 0;
  for (; step < name_ahead && step < count + name_ahead; ++step) step_at_the_ends(step);
  for (; step < count; ++step) {
    take_name(at(step));
    take_hash(at(step - (name_ahead - hash_ahead)));
    take_entry(at(step - (name_ahead - entry_ahead)));
    take_key(at(step - (name_ahead - key_ahead)));
    const Pending& now = at(step - name_ahead);
    targets[step - name_ahead] = find(now.name, now.hash);
  }
  for (; step < count + name_ahead; ++step) step_at_the_ends(step);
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
    if (marks[node] != 0) entries[node].record->visited = true;
  }
}

}  // namespace hdlix
