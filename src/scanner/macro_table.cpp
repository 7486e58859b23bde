#include "scanner/macro_table.h"

#include <cassert>
#include <utility>

#include "scanner/byte_hash.h"

namespace hdlix {

std::size_t MacroTable::probe(std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = hash & mask;
  while (!slots[i].name.empty() && (slots[i].hash != hash || slots[i].name != name)) {
    i = (i + 1) & mask;
  }
  return i;
}

void MacroTable::stand_over(const MacroTable* base) {
  assert(count == 0 && base != this && (base == nullptr || base->under == nullptr));
  under = base;
}

const std::string* MacroTable::find(std::string_view name) const {
  if (name.empty()) return nullptr;
  if (count != 0) {
    const Slot& slot = slots[probe(name, hash_bytes(name))];
    if (!slot.name.empty()) return slot.shadow ? nullptr : &slot.text;
  }
  return under != nullptr ? under->find(name) : nullptr;
}

void MacroTable::insert(std::string_view name, std::string text) {
  if (name.empty()) return;
  define(name) = std::move(text);
}

std::string& MacroTable::define(std::string_view name) {
  assert(!name.empty());
  if ((count + 1) * 2 > slots.size()) grow();
  const std::uint64_t hash = hash_bytes(name);
  Slot& slot = slots[probe(name, hash)];
  if (slot.name.empty()) {
    slot.hash = hash;
    slot.name = name;
    ++count;
    slot.masks_base = under != nullptr && under->contains(name);
    if (slot.masks_base) ++masked;
  } else if (slot.shadow) {
    slot.shadow = false;
    --shadows;
  }
  slot.text.clear();
  return slot.text;
}

// Backward-shift deletion: later members of the probe run move up into the gap, so no
// tombstones accumulate and every lookup still ends at the first free slot.
void MacroTable::erase(std::string_view name) {
  if (name.empty()) return;
  if (under != nullptr && under->contains(name)) {
    // The name stays in this table, as a shadow over the base's definition.
    std::string& text = define(name);
    text.clear();
    Slot& slot = slots[probe(name, hash_bytes(name))];
    if (!slot.shadow) {
      slot.shadow = true;
      ++shadows;
    }
    return;
  }
  if (slots.empty()) return;
  const std::size_t mask = slots.size() - 1;
  std::size_t gap = probe(name, hash_bytes(name));
  if (slots[gap].name.empty()) return;
  --count;
  std::size_t i = gap;
  while (true) {
    i = (i + 1) & mask;
    if (slots[i].name.empty()) break;
    const std::size_t home = slots[i].hash & mask;
    // The slot may fill the gap when its home is not cyclically in (gap, i].
    const bool home_after_gap = ((i - home) & mask) < ((i - gap) & mask);
    if (home_after_gap) continue;
    slots[gap] = std::move(slots[i]);
    gap = i;
  }
  slots[gap].name.clear();
  slots[gap].text.clear();
  slots[gap].hash = 0;
  slots[gap].shadow = false;
  slots[gap].masks_base = false;
}

void MacroTable::clear() {
  for (Slot& slot : slots) {
    if (count == 0) break;
    if (slot.name.empty()) continue;
    slot.name.clear();
    slot.text.clear();
    slot.hash = 0;
    slot.shadow = false;
    slot.masks_base = false;
    --count;
  }
  shadows = 0;
  masked = 0;
  under = nullptr;
}

void MacroTable::grow() {
  std::vector<Slot> old = std::move(slots);
  slots = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
  const std::size_t mask = slots.size() - 1;
  for (Slot& slot : old) {
    if (slot.name.empty()) continue;
    std::size_t i = slot.hash & mask;
    while (!slots[i].name.empty()) i = (i + 1) & mask;
    slots[i] = std::move(slot);
  }
}

}  // namespace hdlix
