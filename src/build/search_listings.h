#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/file_system.h"
#include "common/flat_table.h"

namespace hdlix {

// The entries of the include directories, each read once per build when a search first
// probes it, so that a candidate whose first path component the directory lacks costs no
// stat. A name with a directory part ("sub/x.vh") is also looked up in the listing of the
// directory that holds its last component, read once as well. It only ever says "cannot
// exist" when the listing is exact; the answer of a search is the one plain stats in order
// would give.
//
// Every search walks the include list from its first position, so the positions listed so far
// are always a prefix of the list. Over that prefix an index maps each entry name to the
// positions whose listing holds it, in order: a search skips straight to the directories that
// may hold its name's first component, and walks (and lists) one directory at a time only
// beyond the prefix.
//
// Each build owns one in its scratch and makes it active for its own searches alone: a
// listing is a snapshot, and holding it past the build would let a later search miss a file
// created since.
class SearchListings {
 public:
  // What a name is looked up by, with its hashes, computed once for a search over many
  // directories.
  struct Probe {
    std::string_view component;
    std::uint64_t hash = 0;
    // False when the listing cannot decide for this name: the name is absolute or its first
    // component is empty, "." or "..", all of which the system resolves other than by a
    // plain entry of the directory.
    bool usable = false;
    // For a name with a directory part, its last component; usable as above.
    std::string_view leaf;
    std::uint64_t leaf_hash = 0;
    bool leaf_usable = false;
  };

  // Where one search of a name stands in the include list; starts at its first position.
  struct Walk {
    std::size_t at = 0;
    bool started = false;
    // The next entry of the index for the name's first component, or none.
    std::uint32_t entry = 0;
    // The next of the prefix's positions that only a stat can decide.
    std::size_t undecided = 0;
  };

  static Probe probe_for(std::string_view name);

  void begin_build();
  void end_build();
  // The next position of incdirs, from where walk stands, whose directory may hold the
  // candidate dir/name, or incdirs.size() when no later one can; a position skipped was listed
  // exactly and lacks the probe's first component. The walk goes in the order of the list
  // and lists each directory that it reaches for the first time. incdirs only grows during a
  // build, and not during one walk.
  std::size_t next_possible(Walk& walk, const std::vector<std::string>& incdirs,
                            const Probe& probe);
  // True when the directory at position was listed exactly and holds no entry named by the
  // probe's first component: no candidate incdirs[position]/name can exist. Lists every
  // directory up to position that was not listed yet, in order.
  bool lacks_first(const std::vector<std::string>& incdirs, std::size_t position,
                   const Probe& probe);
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
    struct NameSlot {
      bool free() const { return at == 0; }
      std::uint64_t hash = 0;
      // The name's offset into names.bytes plus one; 0 for a free slot.
      std::uint32_t at = 0;
    };
    // The hash of each name, in the order of names.offsets.
    std::vector<std::uint64_t> hashes;
    FlatTable<NameSlot> slots;

    bool holds(std::string_view name, std::uint64_t hash) const;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
  };
  // One entry name of the index, with the first and last of its positions.
  struct IndexSlot {
    bool free() const { return first == 0; }
    std::uint64_t hash = 0;
    std::string_view name;
    // Entries are numbered from 1; 0 marks a free slot.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
  };
  // One position whose listing holds a name, and the next such position (0: none).
  struct IndexEntry {
    std::uint32_t position = 0;
    std::uint32_t next = 0;
  };

  Listing& listing_of(std::string_view dir);
  // Lists the directory at the position right behind the prefix and takes it in.
  void cover(std::size_t position, const std::string& dir);
  void index_name(std::string_view name, std::uint64_t hash, std::uint32_t position);
  std::uint32_t first_entry(const Probe& probe) const;

  bool active_build = false;
  std::unordered_map<std::string, std::unique_ptr<Listing>, Hash, std::equal_to<>> by_directory;
  // The listing of each position of the prefix; null for an empty directory string, which
  // makes the candidate absolute and so is left to the stats.
  std::vector<const Listing*> by_position;
  // The positions of the prefix that a listing cannot decide, in order.
  std::vector<std::uint32_t> undecided;
  FlatTable<IndexSlot> index_slots;
  // Entry 0 is unused, so that 0 can mean none.
  std::vector<IndexEntry> index_entries;
};

}  // namespace hdlix
