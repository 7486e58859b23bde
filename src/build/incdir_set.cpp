#include "build/incdir_set.h"

#include <algorithm>

namespace hdlix {

void IncdirSet::take_in(const std::vector<std::string>& incdirs) {
  // A list shorter than what was taken in has been replaced, not appended to.
  if (indexed > incdirs.size()) {
    positions.clear();
    indexed = 0;
  }
  for (; indexed < incdirs.size(); ++indexed) positions.try_emplace(incdirs[indexed], indexed);
}

void IncdirSet::start_over(const std::vector<std::string>& incdirs) {
  positions.clear();
  indexed = 0;
  take_in(incdirs);
}

bool IncdirSet::contains(const std::vector<std::string>& incdirs, std::string_view dir) {
  take_in(incdirs);
  const auto found = positions.find(dir);
  if (found != positions.end() && incdirs[found->second] == dir) return true;
  // Only the list can say no: the index may predate an edit in place or a replacement of the
  // same length or longer, which no count of entries shows.
  const bool listed = std::find(incdirs.begin(), incdirs.end(), dir) != incdirs.end();
  // A stale hit or a miss the list contradicts proves the index wrong; later hits need it
  // right again.
  if (listed || found != positions.end()) start_over(incdirs);
  return listed;
}

}  // namespace hdlix
