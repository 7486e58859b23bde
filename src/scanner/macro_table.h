#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hdlix {

// The macros one file has defined so far: name to replacement text. Only the presence of a
// name is ever consulted; the texts are kept but never expanded.
class MacroTable {
 public:
  // Defines name as text, replacing an earlier definition of the same name.
  void insert(std::string_view name, std::string text);
  bool contains(std::string_view name) const;
  // Removing a name that is not defined does nothing.
  void erase(std::string_view name);
  // The text stored under name, or null. Valid until the table next changes.
  const std::string* find(std::string_view name) const;
  std::size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }

  // Lets the directive handlers look names up as views into the text, without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries;
};

}  // namespace hdlix
