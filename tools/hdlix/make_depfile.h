#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/dependency_database.h"

namespace hdlix::cli {

// Writes "target: prerequisites" so that GNU Make and Ninja read back the same paths.
//
// Escapes: a space becomes "\ " (with the backslashes right before it doubled), '#' becomes
// "\#", ':' becomes "\:" and '$' becomes "$$". Some paths cannot be written so that both
// tools agree, and are refused rather than written so that one of them reads another file:
// control bytes (tab, line breaks) and DEL, any of " & ' * ; < > ? [ ] ^ ` | % =, a leading
// '~', a backslash before '#', '$' or ':' or at the end, and a ':' at the end.

// Appends the bytes of path as a depfile writes them; false, with the reason, when it cannot.
bool escape_for_depfile(std::string_view path, std::string& out, std::string& error);

// The rule for target over every file reachable from the roots, in include order, then every
// file list read (lists, at any depth, each once): a nested list is an input the build tool
// is told of nowhere else. With empty_rules, each file that is not a root also gets a rule
// with neither prerequisites nor recipe, so that Make does not stop when that header, or
// list, has been deleted.
bool write_make_depfile(const DependencyDatabase& db, const std::string& target, bool empty_rules,
                        std::string& out, std::string& error,
                        const std::vector<std::string>& lists = {});

}  // namespace hdlix::cli
