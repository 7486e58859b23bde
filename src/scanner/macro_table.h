#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix {

// The macros one file has defined so far: name to replacement text, names unique and never
// empty. Only the presence of a name is ever consulted; the texts are kept but never
// expanded. An open-addressing hash map: a header full of defines and guards looks names up
// at every directive, and slots that hold their short strings inline cost one cache line
// where a node-based map costs several and an allocation per name.
class MacroTable {
 public:
  // Defines name as text, replacing an earlier definition of the same name. The empty name
  // is never stored.
  void insert(std::string_view name, std::string text);
  // Defines name (not empty) and returns its text, emptied, for the caller to fill: a slot
  // that held a text before, in this file or an earlier one, lends its storage to the new one.
  // Valid until the table next changes.
  std::string& define(std::string_view name);
  bool contains(std::string_view name) const { return count != 0 && find(name) != nullptr; }
  // Removing a name that is not defined does nothing.
  void erase(std::string_view name);
  // Removes every macro but keeps the slots and their strings' storage, so that a table
  // reused from file to file allocates only for what outgrows the files before.
  void clear();
  // The text stored under name, or null. Valid until the table next changes.
  const std::string* find(std::string_view name) const;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  // Calls visit(name, text) for every macro, in no particular order.
  template <class Visit>
  void for_each(Visit visit) const {
    for (const Slot& slot : slots) {
      if (!slot.name.empty()) visit(std::string_view(slot.name), std::string_view(slot.text));
    }
  }

 private:
  // An empty name marks a free slot.
  struct Slot {
    std::uint64_t hash = 0;
    std::string name;
    std::string text;
  };

  // The slot holding name, or the free slot where the probe for it ends; slots is not empty.
  std::size_t probe(std::string_view name, std::uint64_t hash) const;
  void grow();

  // A power of two in size, at most half full, or empty before the first insert.
  std::vector<Slot> slots;
  std::size_t count = 0;
};

}  // namespace hdlix
