// Context: the build driver over the root files, and the growth of the include-directory
// list as the build meets new directories.
#include <string>
#include <string_view>
#include <utility>

#include "api/context.h"
#include "build/build_scratch.h"
#include "build/paths.h"

namespace hdlix {

int Context::build() {
  db.clear();
  error.clear();
  BuildScratch scratch;
  scratch.listings.enabled = options.list_search_directories;
  scratch.listings.begin_build();
  for (const std::string& path : root_files) {
    // Before the scan, so that the root's own includes can be found beside it.
    if (options.grow_incdirs) add_incdir_if_absent(directory_of(path));
    FileInfo record = scan_file(path, scratch);
    // A failed open deep in the tree does not stop the root's scan; it fails the build only
    // once the whole root is done, naming the last file that failed.
    if (!error.empty()) return -1;
    db.add_root(std::move(record));
  }
  return 0;
}

void Context::add_incdir_if_absent(std::string_view dir) {
  if (!incdir_set.contains(incdirs, dir)) incdirs.emplace_back(dir);
}

}  // namespace hdlix
