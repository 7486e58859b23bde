#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/file_system.h"

namespace hdlix {

// The entries of the include directories, each read once per build when a search first
// probes it, so that a candidate whose first path component the directory lacks costs no
// stat. A name with a directory part ("sub/x.vh") is also looked up in the listing of the
// directory that holds its last component, read once as well. It only ever says "cannot
// exist" when the listing is exact; the answer of a search is the one plain stats in order
// would give.
//
// A build makes it active and clears it at both ends: a listing is a snapshot, and holding it
// past the build would let a later search miss a file created since.
class SearchListings {
 public:
  // What a name is looked up by, with its hashes, computed once for a search over many
  // directories.
  struct Probe {
    std::string_view component;
    std::size_t hash = 0;
    // False when the listing cannot decide for this name: the name is absolute or its first
    // component is empty, "." or "..", all of which the system resolves other than by a
    // plain entry of the directory.
    bool usable = false;
    // For a name with a directory part, its last component; usable as above.
    std::string_view leaf;
    std::size_t leaf_hash = 0;
    bool leaf_usable = false;
  };

  static Probe probe_for(std::string_view name);

  void begin_build();
  void end_build();
  // True when the directory at position (whose string is dir) was listed exactly and holds
  // no entry named by the probe's first component: no candidate dir/name can exist. Positions
  // follow the include list, which only grows during a build.
  bool lacks_first(std::size_t position, const std::string& dir, const Probe& probe);
  // True when the directory holding the last component of a candidate (holder: the candidate
  // up to its last '/') was listed exactly and lacks that component.
  bool lacks_leaf(std::string_view holder, const Probe& probe);
  bool active() const { return active_build && enabled; }
  // Whether a build is under way, whatever enabled says.
  bool in_build() const { return active_build; }

  // Turned off by tests that compare a build with and without listings.
  bool enabled = true;

 private:
  struct Listing {
    bool exact = false;
    DirectoryNames names;
    // Open addressing over names: each slot holds the name's hash in its high half (so that
    // most mismatches are told without touching the name) and its offset into names.bytes
    // plus one in its low half; 0 is a free slot.
    std::vector<std::uint64_t> slots;

    bool holds(std::string_view name, std::size_t hash) const;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  Listing& listing_of(std::string_view dir);
  Listing& listing_at(std::size_t position, const std::string& dir);

  bool active_build = false;
  std::unordered_map<std::string, std::unique_ptr<Listing>, Hash, std::equal_to<>> by_directory;
  // The include list's positions to their listings; several positions may share one.
  std::vector<Listing*> by_position;
};

}  // namespace hdlix
