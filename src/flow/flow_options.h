#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hdlix {
class Context;
class DependencyDatabase;
}  // namespace hdlix

namespace hdlix::flow {

// What the command line and the bindings add above the library's nine functions: file lists,
// predefined macros, all-branches, the kept build state and the sound up-to-date decision.
// Nothing in api/ or build/ includes this folder, so the library cannot reach it.

// One -D, +define+ or -U, kept in the order given: a later entry for a name wins.
struct MacroOption {
  std::string name = {};
  std::string value = {};  // the text after '=', empty when none was given
  bool undefine = false;

  friend bool operator==(const MacroOption&, const MacroOption&) = default;
};

// Whose reading of the sources a build follows beyond the language's own rules: none, or the
// named compiler's predefined macros and include search.
enum class Compiler { None, Verilator, Icarus };

// Where one root was named: the list (1 + its index in FlowOptions::lists; 0 for a root not
// named in a list) and the line.
struct RootOrigin {
  std::uint32_t list = 0;
  std::int32_t line = 0;
};

// Where each root was named, in the order of the roots (or fewer entries, none at all when
// nobody recorded them). It only makes a message say where a missing root came from: no part
// of what a build reads, so any two compare equal and a kept document's options still match.
struct RootOrigins {
  std::vector<RootOrigin> of = {};

  friend bool operator==(const RootOrigins&, const RootOrigins&) { return true; }
};

// Everything a command line or a file list says about what a build reads. Two builds read
// the same only when their options are equal: a kept document compares them whole.
struct FlowOptions {
  std::vector<std::string> roots = {};
  std::vector<std::string> incdirs = {};
  std::vector<MacroOption> macros = {};
  // Library search (-y, -v, +libext+): kept so that a change rebuilds, not followed yet.
  std::vector<std::string> library_dirs = {};
  std::vector<std::string> library_files = {};
  std::vector<std::string> library_extensions = {};
  bool all_branches = false;
  Compiler compiler = Compiler::None;
  // The -f and -F lists read, in the order they were opened, as paths to them: inputs of a
  // build like its sources, so that a build tool can watch them.
  std::vector<std::string> lists = {};
  RootOrigins root_origins = {};
  // Design units: read what each file declares and uses, follow library search, and keep
  // only what the named top units need. Off, and no top given, a build reads includes only.
  bool units = false;
  std::vector<std::string> tops = {};

  friend bool operator==(const FlowOptions&, const FlowOptions&) = default;
};

// Gives a fresh context the include directories, the roots, each in order, the macros that
// stand before every file's first byte and the all-branches setting; the language's rules
// where they go beyond the library's; and the search and macros of the compiler named.
void set_up_context(const FlowOptions& options, Context& context);

// For a build that failed: when a root named in a file list names no file, replaces error
// with "LIST:LINE: source file 'ROOT' not found" for the first such root, and is true. Only a
// failed build pays for the stats: a build that succeeds opened every root already.
bool name_missing_list_root(const FlowOptions& options, std::string& error);
// For a build that succeeded: when a root is a directory, which the build read as an empty
// file and the compilers refuse, sets error to "[LIST:LINE: ]source file 'ROOT' is a
// directory" for the first such root, and is true. Only the roots among suspects (the files
// the build read as empty, or whose stat showed no regular file) are stat'ed again.
bool name_directory_root(const FlowOptions& options, const std::vector<std::string>& suspects,
                         std::string& error);
// Whether a build with options reads design units: asked for, or a top named.
bool units_wanted(const FlowOptions& options);

}  // namespace hdlix::flow
