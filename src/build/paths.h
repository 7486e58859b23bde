#pragma once

#include <string_view>

namespace hdlix {

// The directory part of path: everything before its last '/' or '\\', or "." when it has
// neither. A separator in first place gives the empty string. The result views into path
// (or into a literal), so it lives no longer than path.
std::string_view directory_of(std::string_view path);

}  // namespace hdlix
