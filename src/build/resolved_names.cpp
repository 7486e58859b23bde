#include "build/resolved_names.h"

#include <limits>
#include <utility>

namespace hdlix {

std::string_view ResolvedNames::find(std::string_view name, std::uint64_t hash) const {
  if (slots.empty()) return {};
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hash & mask; slots[at].at != 0; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.hash != hash || slot.name_size != name.size()) continue;
    const std::string_view held(bytes.data() + slot.at - 1, slot.name_size + slot.path_size);
    if (held.substr(0, slot.name_size) == name) return held.substr(slot.name_size);
  }
  return {};
}

void ResolvedNames::add(std::string_view name, std::uint64_t hash, std::string_view path) {
  // Names and paths that 32 bits cannot measure are simply not remembered.
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  if (name.size() > most || path.size() > most) return;
  if (2 * (count + 1) > slots.size()) grow();
  const std::size_t mask = slots.size() - 1;
  std::size_t at = hash & mask;
  while (slots[at].at != 0) at = (at + 1) & mask;
  slots[at] = Slot{hash, bytes.size() + 1, static_cast<std::uint32_t>(name.size()),
                   static_cast<std::uint32_t>(path.size())};
  bytes.append(name).append(path);
  ++count;
}

void ResolvedNames::clear() {
  slots.clear();
  count = 0;
  bytes.clear();
}

void ResolvedNames::grow() {
  std::vector<Slot> old = std::move(slots);
  slots.assign(old.empty() ? 256 : 2 * old.size(), Slot{});
  const std::size_t mask = slots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.at == 0) continue;
    std::size_t at = slot.hash & mask;
    while (slots[at].at != 0) at = (at + 1) & mask;
    slots[at] = slot;
  }
}

}  // namespace hdlix
