#pragma once

#include <string>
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

  void add_directory(std::string dir);
  void add_unresolved(const std::string& includer, const std::string& name);

 private:
  std::unordered_set<std::string> known_directories;
  std::unordered_set<std::string> known_unresolved;
};

}  // namespace hdlix
