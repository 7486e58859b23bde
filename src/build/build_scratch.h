#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build/resolved_names.h"
#include "build/search_listings.h"
#include "scanner/scanner.h"

namespace hdlix {

// What one build works in, owned by the call and gone when it returns, so that nothing of a
// build (its largest text, its listings, its last file's macros) outlives it. One text buffer
// and one scanner serve every file, whatever root it is reached from. A scan_file called on
// its own gets one of its own, with no listings and no names met.
struct BuildScratch {
  std::string text;
  Scanner scanner;
  // Include-name lists of files whose names are all followed, kept for their capacity.
  std::vector<std::vector<std::string>> spare_names;
  // The names met in this build and where they resolved; used only within a build.
  ResolvedNames resolved_names;
  // The hashes of the include names of the files being followed, a stack alongside theirs:
  // each file's are taken when its scan is done, so that the lookups of its names can be
  // asked of memory together.
  std::vector<std::uint64_t> name_hashes;
  // Where the scanner puts a file's active code when the options have a code_reader.
  CodeSpans code_spans;
  // The include directories' entries, read during the build to skip candidates that cannot
  // exist; active only within a build.
  SearchListings listings;
};

}  // namespace hdlix
