#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hdlix {

// The directory part of path: everything before its last '/' or '\\', or "." when it has
// neither. A separator in first place gives the empty string. The result views into path
// (or into a literal), so it lives no longer than path.
std::string_view directory_of(std::string_view path);

// Answers whether a string is among the include directories with one hash lookup instead
// of a walk of the list. It follows the list by position, taking in at the next query
// whatever was appended since, whichever way it was appended; duplicates added by the
// caller are kept by the list and simply map to their first position here.
class IncdirSet {
 public:
  // True when dir is byte for byte equal to some entry of incdirs.
  bool contains(const std::vector<std::string>& incdirs, std::string_view dir);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  void take_in(const std::vector<std::string>& incdirs);

  // Each distinct entry of incdirs[0, indexed) to the position of its first occurrence.
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> positions;
  std::size_t indexed = 0;
};

}  // namespace hdlix
