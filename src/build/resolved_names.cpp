#include "build/resolved_names.h"

#include <utility>

namespace hdlix {

std::string_view ResolvedNames::find(std::string_view name, std::uint64_t hash) const {
  if (slots.empty()) return {};
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hash & mask; slots[at].name.data() != nullptr; at = (at + 1) & mask) {
    if (slots[at].hash == hash && slots[at].name == name) return slots[at].path;
  }
  return {};
}

void ResolvedNames::add(const std::string& name, std::uint64_t hash, const std::string& path) {
  if (2 * (count + 1) > slots.size()) grow();
  const std::size_t mask = slots.size() - 1;
  std::size_t at = hash & mask;
  while (slots[at].name.data() != nullptr) at = (at + 1) & mask;
  slots[at] = Slot{hash, name, path};
  ++count;
}

void ResolvedNames::clear() {
  slots.clear();
  count = 0;
}

void ResolvedNames::grow() {
  std::vector<Slot> old = std::move(slots);
  slots.assign(old.empty() ? 256 : 2 * old.size(), Slot{});
  const std::size_t mask = slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.name.data() == nullptr) continue;
    std::size_t at = slot.hash & mask;
    while (slots[at].name.data() != nullptr) at = (at + 1) & mask;
    slots[at] = slot;
  }
}

}  // namespace hdlix
