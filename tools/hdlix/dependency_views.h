#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/dependency_database.h"

namespace hdlix::cli {

// Ways to show a built database to people and to other tools. Each walks the recorded include
// graph from the roots, in the order the records list their includes, and never touches the
// file system.

// Every path reachable from the roots, each once, in the order a depth-first walk meets them:
// the first root, what it includes, then the next root not yet met.
std::vector<std::string> files_in_include_order(const DependencyDatabase& db);

// Each path followed by terminator. False, naming the path, when a path holds the terminator.
bool write_list(const DependencyDatabase& db, char terminator, std::string& out,
                std::string& error);

// Names that resolved nowhere, {includer, name as written}.
using UnresolvedIncludes = std::vector<std::pair<std::string, std::string>>;

// Takes the text of a view piece by piece, in order; false stops the writing.
using TextSink = std::function<bool(std::string_view)>;

// An indented include tree for people. A file whose includes were shown before is marked
// "(see above)" instead of being expanded again, and an include of a file that is still being
// expanded further up is marked "(cycle)". A name that resolved nowhere is shown quoted and
// marked "(not found)" after the includer's found files. The text goes to sink as it is made;
// false when the sink refused a piece.
bool write_tree(const DependencyDatabase& db, const UnresolvedIncludes& unresolved,
                const TextSink& sink);
// The same tree as one string.
std::string write_tree(const DependencyDatabase& db, const UnresolvedIncludes& unresolved = {});

// A Graphviz digraph: one node per file, labelled with its path (roots drawn with a double
// border), one edge per distinct include.
std::string write_dot(const DependencyDatabase& db);

// A path as people should see it: control bytes and bytes that are not UTF-8 become \xNN.
std::string display_path(std::string_view path);

}  // namespace hdlix::cli
