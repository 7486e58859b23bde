/*
 * Keeps macro definitions by name in a hash table that can stand over a second, read-only one.
 * Lookups try the own table first and fall through to the base, so local changes never touch the
 * base. An undefined base name is held as a shadow slot that hides it.
 */
#include "scanner/macro_table.h"

#include <cassert>
#include <utility>

#include "common/byte_hash.h"

namespace hdlix {
namespace {

template <class Slot>
void vacate(Slot& slot) {
  slot.name.clear();
  slot.text.clear();
  slot.hash = 0;
  slot.shadow = false;
  slot.masks_base = false;
}

}  // namespace

void MacroTable::stand_over(const MacroTable* base) {
  // Slots record at creation whether they mask the base, so the base must be set while the table
  // is empty.
  assert(table.empty() && base != this && (base == nullptr || base->under == nullptr));
  under = base;
}

const std::string* MacroTable::find(std::string_view name) const {
  if (name.empty()) return nullptr;
  if (!table.empty()) {
    const Slot& slot = table[probe(name, hash_bytes(name))];
    // A shadow ends the search here; falling through would bring the undefined base macro back.
    if (!slot.free()) return slot.shadow ? nullptr : &slot.text;
  }
  return under != nullptr ? under->find(name) : nullptr;
}

void MacroTable::insert(std::string_view name, std::string text) {
  if (name.empty()) return;
  define(name) = std::move(text);
}

std::string& MacroTable::define(std::string_view name) {
  assert(!name.empty());
  // Room is made before probing, since growth could make a found index stale.
  table.make_room();
  const std::uint64_t hash = hash_bytes(name);
  const std::size_t at = probe(name, hash);
  Slot& slot = table[at];
  if (slot.free()) {
    table.occupy(at);
    slot.hash = hash;
    slot.name = name;
    slot.masks_base = under != nullptr && under->contains(name);
    if (slot.masks_base) ++masked;
  } else if (slot.shadow) {
    slot.shadow = false;
    --shadows;
  }
  // Redefinition starts from empty text, which the caller fills through the reference.
  slot.text.clear();
  return slot.text;
}

void MacroTable::erase(std::string_view name) {
  if (name.empty()) return;
  if (under != nullptr && under->contains(name)) {
    // The name stays in this table, as a shadow over the base's definition.
    std::string& text = define(name);
    text.clear();
    // define() has just lifted any earlier shadow, so erasing twice still counts one.
    Slot& slot = table[probe(name, hash_bytes(name))];
    if (!slot.shadow) {
      slot.shadow = true;
      ++shadows;
    }
    return;
  }
  if (table.empty()) return;
  const std::size_t at = probe(name, hash_bytes(name));
  if (table[at].free()) return;
  table.erase(at, vacate<Slot>);
}

void MacroTable::clear() {
  table.clear(vacate<Slot>);
  shadows = 0;
  masked = 0;
  under = nullptr;
}

}  // namespace hdlix
