#include "support/plain_check.h"

#include <optional>

#include "build/file_system.h"

namespace hdlix::testing {

bool plain_check_file(DependencyDatabase& db, const std::string& path, double reference_time) {
  FileInfo* record = db.find(path);
  if (record == nullptr) return false;
  if (record->visited) return true;
  record->visited = true;
  const std::optional<double> mtime = file_mtime(path);
  if (!mtime || *mtime == 0.0 || *mtime > reference_time) return false;
  // Copied: the recursion may not insert records, but the list is read while it runs.
  const std::vector<std::string> includes = record->includes;
  for (const std::string& include : includes) {
    if (!plain_check_file(db, include, reference_time)) return false;
  }
  return true;
}

}  // namespace hdlix::testing
