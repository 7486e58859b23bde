#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/file_system.h"

namespace hdlix {

// The entries of the include directories, each read once per build when a search first
// probes it, so that a candidate whose first path component the directory lacks costs no
// stat. It only ever says "cannot exist" when the listing is exact; the answer of a search is
// the one plain stats in order would give.
//
// A build makes it active and clears it at both ends: a listing is a snapshot, and holding it
// past the build would let a later search miss a file created since.
class SearchListings {
 public:
  // A name's first component and its hash, computed once for a search over many directories.
  struct Probe {
    std::string_view component;
    std::size_t hash = 0;
    // False when the listing cannot decide for this name: the name is absolute or its first
    // component is empty, "." or "..", all of which the system resolves other than by a
    // plain entry of the directory.
    bool usable = false;
  };

  static Probe probe_for(std::string_view name);

  void begin_build();
  void end_build();
  // False only when the directory at position (whose string is dir) was listed exactly and
  // holds no entry named probe.component. Positions follow the include list, which only
  // grows during a build.
  bool may_hold(std::size_t position, const std::string& dir, const Probe& probe);
  bool active() const { return active_build && enabled; }

  // Turned off by tests that compare a build with and without listings.
  bool enabled = true;

 private:
  struct Listing {
    bool exact = false;
    DirectoryNames names;
    // Open addressing over names: each slot holds an offset into names.bytes plus one, or 0.
    std::vector<std::uint32_t> slots;
  };

  Listing& listing_at(std::size_t position, const std::string& dir);

  bool active_build = false;
  std::unordered_map<std::string, std::unique_ptr<Listing>> by_directory;
  // The include list's positions to their listings; several positions may share one.
  std::vector<Listing*> by_position;
};

}  // namespace hdlix
