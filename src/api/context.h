#pragma once

#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/incdir_set.h"
#include "build/record_index.h"
#include "build/resolved_names.h"
#include "build/scan_memory.h"
#include "build/search_listings.h"
#include "build/search_watch.h"
#include "db/dependency_database.h"
#include "db/file_info.h"
#include "scanner/macro_table.h"
#include "scanner/scanner.h"

namespace hdlix {

// How a compiler's search differs from the library's, beyond the list it searches.
struct CompilerSearch {
  // Tried after the name itself, in each directory in turn, as extensions of it.
  std::vector<std::string> suffixes;
  // False: a directory named like the include is passed over, as a compiler that opens only
  // files does.
  bool directories_resolve = true;
  // True: an empty entry of incdirs stands for the current directory, where the candidate is
  // the name as written.
  bool empty_incdir_is_current = false;
};

// An include name exactly as written, mapped to the path it first resolved to.
using IncludeCache = std::unordered_map<std::string, std::string>;

// The storage that the files of a build are read into and scanned with: one text buffer and
// one scanner serve every file, whatever root it is reached from.
struct ScanStorage {
  std::string text;
  Scanner scanner;
  // Include-name lists of files whose names are all followed, kept for their capacity.
  std::vector<std::vector<std::string>> spare_names;
  // Filled only during a build, which empties it at both ends.
  ResolvedNames resolved_names;
  // Where the scanner puts a file's active code when the context has a code_reader.
  CodeSpans code_spans;
};

// Everything one caller's handle knows. Its operations are spread over the folders of the
// subsystems they serve: set-up and JSON here in api/, build and check in build/.
// Operations take a valid Context and non-null strings; the C functions check arguments.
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

  // Steps of a build and of a check, public so that tests can drive them one at a time. A
  // build itself runs only scan_file and add_incdir_if_absent. resolve_include and read_source
  // are for tests: one include's search as scan_file makes it, and a plain read of one file
  // with the build's message. check_file is the up-to-date rule looked up by path, also for
  // tests: check_up_to_date runs the same rule over check_index.
  FileInfo scan_file(const std::string& path);
  std::string resolve_include(const std::string& name);
  std::string read_source(const std::string& path);
  void add_incdir_if_absent(std::string_view dir);
  // True when the file at path and everything recorded below it is unchanged; marks what it
  // has checked as visited.
  bool check_file(const std::string& path, double reference_time);

  std::vector<std::string> incdirs;
  std::vector<std::string> root_files;
  DependencyDatabase db;
  std::string json;
  std::string error;
  IncludeCache include_cache;
  // Speeds up add_incdir_if_absent's membership test; incdirs alone decides the answer.
  IncdirSet incdir_set;
  // Set by a caller that wants to learn what decided each include search; the nine functions
  // never set it, so their builds record nothing.
  SearchWatch* search_watch = nullptr;
  // Set only by the layer above the library, never through the nine functions; empty and
  // false, they leave every build exactly as the library's rules make it.
  // Defined in every file before its first byte: the one way a macro reaches a file from
  // outside it, as a compiler's -D does.
  MacroTable predefined_macros;
  // Every file's includes are collected from every branch of its conditionals.
  bool all_branches = false;
  // The language's rules where they go beyond the library's (see LanguageRules).
  LanguageRules language_rules;
  // An include name that starts with "/" is opened as written, never joined to a directory.
  bool absolute_names_as_written = false;
  // A file too large to hold in memory fails the build with a message that names its size and
  // why, instead of leaving the allocation failure to the caller.
  bool name_oversized_files = false;
  // A compiler's own search, in place of the library's: false keeps the directories of the
  // roots and of the headers found out of the search, which then is exactly incdirs.
  bool grow_incdirs = true;
  // Present: incdirs is searched as a compiler searches, without the directory listings.
  std::optional<CompilerSearch> compiler_search;
  // Called with every file right after its scan, its text and where its active code lies,
  // for the layer that reads code as well as directives (design units). Empty, no span is
  // recorded and the scan is the library's alone.
  std::function<void(const std::string& path, std::string_view text, const CodeSpans& spans)>
      code_reader;
  // Given each file's names from an earlier build instead of a read and scan where it knows
  // them, and told those of every file read; the nine functions never set it.
  ScanMemory* scan_memory = nullptr;
  // The include directories' entries, read during one build to skip candidates that cannot
  // exist; empty and unused outside a build.
  SearchListings search_listings;
  // The records of db as a graph, built by check_up_to_date for its own walk and dropped
  // before it returns; check_file looks records up in db and never uses it.
  RecordIndex check_index;
  // Kept from root to root during a build and emptied when it ends, so that the largest file
  // read is not held afterwards.
  ScanStorage scan_storage;
};

}  // namespace hdlix
