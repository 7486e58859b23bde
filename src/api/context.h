#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/build_options.h"
#include "build/file_system.h"
#include "build/incdir_set.h"
#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix {

struct BuildScratch;

// An include name exactly as written, mapped to the path it first resolved to.
using IncludeCache = std::unordered_map<std::string, std::string>;

// Everything one caller's handle knows. Its operations are spread over the folders of the
// subsystems they serve: set-up and JSON here in api/, build and check in build/.
// Operations take a valid Context and non-null strings; the C functions check arguments.
// It holds the handle's state and the options that the layer above fills; what a build or a
// check needs only while it runs lives in that call.
class Context {
 public:
  int add_incdir(std::string_view dir);
  int add_root_file(std::string_view path);
  // Rebuilds db from root_files; 0, or -1 with the message of a file that failed to open.
  int build();
  // Rewrites json from db on every call and returns it.
  const std::string& get_json();
  // Reads a saved document into db; 0, or -1 with "Failed to parse JSON".
  int load_json(std::string_view text);
  // 1 when db still describes root_files and nothing recorded is newer than reference_time.
  int check_up_to_date(double reference_time);

  // The steps a build runs, public so that tests and the layer above can run one at a time.
  // scan_file records one file and everything below it, as a build does but without the
  // build's listings, which never change an answer. resolve_include is the build's own
  // search of one name, likewise.
  FileInfo scan_file(const std::string& path);
  std::string resolve_include(const std::string& name);
  // Reads the file at path into text, given what its stat told (empty when it failed): the
  // read of every file a build scans. False, with the message set, when it cannot be read.
  bool read_source(const std::string& path, const std::optional<FileStatus>& status,
                   std::string& text);
  void add_incdir_if_absent(std::string_view dir);

  std::vector<std::string> incdirs;
  std::vector<std::string> root_files;
  DependencyDatabase db;
  std::string json;
  std::string error;
  IncludeCache include_cache;
  // Speeds up add_incdir_if_absent's membership test; incdirs alone decides the answer.
  IncdirSet incdir_set;
  // Set only by the layer above the library, never through the nine functions.
  BuildOptions options;

 private:
  FileInfo scan_file(const std::string& path, BuildScratch& scratch);
};

}  // namespace hdlix
