#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "db/file_info.h"

namespace hdlix {

// The records a build made or a load read: one per file, keyed by its exact path bytes, and
// the roots' records in order. A passive store: it reads no files and checks nothing.
class DependencyDatabase {
 public:
  // Empties the root list first, then the map.
  void clear();
  // The record stored under exactly this path, or null; never inserts. The pointer is valid
  // until the next insertion or clear.
  FileInfo* find(const std::string& path);
  const FileInfo* find(const std::string& path) const;
  // The record stored under path, after inserting a default one when absent.
  FileInfo& get_or_insert(const std::string& path);
  // As above, taking the key over instead of copying it when it is inserted.
  FileInfo& get_or_insert(std::string&& path);
  void add_root(FileInfo record);

  // Copies, not references: marking a file_info record never changes a root record.
  std::vector<FileInfo> root_files;
  std::unordered_map<std::string, FileInfo> file_info;
};

}  // namespace hdlix
