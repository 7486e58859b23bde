#include "build/record_index.h"

#include <cstddef>

namespace hdlix {

void RecordIndex::build(Records& map) {
  records = &map;
  const std::size_t count = map.size();
  first_include.clear();
  first_include.reserve(count + 1);
  flags.assign(count, 0);
  targets.clear();

  // The records lie in number order in a few arrays, so a pass by number reads them in the
  // order memory holds them. Each record's includes are hashed together and their slots asked
  // for before the first lookup, so that their waits for memory overlap.
  std::size_t include_count = 0;
  for (Node node = 0; node < count; ++node) {
    FileInfo& record = map.at_number(node).second;
    if (node + 1 < count) __builtin_prefetch(&map.at_number(node + 1).second);
    record.visited = false;
    first_include.push_back(include_count);
    include_count += record.includes.size();
  }
  first_include.push_back(include_count);

  targets.resize(include_count);
  Node* target = targets.data();
  for (Node node = 0; node < count; ++node) {
    const std::vector<std::string>& includes = map.at_number(node).second.includes;
    if (node + 1 < count) __builtin_prefetch(map.at_number(node + 1).second.includes.data());
    codes.clear();
    for (const std::string& include : includes) {
      const std::size_t code = RecordMap::code_of(include);
      map.prefetch(code);
      codes.push_back(code);
    }
    for (std::size_t i = 0; i < includes.size(); ++i) {
      *target++ = map.number_of(includes[i], codes[i]);
    }
  }
}

}  // namespace hdlix
