#include "build/search_listing.h"

#include <cstring>
#include <functional>

namespace hdlix {
namespace {

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

bool entry_is(const DirectoryNames& names, std::uint32_t offset, std::string_view component) {
  const char* entry = names.bytes.data() + offset;
  // Every entry ends in a 0 byte, which no component can hold, so the compare stops there.
  return std::memcmp(entry, component.data(), component.size()) == 0 &&
         entry[component.size()] == '\0';
}

}  // namespace

SearchListings::Probe SearchListings::probe_for(std::string_view name) {
  Probe probe;
  probe.component = name.substr(0, name.find('/'));
  probe.usable = !probe.component.empty() && probe.component != "." && probe.component != ".." &&
                 probe.component.find('\0') == std::string_view::npos;
  if (probe.usable) probe.hash = hash_of(probe.component);
  return probe;
}

void SearchListings::begin_build() {
  by_directory.clear();
  by_position.clear();
  active_build = true;
}

void SearchListings::end_build() {
  active_build = false;
  by_directory.clear();
  by_position.clear();
}

SearchListings::Listing& SearchListings::listing_at(std::size_t position, const std::string& dir) {
  if (position < by_position.size() && by_position[position] != nullptr) {
    return *by_position[position];
  }
  if (position >= by_position.size()) by_position.resize(position + 1, nullptr);
  auto [slot, fresh] = by_directory.try_emplace(dir);
  if (fresh) {
    slot->second = std::make_unique<Listing>();
    Listing& listing = *slot->second;
    listing.exact = list_directory_exactly(dir, listing.names);
    if (listing.exact) {
      std::size_t size = 16;
      while (size < 2 * listing.names.offsets.size()) size *= 2;
      listing.slots.assign(size, 0);
      const std::size_t mask = size - 1;
      for (const std::uint32_t offset : listing.names.offsets) {
        const std::string_view entry(listing.names.bytes.data() + offset);
        std::size_t at = hash_of(entry) & mask;
        while (listing.slots[at] != 0) at = (at + 1) & mask;
        listing.slots[at] = offset + 1;
      }
    }
  }
  by_position[position] = slot->second.get();
  return *slot->second;
}

bool SearchListings::may_hold(std::size_t position, const std::string& dir, const Probe& probe) {
  if (!probe.usable) return true;
  const Listing& listing = listing_at(position, dir);
  if (!listing.exact) return true;
  const std::size_t mask = listing.slots.size() - 1;
  for (std::size_t at = probe.hash & mask; listing.slots[at] != 0; at = (at + 1) & mask) {
    if (entry_is(listing.names, listing.slots[at] - 1, probe.component)) return true;
  }
  return false;
}

}  // namespace hdlix
