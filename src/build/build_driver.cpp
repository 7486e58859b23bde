// Context: the build driver over the root files, and the growth of the include-directory
// list as the build meets new directories.
#include <string>
#include <string_view>
#include <utility>

#include "api/context.h"
#include "build/paths.h"

namespace hdlix {
namespace {

// Ends the listings' build on every way out, an exception included.
struct ListingsOfOneBuild {
  explicit ListingsOfOneBuild(SearchListings& of_context) : listings(of_context) {
    listings.begin_build();
  }
  ~ListingsOfOneBuild() { listings.end_build(); }
  ListingsOfOneBuild(const ListingsOfOneBuild&) = delete;
  ListingsOfOneBuild& operator=(const ListingsOfOneBuild&) = delete;

  SearchListings& listings;
};

// Gives back the storage of the build's reads on every way out.
struct StorageOfOneBuild {
  explicit StorageOfOneBuild(ScanStorage& of_context) : storage(of_context) {
    // What it knows stands for records of this build's database only.
    storage.resolved_names.clear();
  }
  ~StorageOfOneBuild() {
    // Moved out, not assigned over: a string assigned an empty one keeps its own buffer.
    const ScanStorage spent = std::move(storage);
    storage = ScanStorage{};
  }
  StorageOfOneBuild(const StorageOfOneBuild&) = delete;
  StorageOfOneBuild& operator=(const StorageOfOneBuild&) = delete;

  ScanStorage& storage;
};

}  // namespace

int Context::build() {
  db.clear();
  error.clear();
  const ListingsOfOneBuild listings(search_listings);
  const StorageOfOneBuild storage(scan_storage);
  for (const std::string& path : root_files) {
    // Before the scan, so that the root's own includes can be found beside it.
    if (grow_incdirs) add_incdir_if_absent(directory_of(path));
    FileInfo record = scan_file(path);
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
