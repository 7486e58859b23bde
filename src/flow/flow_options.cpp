#include "flow/flow_options.h"

#include "api/context.h"

namespace hdlix::flow {

void set_up_context(const FlowOptions& options, Context& context) {
  for (const std::string& dir : options.incdirs) context.add_incdir(dir);
  for (const std::string& root : options.roots) context.add_root_file(root);
  // In order, as a compiler reads its -D and -U: the last word on a name wins. A file starts
  // with each as if it began with `define NAME VALUE, and an empty body reads as "1" there.
  for (const MacroOption& macro : options.macros) {
    if (macro.undefine) {
      context.predefined_macros.erase(macro.name);
    } else {
      context.predefined_macros.insert(macro.name, macro.value.empty() ? "1" : macro.value);
    }
  }
  context.all_branches = options.all_branches;
}

bool units_wanted(const FlowOptions& options) { return options.units || !options.tops.empty(); }

}  // namespace hdlix::flow
