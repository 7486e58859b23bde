#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build/scan_memory.h"
#include "build/search_watch.h"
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

// Called with every file right after its scan: its path, its text and where its active code
// lies.
using CodeReader =
    std::function<void(const std::string& path, std::string_view text, const CodeSpans& spans)>;

// What the layer above the library asks of a build beyond the library's rules. The nine
// functions never set any of it, and the defaults leave every build and check exactly as the
// library's rules make them.
struct BuildOptions {
  // Told what decided each include search; null records nothing.
  SearchWatch* search_watch = nullptr;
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
  // Present: incdirs is searched as a compiler searches it.
  std::optional<CompilerSearch> compiler_search;
  // For the layer that reads code as well as directives (design units). Empty, no span is
  // recorded and the scan is the library's alone.
  CodeReader code_reader;
  // Given each file's names from an earlier build instead of a read and scan where it knows
  // them, and told those of every file read.
  ScanMemory* scan_memory = nullptr;
  // A build lists the include directories to skip candidates that cannot exist; off only in
  // tests that hold a build against one that stats every candidate.
  bool list_search_directories = true;
};

// How many of macros have an include in their body. Out of line, as only the layer above
// asks it.
[[gnu::noinline]] inline std::uint32_t including_macros_of(const MacroTable& macros) {
  std::uint32_t count = 0;
  macros.for_each([&count](std::string_view, std::string_view body) {
    if (body.find("`include") != std::string_view::npos) ++count;
  });
  return count;
}

// Readies scanner for the next file as a build under options scans it. The macros are
// emptied, so the previous file's are gone; the file's table stands over the predefined one
// rather than copying it, so a build with many -D pays for them once, not once a file. Every
// scan whose names must equal a build's (the update that reads only edited files, say) goes
// through here, so that none of them can drift from the build's own.
inline void prepare_scanner(Scanner& scanner, const BuildOptions& options) {
  scanner.macros.clear();
  if (!options.predefined_macros.empty()) scanner.macros.stand_over(&options.predefined_macros);
  scanner.all_branches = options.all_branches;
  scanner.language = options.language_rules;
  scanner.including_macros = options.language_rules.includes_in_macros
                                 ? including_macros_of(options.predefined_macros)
                                 : 0;
}

}  // namespace hdlix
