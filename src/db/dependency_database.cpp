/*
 * Keeps records in a hash map by path and roots in a separate list; only clearing touches both.
 */
#include "db/dependency_database.h"

#include <utility>

namespace hdlix {

void DependencyDatabase::clear() {
  root_files.clear();
  file_info.clear();
}

FileInfo* DependencyDatabase::find(const std::string& path) {
  auto it = file_info.find(path);
  return it == file_info.end() ? nullptr : &it->second;
}

const FileInfo* DependencyDatabase::find(const std::string& path) const {
  auto it = file_info.find(path);
  return it == file_info.end() ? nullptr : &it->second;
}

FileInfo& DependencyDatabase::get_or_insert(const std::string& path) {
  return file_info.try_emplace(path).first->second;
}

FileInfo& DependencyDatabase::get_or_insert(std::string&& path) {
  // When the key is already present, try_emplace leaves path unmoved and the stored record as it
  // was.
  return file_info.try_emplace(std::move(path)).first->second;
}

// Duplicates are kept: adding the same record twice gives two roots.
void DependencyDatabase::add_root(FileInfo record) { root_files.push_back(std::move(record)); }

}  // namespace hdlix
