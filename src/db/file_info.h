#pragma once

#include <string>
#include <vector>

namespace hdlix {

// One file's record: the path it was reached by, its modification time and what it includes.
struct FileInfo {
  std::string name;
  // Seconds since the epoch with nanoseconds as the fraction; 0 when stat failed.
  double timestamp = 0.0;
  // Transient mark of the up-to-date walk; never written to JSON.
  bool visited = false;
  std::vector<std::string> includes;

  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

}  // namespace hdlix
