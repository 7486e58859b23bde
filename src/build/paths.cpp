#include "build/paths.h"

namespace hdlix {

std::string_view directory_of(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return ".";
  return path.substr(0, separator);
}

}  // namespace hdlix
