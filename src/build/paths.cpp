// Context: growth of the include-directory list, and the path helpers it needs.
#include "build/paths.h"

#include "api/context.h"

namespace hdlix {

std::string_view directory_of(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return ".";
  return path.substr(0, separator);
}

void IncdirSet::take_in(const std::vector<std::string>& incdirs) {
  // A list shorter than what was taken in has been replaced, not appended to.
  if (indexed > incdirs.size()) {
    positions.clear();
    indexed = 0;
  }
  for (; indexed < incdirs.size(); ++indexed) positions.try_emplace(incdirs[indexed], indexed);
}

bool IncdirSet::contains(const std::vector<std::string>& incdirs, std::string_view dir) {
  take_in(incdirs);
  auto found = positions.find(dir);
  if (found == positions.end()) return false;
  if (incdirs[found->second] == dir) return true;
  // An entry was rewritten in place; start over from the list as it stands.
  positions.clear();
  indexed = 0;
  take_in(incdirs);
  return positions.find(dir) != positions.end();
}

void Context::add_incdir_if_absent(std::string_view dir) {
  if (!incdir_set.contains(incdirs, dir)) incdirs.emplace_back(dir);
}

}  // namespace hdlix
