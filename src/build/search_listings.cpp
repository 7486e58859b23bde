#include "build/search_listings.h"

#include <cstring>
#include <limits>

#include "common/byte_hash.h"

namespace hdlix {
namespace {

// Whether the system finds component as a plain entry of the directory it is looked up in:
// not the directory itself (empty, "."), not its parent, and no 0 byte, which cuts the path.
bool plain_component(std::string_view component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('\0') == std::string_view::npos;
}

// Positions and index entries are kept in 32 bits; a list or an index that outgrows them is
// left to the stats.
constexpr std::size_t most_numbered = std::numeric_limits<std::uint32_t>::max() - 1;

}  // namespace

std::size_t SearchListings::Hash::operator()(std::string_view text) const noexcept {
  return static_cast<std::size_t>(hash_bytes(text));
}

SearchListings::Probe SearchListings::probe_for(std::string_view name) {
  Probe probe;
  probe.component = name.substr(0, name.find('/'));
  probe.usable = plain_component(probe.component) && name.find('\0') == std::string_view::npos;
  if (probe.usable) probe.hash = hash_bytes(probe.component);
  const std::size_t last = name.rfind('/');
  if (last != std::string_view::npos) {
    probe.leaf = name.substr(last + 1);
    probe.leaf_usable = probe.usable && plain_component(probe.leaf);
    if (probe.leaf_usable) probe.leaf_hash = hash_bytes(probe.leaf);
  }
  return probe;
}

void SearchListings::begin_build() {
  end_build();
  active_build = true;
}

void SearchListings::end_build() {
  active_build = false;
  by_directory.clear();
  by_position.clear();
  undecided.clear();
  index_slots.release();
  index_entries.clear();
}

bool SearchListings::Listing::holds(std::string_view name, std::uint64_t hash) const {
  return slots.find(hash, [&](const NameSlot& slot) {
    const char* entry = names.bytes.data() + (slot.at - 1);
    // Every entry ends in a 0 byte, which no name looked up holds, so the compare stops there.
    return std::memcmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '\0';
  }) != nullptr;
}

SearchListings::Listing& SearchListings::listing_of(std::string_view dir) {
  auto found = by_directory.find(dir);
  if (found != by_directory.end()) return *found->second;
  auto listing = std::make_unique<Listing>();
  listing->exact = list_directory_exactly(std::string(dir), listing->names);
  if (listing->exact) {
    listing->slots.reset(listing->names.offsets.size());
    listing->hashes.reserve(listing->names.offsets.size());
    for (const std::uint32_t offset : listing->names.offsets) {
      const std::uint64_t hash = hash_bytes(std::string_view(listing->names.bytes.data() + offset));
      listing->hashes.push_back(hash);
      // A listing's names are distinct.
      listing->slots.occupy(listing->slots.free_slot(hash)) = Listing::NameSlot{hash, offset + 1};
    }
  }
  return *by_directory.emplace(std::string(dir), std::move(listing)).first->second;
}

void SearchListings::index_name(std::string_view name, std::uint64_t hash, std::uint32_t position) {
  // The names of a whole list of directories: the table starts large enough for many.
  index_slots.make_room(1024);
  const auto entry = static_cast<std::uint32_t>(index_entries.size());
  index_entries.push_back(IndexEntry{position, 0});
  const std::size_t at =
      index_slots.probe(hash, [&](const IndexSlot& slot) { return slot.name == name; });
  IndexSlot& slot = index_slots[at];
  if (!slot.free()) {
    // Positions are taken in in order, so each name's entries stay sorted.
    index_entries[slot.last].next = entry;
    slot.last = entry;
    return;
  }
  index_slots.occupy(at) = IndexSlot{hash, name, entry, entry};
}

void SearchListings::cover(std::size_t position, const std::string& dir) {
  const Listing* listing = dir.empty() ? nullptr : &listing_of(dir);
  by_position.push_back(listing);
  if (listing == nullptr || !listing->exact ||
      index_entries.size() + listing->hashes.size() > most_numbered) {
    undecided.push_back(static_cast<std::uint32_t>(position));
    return;
  }
  if (index_entries.empty()) index_entries.emplace_back();
  for (std::size_t i = 0; i < listing->hashes.size(); ++i) {
    index_name(listing->names.bytes.data() + listing->names.offsets[i], listing->hashes[i],
               static_cast<std::uint32_t>(position));
  }
}

std::uint32_t SearchListings::first_entry(const Probe& probe) const {
  const IndexSlot* slot = index_slots.find(
      probe.hash, [&](const IndexSlot& candidate) { return candidate.name == probe.component; });
  return slot == nullptr ? 0 : slot->first;
}

std::size_t SearchListings::next_possible(Walk& walk, const std::vector<std::string>& incdirs,
                                          const Probe& probe) {
  const std::size_t end = incdirs.size();
  // Unlisted names and directories beyond what 32 bits number go through every position.
  if (!probe.usable || end > most_numbered) return walk.at < end ? walk.at++ : end;
  const std::size_t prefix = by_position.size();
  if (!walk.started) {
    walk.started = true;
    if (walk.at < prefix) walk.entry = first_entry(probe);
  }
  // Within the prefix: the next of the positions that hold the component or that no listing
  // decides, whichever comes first.
  if (walk.at < prefix) {
    while (walk.entry != 0 && index_entries[walk.entry].position < walk.at) {
      walk.entry = index_entries[walk.entry].next;
    }
    while (walk.undecided < undecided.size() && undecided[walk.undecided] < walk.at) {
      ++walk.undecided;
    }
    const std::size_t held = walk.entry != 0 ? index_entries[walk.entry].position : prefix;
    const std::size_t open = walk.undecided < undecided.size() ? undecided[walk.undecided] : prefix;
    const std::size_t next = held < open ? held : open;
    if (next < prefix) {
      walk.at = next + 1;
      return next;
    }
    walk.at = prefix;
  }
  // Beyond it, one directory at a time, each listed as the walk reaches it.
  while (walk.at < end) {
    const std::size_t position = walk.at++;
    while (by_position.size() <= position) cover(by_position.size(), incdirs[by_position.size()]);
    const Listing* listing = by_position[position];
    if (listing == nullptr || !listing->exact || listing->holds(probe.component, probe.hash)) {
      return position;
    }
  }
  return end;
}

bool SearchListings::lacks_first(const std::vector<std::string>& incdirs, std::size_t position,
                                 const Probe& probe) {
  if (!probe.usable || position >= incdirs.size() || incdirs.size() > most_numbered) {
    return false;
  }
  while (by_position.size() <= position) cover(by_position.size(), incdirs[by_position.size()]);
  const Listing* listing = by_position[position];
  return listing != nullptr && listing->exact && !listing->holds(probe.component, probe.hash);
}

bool SearchListings::lacks_leaf(std::string_view holder, const Probe& probe) {
  if (!probe.leaf_usable || holder.empty()) return false;
  const Listing& below = listing_of(holder);
  return below.exact && !below.holds(probe.leaf, probe.leaf_hash);
}

}  // namespace hdlix
