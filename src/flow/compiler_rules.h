#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/flow_options.h"

namespace hdlix {
class Context;
}

namespace hdlix::flow {

// What one compiler reads beyond the language's rules, each choice found by running that
// compiler on small trees (its predefined macros, and where and in what order it looks for an
// include). A row per compiler: another compiler is another row.
struct CompilerRules {
  Compiler compiler = Compiler::None;
  // As --compiler takes it.
  std::string_view name;
  // Defined before every file's first byte, ahead of -D and -U, which can override them.
  std::vector<std::pair<std::string_view, std::string_view>> predefined;
  // The current directory searched before the include directories rather than after them.
  bool current_directory_first = false;
  // The current directory's candidate is the name as written rather than "./" and the name.
  bool current_directory_bare = false;
  // The library directories (-y) searched for includes, behind the include directories.
  bool library_dirs_searched = false;
  // Searched after everything else.
  std::vector<std::string_view> last_directories;
  // Tried in each directory after the name itself.
  std::vector<std::string_view> suffixes;
  // A directory named like the include counts as found (and is read as an empty file).
  bool directories_resolve = true;
};

// The rules of compiler, or null for Compiler::None.
const CompilerRules* rules_of(Compiler compiler);
// The compiler --compiler name names, or none when no row has that name.
std::optional<Compiler> compiler_named(std::string_view name);
// The name of a compiler as --compiler takes it; "none" for Compiler::None.
std::string_view compiler_name(Compiler compiler);
// "verilator or icarus": the names --compiler takes, for messages and help.
std::string compiler_choices();

// Gives a fresh context the include search of options' compiler: the include directories in
// that compiler's order, and the library's growth of the search turned off, as no compiler
// searches the directory of the including file. Does nothing for Compiler::None.
void set_up_compiler_search(const FlowOptions& options, Context& context);

}  // namespace hdlix::flow
