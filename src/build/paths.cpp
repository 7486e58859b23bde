#include "build/paths.h"

namespace hdlix {

// A plain walk from the end: the generic search for either of two bytes tests every byte
// against a set, and the last separator of a path is usually a few bytes from its end.
std::string_view directory_of(std::string_view path) {
  for (std::size_t end = path.size(); end > 0; --end) {
    const char c = path[end - 1];
    if (c == '/' || c == '\\') return path.substr(0, end - 1);
  }
  return ".";
}

}  // namespace hdlix
