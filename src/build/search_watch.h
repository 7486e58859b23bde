#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace hdlix {

// What decided the include searches of one build, for a caller that keeps it beside the
// document: a directory that gains, loses or renames an entry can change a resolution
// without any recorded file changing. A Context builds without one unless it is handed one,
// and then records nothing.
//
// Complete only for a build on a Context whose include_cache is empty: a name found in the
// cache is not searched again.
struct SearchWatch {
  // Every directory whose entries were asked for a name, whether the name was found there,
  // in a later directory or nowhere: for a candidate path, the directory that holds its
  // last component. In the order first asked, each once.
  std::vector<std::string> directories;
  // Names that resolved nowhere, with the file that asked for them: {includer, name}, in the
  // order met, each pair once.
  std::vector<std::pair<std::string, std::string>> unresolved;
  // Candidates that were symbolic links stat could not follow, in the order first met, each
  // once. Their directory's time stays as it is when a target appears behind one, which then
  // makes the candidate found.
  std::vector<std::string> links;

  void add_directory(std::string dir);
  void add_unresolved(const std::string& includer, const std::string& name);
  void add_link(const std::string& candidate);

  // How many of the include directories, from the first, have already had their directory
  // for names of this folder (a name's bytes up to and including its last '/', empty for a
  // plain name) added: that directory is the include directory joined with the folder, so a
  // later name of the same folder asks no new one among them. Sound while the include
  // directories only grow at their end, as they do within a build.
  std::size_t& directories_asked(std::string_view folder);

 private:
  std::unordered_map<std::string, std::size_t> asked_by_folder;
  std::unordered_set<std::string> known_directories;
  std::unordered_set<std::string> known_unresolved;
  std::unordered_set<std::string> known_links;
};

}  // namespace hdlix
