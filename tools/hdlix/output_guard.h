#pragma once

#include <string>
#include <string_view>

#include "db/dependency_database.h"
#include "flow/flow_options.h"

namespace hdlix::cli {

// The one rule for every file the command line writes (a document, a depfile, a list, a tree
// or a graph): it never replaces
//   - a file that the same call reads: a root, a file the build recorded, or a file list at
//     any depth, by identity, so that another spelling or a link is caught too;
//   - an existing file whose extension is a source's or a list's (.v .sv .vh .svh .f and the
//     like), unless its content shows that this tool wrote it: a dependency document, a
//     depfile, a compiler's file list that starts with own_file_list_header, or a list of
//     paths that all name existing files.
// An empty name is refused as well: it comes from an unset variable, after which an option
// takes the next word for its file. "-" (standard output) is always allowed, and so is a
// name that exists as no file yet. db may be null before a build; then only the roots and
// lists are known as read. True, with error set to one line naming the file and why, when
// output must not be written.
bool refuse_output(const std::string& output, const flow::FlowOptions& inputs,
                   const DependencyDatabase* db, std::string& error);

// The first line of every file list for a compiler that this tool writes (`order --format
// filelist`): a comment to both compilers, and what tells the list apart from a person's, so
// that the next run may replace it.
constexpr std::string_view own_file_list_header =
    "// Written by hdlix order: the sources in compile order\n";

}  // namespace hdlix::cli
