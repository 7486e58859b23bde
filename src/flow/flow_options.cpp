#include "flow/flow_options.h"

#include <algorithm>

#include "api/context.h"
#include "build/file_system.h"
#include "db/dependency_database.h"
#include "flow/compiler_rules.h"
#include "flow/input_reader.h"

namespace hdlix::flow {

void set_up_context(const FlowOptions& options, Context& context) {
  for (const std::string& dir : options.incdirs) context.add_incdir(dir);
  for (const std::string& root : options.roots) context.add_root_file(root);
  // The compiler's own macros come first, so that -D and -U given for the build win.
  set_up_compiler_search(options, context);
  // In order, as a compiler reads its -D and -U: the last word on a name wins. A file starts
  // with each as if it began with `define NAME VALUE, and an empty body reads as "1" there.
  for (const MacroOption& macro : options.macros) {
    if (macro.undefine) {
      context.options.predefined_macros.erase(macro.name);
    } else {
      context.options.predefined_macros.insert(macro.name, macro.value.empty() ? "1" : macro.value);
    }
  }
  context.options.all_branches = options.all_branches;
  // The language's rules, whatever the compiler: both compilers read files so.
  context.options.language_rules = LanguageRules{.conditional_line_continues = true,
                                                 .includes_in_macros = true,
                                                 .include_name_on_later_line = true};
  context.options.absolute_names_as_written = true;
  context.options.name_oversized_files = true;
}

bool name_missing_list_root(const FlowOptions& options, std::string& error) {
  const std::vector<RootOrigin>& origins = options.root_origins.of;
  for (std::size_t i = 0; i < options.roots.size() && i < origins.size(); ++i) {
    const RootOrigin& origin = origins[i];
    if (origin.list == 0 || origin.list > options.lists.size() || path_exists(options.roots[i])) {
      continue;
    }
    error = options.lists[origin.list - 1] + ":" + std::to_string(origin.line) + ": source file '" +
            options.roots[i] + "' not found";
    return true;
  }
  return false;
}

bool name_directory_root(const FlowOptions& options, const std::vector<std::string>& suspects,
                         std::string& error) {
  if (suspects.empty()) return false;
  const std::vector<RootOrigin>& origins = options.root_origins.of;
  for (std::size_t i = 0; i < options.roots.size(); ++i) {
    const std::string& root = options.roots[i];
    // A device read as empty is the user's to give; only a directory is refused.
    if (std::find(suspects.begin(), suspects.end(), root) == suspects.end() ||
        !is_directory(root)) {
      continue;
    }
    error.clear();
    if (i < origins.size() && origins[i].list != 0 && origins[i].list <= options.lists.size()) {
      error = options.lists[origins[i].list - 1] + ":" + std::to_string(origins[i].line) + ": ";
    }
    error += "source file '" + root + "' is a directory";
    return true;
  }
  return false;
}

bool units_wanted(const FlowOptions& options) { return options.units || !options.tops.empty(); }

}  // namespace hdlix::flow
