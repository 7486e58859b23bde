#include "flow/compiler_rules.h"

#include <algorithm>
#include <string>

#include "api/context.h"

namespace hdlix::flow {
namespace {

using namespace std::string_view_literals;

// Verilator 5.006: the macros of `verilator -E --dump-defines` on an empty file. Its search
// (the paths listed with "Looked in" when an include is missing): -I/+incdir+ and -y
// directories in the order given, each once; then the name as written; then its output
// directory obj_dir; in each directory the name, then the name with .v and with .sv. A
// directory with the header's name is passed over.
//
// Icarus 11: __ICARUS__ and its built-in __FILE__ and __LINE__ (each passes `ifdef); the
// current directory as "./name" before the -I directories; -y is not searched for includes;
// a directory with the header's name is taken, and read as empty.
const std::vector<CompilerRules>& table() {
  static const std::vector<CompilerRules> rows = {
      CompilerRules{.compiler = Compiler::Verilator,
                    .name = "verilator"sv,
                    .predefined = {{"SV_COV_ASSERTION"sv, "20"sv},
                                   {"SV_COV_CHECK"sv, "3"sv},
                                   {"SV_COV_ERROR"sv, "-1"sv},
                                   {"SV_COV_FSM_STATE"sv, "21"sv},
                                   {"SV_COV_HIER"sv, "11"sv},
                                   {"SV_COV_MODULE"sv, "10"sv},
                                   {"SV_COV_NOCOV"sv, "0"sv},
                                   {"SV_COV_OK"sv, "1"sv},
                                   {"SV_COV_OVERFLOW"sv, "-2"sv},
                                   {"SV_COV_PARTIAL"sv, "2"sv},
                                   {"SV_COV_RESET"sv, "2"sv},
                                   {"SV_COV_START"sv, "0"sv},
                                   {"SV_COV_STATEMENT"sv, "22"sv},
                                   {"SV_COV_STOP"sv, "1"sv},
                                   {"SV_COV_TOGGLE"sv, "23"sv},
                                   {"SYSTEMVERILOG"sv, "1"sv},
                                   {"VERILATOR"sv, "1"sv},
                                   {"coverage_block_off"sv, "/*verilator coverage_block_off*/"sv},
                                   {"verilator"sv, "1"sv},
                                   {"verilator3"sv, "1"sv}},
                    .current_directory_first = false,
                    .current_directory_bare = true,
                    .library_dirs_searched = true,
                    .last_directories = {"obj_dir"sv},
                    .suffixes = {".v"sv, ".sv"sv},
                    .directories_resolve = false},
      CompilerRules{
          .compiler = Compiler::Icarus,
          .name = "icarus"sv,
          .predefined = {{"__ICARUS__"sv, "1"sv}, {"__FILE__"sv, "1"sv}, {"__LINE__"sv, "1"sv}},
          .current_directory_first = true,
          .current_directory_bare = false,
          .library_dirs_searched = false,
          .last_directories = {},
          .suffixes = {},
          .directories_resolve = true},
  };
  return rows;
}

void append_once(std::vector<std::string>& dirs, std::string_view dir) {
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.emplace_back(dir);
}

}  // namespace

const CompilerRules* rules_of(Compiler compiler) {
  for (const CompilerRules& rules : table()) {
    if (rules.compiler == compiler) return &rules;
  }
  return nullptr;
}

std::optional<Compiler> compiler_named(std::string_view name) {
  for (const CompilerRules& rules : table()) {
    if (rules.name == name) return rules.compiler;
  }
  return std::nullopt;
}

std::string_view compiler_name(Compiler compiler) {
  const CompilerRules* rules = rules_of(compiler);
  return rules == nullptr ? "none"sv : rules->name;
}

std::string compiler_choices() {
  std::string out;
  const std::vector<CompilerRules>& rows = table();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out += i + 1 == rows.size() ? " or " : ", ";
    out += rows[i].name;
  }
  return out;
}

void set_up_compiler_search(const FlowOptions& options, Context& context) {
  const CompilerRules* rules = rules_of(options.compiler);
  if (rules == nullptr) return;
  // The empty entry is the current directory when it is bare; "." gives "./name".
  const std::string_view current = rules->current_directory_bare ? ""sv : "."sv;
  std::vector<std::string> dirs;
  if (rules->current_directory_first) append_once(dirs, current);
  for (const std::string& dir : options.incdirs) append_once(dirs, dir);
  if (rules->library_dirs_searched) {
    for (const std::string& dir : options.library_dirs) append_once(dirs, dir);
  }
  if (!rules->current_directory_first) append_once(dirs, current);
  for (const std::string_view dir : rules->last_directories) append_once(dirs, dir);
  // Set directly: the nine functions' add_incdir keeps duplicates, which a compiler drops.
  context.incdirs = std::move(dirs);
  context.options.grow_incdirs = false;
  CompilerSearch& search = context.options.compiler_search.emplace();
  search.empty_incdir_is_current = rules->current_directory_bare;
  search.directories_resolve = rules->directories_resolve;
  search.suffixes.assign(rules->suffixes.begin(), rules->suffixes.end());
  for (const auto& [name, value] : rules->predefined) {
    context.options.predefined_macros.insert(name, std::string(value));
  }
}

}  // namespace hdlix::flow
