#pragma once

// What the fuzz targets share: a check that stays on in release builds, and a form of a saved
// document that does not depend on the hash map's order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/json_writer.h"

namespace hdlix::fuzz {

// assert() is compiled out of the optimised fuzz builds; a broken property must still stop the
// run with a report and a crash file.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// The document as the writer writes it, but with the file_info entries sorted by key, so that
// two databases with the same records give the same text whatever order their maps iterate in.
inline std::string sorted_document(const DependencyDatabase& db) {
  const JsonWriter writer;
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(db.file_info.size());
  for (const auto& [key, record] : db.file_info) {
    std::string entry = "\"" + writer.escape_string(key) + "\": ";
    writer.write_file_info(entry, record);
    entries.emplace_back(key, std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  std::string text = "{\"root_files\": [";
  for (std::size_t i = 0; i < db.root_files.size(); ++i) {
    if (i != 0) text += ", ";
    writer.write_file_info(text, db.root_files[i]);
  }
  text += "], \"file_info\": {";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) text += ", ";
    text += entries[i].second;
  }
  text += "}}";
  return text;
}

}  // namespace hdlix::fuzz
