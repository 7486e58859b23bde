#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hdlix {

// The open-addressing array under every index of names and paths: a power of two of slots,
// at most half full, probed linearly from a key's hash, with no tombstones. A flat array costs
// one cache line per probe where a node-based map costs several and an allocation per key.
//
// The table knows slots, not keys: Slot carries the key's full `hash` and says through
// `bool free() const` whether it holds an entry; each index keeps its own payload and its own
// test of a key, which the table runs only on slots whose hash is equal.
template <class Slot>
class FlatTable {
 public:
  // Empties the table and sizes it so that entries keys fit without growth.
  void reset(std::size_t entries, std::size_t minimum = 16) {
    std::size_t size = minimum;
    while (size < 2 * entries) size *= 2;
    slots.assign(size, Slot{});
    count = 0;
  }
  // Drops every entry and the storage.
  void release() {
    slots.clear();
    count = 0;
  }
  // Drops every entry but keeps the slots, after vacate(slot) has emptied each slot in use:
  // a slot that owns storage may keep it for the next entry that lands there.
  template <class Vacate>
  void clear(Vacate vacate) {
    for (Slot& slot : slots) {
      if (count == 0) break;
      if (slot.free()) continue;
      vacate(slot);
      --count;
    }
    count = 0;
  }

  // The slot holding the key that matches accepts, or the free slot where its probe ends (where
  // the key goes). The table must have slots.
  template <class Matches>
  std::size_t probe(std::uint64_t hash, Matches matches) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash & mask;
    while (!slots[at].free() && !(slots[at].hash == hash && matches(slots[at]))) {
      at = (at + 1) & mask;
    }
    return at;
  }
  // The slot holding the key that matches accepts, or null; an empty table holds none.
  template <class Matches>
  const Slot* find(std::uint64_t hash, Matches matches) const {
    if (count == 0) return nullptr;
    const Slot& slot = slots[probe(hash, matches)];
    return slot.free() ? nullptr : &slot;
  }
  // Asks for the cache line where a probe of hash starts, ahead of a lookup made a little
  // later: lookups made between reads of files find their tables evicted, and a few asked for
  // at once wait for memory together instead of one after another.
  void prefetch(std::uint64_t hash) const {
    if (!slots.empty()) __builtin_prefetch(&slots[hash & (slots.size() - 1)]);
  }
  // The slot where a probe of hash starts, or null when the table has no slots.
  const Slot* first_probed(std::uint64_t hash) const {
    return slots.empty() ? nullptr : &slots[hash & (slots.size() - 1)];
  }
  // The free slot where a key known to be absent goes.
  std::size_t free_slot(std::uint64_t hash) const {
    return probe(hash, [](const Slot&) { return false; });
  }

  // Grows the table, when one more entry would fill it more than half, to twice its size (or
  // to minimum slots when it has none). Slot indexes found before are stale after a call.
  void make_room(std::size_t minimum = 16) {
    if (2 * (count + 1) <= slots.size()) return;
    std::vector<Slot> old = std::move(slots);
    slots = std::vector<Slot>(old.empty() ? minimum : 2 * old.size());
    for (Slot& slot : old) {
      if (!slot.free()) slots[free_slot(slot.hash)] = std::move(slot);
    }
  }
  // Counts the slot at, which probe or free_slot found free and the caller fills, as in use.
  Slot& occupy(std::size_t at) {
    ++count;
    return slots[at];
  }
  // Removes the entry at: later members of its probe run move back into the gap, so every
  // lookup still ends at the first free slot. vacate(slot) empties the slot left over.
  template <class Vacate>
  void erase(std::size_t at, Vacate vacate) {
    const std::size_t mask = slots.size() - 1;
    std::size_t gap = at;
    for (std::size_t i = (at + 1) & mask; !slots[i].free(); i = (i + 1) & mask) {
      const std::size_t home = slots[i].hash & mask;
      // The entry may fill the gap when its home is not cyclically in (gap, i].
      if (((i - home) & mask) < ((i - gap) & mask)) continue;
      slots[gap] = std::move(slots[i]);
      gap = i;
    }
    vacate(slots[gap]);
    --count;
  }

  Slot& operator[](std::size_t at) { return slots[at]; }
  const Slot& operator[](std::size_t at) const { return slots[at]; }
  // The entries in use.
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  // Every slot, free ones included, for a walk over the entries.
  const std::vector<Slot>& all_slots() const { return slots; }

 private:
  std::vector<Slot> slots;
  std::size_t count = 0;
};

}  // namespace hdlix
