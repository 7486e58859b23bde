#pragma once

#include <string>
#include <string_view>

#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix {

// Writes a DependencyDatabase as one line of JSON. Keeps nothing between calls, formats
// numbers without the C locale, and passes bytes from 0x80 up through untouched.
class JsonWriter {
 public:
  std::string write_document(const DependencyDatabase& db) const;
  void write_file_info(std::string& out, const FileInfo& info) const;
  std::string escape_string(std::string_view bytes) const;
};

}  // namespace hdlix
