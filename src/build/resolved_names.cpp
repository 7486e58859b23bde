#include "build/resolved_names.h"

#include <limits>

#include "common/byte_hash.h"

namespace hdlix {

std::string_view ResolvedNames::find(std::string_view name, std::uint64_t hash) const {
  const Slot* slot = slots.find(hash, [&](const Slot& candidate) {
    return candidate.name_size == name.size() &&
           same_bytes(bytes.data() + candidate.at - 1, name.data(), name.size());
  });
  if (slot == nullptr) return {};
  return std::string_view(bytes.data() + slot->at - 1 + slot->name_size, slot->path_size);
}

void ResolvedNames::add(std::string_view name, std::uint64_t hash, std::string_view path) {
  // Names and paths that 32 bits cannot measure are simply not remembered.
  constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
  if (name.size() > most || path.size() > most) return;
  // A build meets hundreds of names at least, so the table starts large enough for them.
  slots.make_room(256);
  slots.occupy(slots.free_slot(hash)) =
      Slot{hash, bytes.size() + 1, static_cast<std::uint32_t>(name.size()),
           static_cast<std::uint32_t>(path.size())};
  bytes.append(name).append(path);
}

void ResolvedNames::prefetch_bytes(std::uint64_t hash) const {
  // Only the first slot probed: at most half full, the table mostly holds a name right there.
  const Slot* slot = slots.first_probed(hash);
  if (slot != nullptr && !slot->free()) __builtin_prefetch(bytes.data() + slot->at - 1);
}

void ResolvedNames::clear() {
  slots.release();
  bytes.clear();
}

}  // namespace hdlix
