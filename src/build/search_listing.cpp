/*
 * Rules out include candidates without a stat, using directory entries read at most once per
 * build. probe_for splits and hashes a name once; lacks_first and lacks_leaf then test its first
 * and last components against listings from listing_of, which reads a directory on first request
 * and keeps the result. A false answer settles nothing and leaves the candidate to a stat.
 */
#include "build/search_listing.h"

#include <cstring>
#include <functional>

namespace hdlix {
namespace {

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The low half is zeroed to leave room for a slot's offset plus one. Probing starts from the
// hash's low bits, so the tag still tells apart names that share a start.
std::uint64_t tag_of(std::size_t hash) { return static_cast<std::uint64_t>(hash >> 32) << 32; }

// Whether the system finds component as a plain entry of the directory it is looked up in:
// not the directory itself (empty, "."), not its parent, and no 0 byte, which cuts the path.
bool plain_component(std::string_view component) {
  return !component.empty() && component != "." && component != ".." &&
         component.find('\0') == std::string_view::npos;
}

}  // namespace

// "sub/x.vh" gives component "sub" and leaf "x.vh"; "x.vh" gives no leaf; "/x.vh" has an empty
// component, so neither part is usable.
SearchListings::Probe SearchListings::probe_for(std::string_view name) {
  Probe probe;
  probe.component = name.substr(0, name.find('/'));
  probe.usable = plain_component(probe.component) && name.find('\0') == std::string_view::npos;
  if (probe.usable) probe.hash = hash_of(probe.component);
  const std::size_t last = name.rfind('/');
  if (last != std::string_view::npos) {
    probe.leaf = name.substr(last + 1);
    probe.leaf_usable = probe.usable && plain_component(probe.leaf);
    if (probe.leaf_usable) probe.leaf_hash = hash_of(probe.leaf);
  }
  return probe;
}

void SearchListings::begin_build() {
  by_directory.clear();
  by_position.clear();
  active_build = true;
}

void SearchListings::end_build() {
  active_build = false;
  // by_position points into listings that by_directory owns, so both are emptied together.
  by_directory.clear();
  by_position.clear();
}

// Needs an exact listing: an inexact one has no slots to probe. The loop ends because listing_of
// leaves at least half the slots free.
bool SearchListings::Listing::holds(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots.size() - 1;
  const std::uint64_t tag = tag_of(hash);
  for (std::size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
    if ((slots[at] & 0xffffffff00000000u) != tag) continue;
    const char* entry = names.bytes.data() + ((slots[at] & 0xffffffffu) - 1);
    // Every entry ends in a 0 byte, which no name looked up holds, so the compare stops there.
    if (std::memcmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '\0') {
      return true;
    }
  }
  return false;
}

SearchListings::Listing& SearchListings::listing_of(std::string_view dir) {
  auto found = by_directory.find(dir);
  if (found != by_directory.end()) return *found->second;
  auto listing = std::make_unique<Listing>();
  // An inexact result is stored too, so the directory is not read again this build.
  listing->exact = list_directory_exactly(std::string(dir), listing->names);
  if (listing->exact) {
    // Twenty names need 40 slots, so size goes 16, 32, 64; a power of two lets the mask wrap the
    // probe.
    std::size_t size = 16;
    while (size < 2 * listing->names.offsets.size()) size *= 2;
    listing->slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (const std::uint32_t offset : listing->names.offsets) {
      const std::size_t hash = hash_of(std::string_view(listing->names.bytes.data() + offset));
      std::size_t at = hash & mask;
      while (listing->slots[at] != 0) at = (at + 1) & mask;
      listing->slots[at] = tag_of(hash) | (static_cast<std::uint64_t>(offset) + 1);
    }
  }
  return *by_directory.emplace(std::string(dir), std::move(listing)).first->second;
}

SearchListings::Listing& SearchListings::listing_at(std::size_t position, const std::string& dir) {
  if (position >= by_position.size()) by_position.resize(position + 1, nullptr);
  // dir counts only on a position's first request, so a position must keep its directory
  // throughout a build.
  if (by_position[position] == nullptr) by_position[position] = &listing_of(dir);
  return *by_position[position];
}

bool SearchListings::lacks_first(std::size_t position, const std::string& dir, const Probe& probe) {
  // An empty dir makes the candidate absolute, which the listing leaves to the stats.
  if (!probe.usable || dir.empty()) return false;
  const Listing& top = listing_at(position, dir);
  return top.exact && !top.holds(probe.component, probe.hash);
}

bool SearchListings::lacks_leaf(std::string_view holder, const Probe& probe) {
  if (!probe.leaf_usable || holder.empty()) return false;
  const Listing& below = listing_of(holder);
  return below.exact && !below.holds(probe.leaf, probe.leaf_hash);
}

}  // namespace hdlix
