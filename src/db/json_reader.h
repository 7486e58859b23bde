#pragma once

#include <string_view>

#include "db/dependency_database.h"

namespace hdlix {

// Clears db and reads a saved document into it. False only when the text does not begin
// (after blanks) with '{'.
bool load_json(DependencyDatabase& db, std::string_view text);

}  // namespace hdlix
