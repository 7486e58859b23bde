#include "build/search_watch.h"

namespace hdlix {

void SearchWatch::add_directory(std::string dir) {
  if (known_directories.insert(dir).second) directories.push_back(std::move(dir));
}

void SearchWatch::add_unresolved(const std::string& includer, const std::string& name) {
  // A 0 byte cannot end a path the system reads, so it keeps the two parts of the key apart.
  std::string key = includer;
  key.push_back('\0');
  key.append(name);
  if (known_unresolved.insert(std::move(key)).second) unresolved.emplace_back(includer, name);
}

void SearchWatch::add_link(const std::string& candidate) {
  if (known_links.insert(candidate).second) links.push_back(candidate);
}

std::size_t& SearchWatch::directories_asked(std::string_view folder) {
  return asked_by_folder.try_emplace(std::string(folder), 0).first->second;
}

}  // namespace hdlix
