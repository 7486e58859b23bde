// Context: set-up of the lists, the JSON text and the load of a saved document.
#include "api/context.h"

#include <utility>

#include "db/json_reader.h"
#include "db/json_writer.h"

namespace hdlix {

int Context::add_incdir(std::string_view dir) {
  incdirs.emplace_back(dir);
  return 0;
}

int Context::add_root_file(std::string_view path) {
  root_files.emplace_back(path);
  return 0;
}

const std::string& Context::get_json() {
  std::string fresh = JsonWriter{}.write_document(db);
  // The old text goes only after the new one exists, so a failed write keeps the old one.
  json.swap(fresh);
  return json;
}

int Context::load_json(std::string_view text) {
  db.clear();
  if (!hdlix::load_json(db, text)) {
    error = "Failed to parse JSON";
    return -1;
  }
  return 0;
}

}  // namespace hdlix
