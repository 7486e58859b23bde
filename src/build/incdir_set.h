#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hdlix {

// Answers whether a string is among the include directories, most often with one hash lookup
// instead of a walk of the list. The list is the truth and the index only a hint: a hit is
// checked against the list, and a miss or a hit on a position that now holds something else
// (the list was edited in place or replaced) falls back to the walk, so the answer is always
// the walk's. Entries appended since the last query, whichever way, are taken in first.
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
  void start_over(const std::vector<std::string>& incdirs);

  // Each distinct entry of incdirs[0, indexed), as the list stood when it was taken in, to
  // the position of its first occurrence.
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> positions;
  std::size_t indexed = 0;
};

}  // namespace hdlix
