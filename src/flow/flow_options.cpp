#include "flow/flow_options.h"

#include "api/context.h"

namespace hdlix::flow {

void set_up_context(const FlowOptions& options, Context& context) {
  for (const std::string& dir : options.incdirs) context.add_incdir(dir);
  for (const std::string& root : options.roots) context.add_root_file(root);
}

}  // namespace hdlix::flow
