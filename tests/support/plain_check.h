#pragma once

#include <string>

#include "db/dependency_database.h"

namespace hdlix::testing {

// A reference for the up-to-date rule of one file, sharing no code with the check: it looks
// each record up by path and stats it when the walk reaches it, recursing in the order of the
// includes. The tests of one file, in order: a record must exist; one already marked visited
// counts as unchanged (checked earlier, or further up this walk); otherwise it is marked, and
// it is unchanged only when its stat succeeds, its time is not 0 and not later than
// reference_time, and everything it includes is unchanged. The first change ends the walk.
bool plain_check_file(DependencyDatabase& db, const std::string& path, double reference_time);

}  // namespace hdlix::testing
