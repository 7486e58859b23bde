#pragma once

#include <string>
#include <vector>

namespace hdlix {

// Placeholder until the scanner lands: the interface the file scan relies on.
class Scanner {
 public:
  void reset(std::string text, std::string path);
  void run();

  std::string text;
  std::string path;
  std::vector<std::string> includes;
};

}  // namespace hdlix
