#include "scanner/macro_table.h"

#include <utility>

namespace hdlix {

void MacroTable::insert(std::string_view name, std::string text) {
  auto it = entries.find(name);
  if (it != entries.end()) {
    it->second = std::move(text);
  } else {
    entries.emplace(std::string(name), std::move(text));
  }
}

bool MacroTable::contains(std::string_view name) const {
  return entries.find(name) != entries.end();
}

void MacroTable::erase(std::string_view name) {
  auto it = entries.find(name);
  if (it != entries.end()) entries.erase(it);
}

const std::string* MacroTable::find(std::string_view name) const {
  auto it = entries.find(name);
  return it != entries.end() ? &it->second : nullptr;
}

}  // namespace hdlix
