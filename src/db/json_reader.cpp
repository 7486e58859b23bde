#include "db/json_reader.h"

namespace hdlix {

// Placeholder until the reader lands.
bool load_json(DependencyDatabase& db, std::string_view text) {
  db.clear();
  return !text.empty() && text.front() == '{';
}

}  // namespace hdlix
