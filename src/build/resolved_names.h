#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix {

// The include names met so far in one build, each with the path it resolved to, whose record
// is then already in the database: a name met again costs one probe of a flat table instead
// of a lookup in the include cache and another in the database. It holds pointers into the
// include cache, whose entries stay put and are never removed during a build, so it is
// emptied at both ends of every build.
class ResolvedNames {
 public:
  // The path of a name met before, or a view with no data.
  std::string_view find(std::string_view name, std::uint64_t hash) const;
  // name and path must outlive the build: they are the key and value of a cache entry.
  void add(const std::string& name, std::uint64_t hash, const std::string& path);
  void clear();

 private:
  // The views reach the cache entry's bytes in one step instead of through its strings.
  struct Slot {
    std::uint64_t hash = 0;
    // A null data pointer marks a free slot; a string's never is.
    std::string_view name;
    std::string_view path;
  };

  void grow();

  // A power of two in size, at most half full.
  std::vector<Slot> slots;
  std::size_t count = 0;
};

}  // namespace hdlix
