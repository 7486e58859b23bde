#pragma once

#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "flow/build_state.h"
#include "flow/flow_options.h"

namespace hdlix {
struct SearchWatch;
}  // namespace hdlix

namespace hdlix::flow {

// The directories whose entries decided a build's include searches, as the state keeps them
// and as the next call compares them with what the system shows.

// The directory's identity and time as the system shows it now, following symbolic links.
DirectoryState stat_directory(const std::string& path);

// As stat_directory, with the listing of its entries' names, own_names and temporary files
// of the command (is_own_temporary) left out.
DirectoryState list_directory(const std::string& path, const std::vector<std::string>& own_names);

// Whether name is one of the temporary files the command writes an output through:
// ".<start of the output's name>.hdlix-tmp.XXXXXX".
bool is_own_temporary(std::string_view name);
constexpr std::string_view own_temporary_infix = ".hdlix-tmp.";

// The state of a build that started at started, ran with options and was watched by watch.
// A watched directory that is one of listed (the directories of the outputs, listed before
// the build started) keeps that listing instead of its time. files_read are the files the
// build read, whose links lead it to watch the directories they pass through.
BuildState capture_build_state(const FlowOptions& options, const SearchWatch& watch,
                               timespec started, const std::vector<DirectoryState>& listed = {},
                               const std::vector<std::string>& own_names = {},
                               const std::vector<std::string>& files_read = {});

// Why a directory kept in state no longer stands for what the build saw, or empty. A change
// of its status alone (permissions, owner) goes into status_change instead, when that is still
// empty, so that a change of its entries elsewhere, which says more, is named first.
std::string directory_change(const DirectoryState& kept, const BuildState& state,
                             std::string& status_change);
// The same for a directory read in place from a state's text.
std::string directory_change(const KeptDirectory& kept, const BuildState& state,
                             std::string& status_change);

}  // namespace hdlix::flow
