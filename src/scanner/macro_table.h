#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/flat_table.h"

namespace hdlix {

// The macros one file has defined so far: name to replacement text, names unique and never
// empty. Only the presence of a name is ever consulted; the texts are kept but never
// expanded. A flat table: a header full of defines and guards looks names up at every
// directive, and slots that hold their short strings inline cost one cache line per probe.
//
// A table may stand over a base table (the macros predefined for every file of a build):
// a name it lacks is looked up in the base, and an undef of a base name is kept as a shadow
// that hides it. So tens of thousands of predefined macros cost once per build instead of a
// copy per file; the base itself is never changed through the table over it.
class MacroTable {
 public:
  // Puts this table over base (or over nothing when null). Only an empty table takes a base,
  // only a table without a base of its own serves as one, and base must neither change nor go
  // away while it is set; clear drops it again.
  void stand_over(const MacroTable* base);
  const MacroTable* base() const { return under; }
  // Defines name as text, replacing an earlier definition of the same name. The empty name
  // is never stored.
  void insert(std::string_view name, std::string text);
  // Defines name (not empty) and returns its text, emptied, for the caller to fill: a slot
  // that held a text before, in this file or an earlier one, lends its storage to the new one.
  // Valid until the table next changes.
  std::string& define(std::string_view name);
  bool contains(std::string_view name) const {
    return (!table.empty() || under != nullptr) && find(name) != nullptr;
  }
  // Removing a name that is not defined does nothing.
  void erase(std::string_view name);
  // Removes every macro and the base but keeps the slots and their strings' storage, so that
  // a table reused from file to file allocates only for what outgrows the files before.
  void clear();
  // The text stored under name (here, else in the base unless shadowed), or null. Valid until
  // the table or its base next changes.
  const std::string* find(std::string_view name) const;
  // The macros defined, the base's that are not hidden or redefined here included.
  std::size_t size() const {
    return table.size() - shadows + (under != nullptr ? under->size() - masked : 0);
  }
  bool empty() const { return size() == 0; }
  // Calls visit(name, text) for every macro defined, in no particular order: this table's
  // own, then the base's that this one neither redefines nor hides.
  template <class Visit>
  void for_each(Visit visit) const {
    for (const Slot& slot : table.all_slots()) {
      if (!slot.free() && !slot.shadow) {
        visit(std::string_view(slot.name), std::string_view(slot.text));
      }
    }
    if (under == nullptr) return;
    // The base stands over nothing, so its own slots are all its macros.
    for (const Slot& slot : under->table.all_slots()) {
      if (slot.free()) continue;
      if (table.empty() || table[probe(slot.name, slot.hash)].free()) {
        visit(std::string_view(slot.name), std::string_view(slot.text));
      }
    }
  }

 private:
  struct Slot {
    // An empty name marks a free slot.
    bool free() const { return name.empty(); }

    std::uint64_t hash = 0;
    std::string name;
    std::string text;
    // An undef of a base name: the name reads as not defined, whatever the base holds.
    bool shadow = false;
    // The base holds the name too, so this slot hides or redefines one of its macros.
    bool masks_base = false;
  };

  // The slot holding name, or the free slot where the probe for it ends; the table has slots.
  std::size_t probe(std::string_view name, std::uint64_t hash) const {
    return table.probe(hash, [name](const Slot& slot) { return slot.name == name; });
  }

  // No slots before the first insert. Its entries include the shadows.
  FlatTable<Slot> table;
  // Of the entries, the shadows, and those whose name the base holds too.
  std::size_t shadows = 0;
  std::size_t masked = 0;
  const MacroTable* under = nullptr;
};

}  // namespace hdlix
