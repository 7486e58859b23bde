// Context: the build driver over the root files. Placeholder until the build lands.
#include "api/context.h"

namespace hdlix {

int Context::build() {
  db.clear();
  error.clear();
  return 0;
}

FileInfo Context::scan_file(const std::string& path) { return FileInfo{path, 0.0, false, {}}; }
std::string Context::resolve_include(const std::string&) { return {}; }
std::string Context::read_source(const std::string&) { return {}; }
void Context::add_incdir_if_absent(std::string_view) {}
int Context::check_up_to_date(double) { return root_files.size() == db.root_files.size() ? 1 : 0; }

}  // namespace hdlix
