// Any bytes, loaded as a saved document. Whatever loads must come out again unchanged: writing
// the database, loading that text and writing again gives the same document, up to the order
// of the file_info entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/dependency_database.h"
#include "db/json_reader.h"
#include "db/json_writer.h"
#include "fuzz_support.h"

namespace {

using hdlix::fuzz::require;

bool is_json_whitespace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool no_record_visited(const hdlix::DependencyDatabase& db) {
  for (const auto& record : db.root_files) {
    if (record.visited) return false;
  }
  for (const auto& [key, record] : db.file_info) {
    if (record.visited) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  hdlix::DependencyDatabase db;
  // A database that already holds records, as a context's does before a load.
  db.get_or_insert("stale.v").includes.emplace_back("stale.vh");
  db.add_root(db.file_info.at("stale.v"));
  const bool loaded = hdlix::load_json(db, text);

  std::size_t first = 0;
  while (first < text.size() && is_json_whitespace(text[first])) ++first;
  if (first == text.size() || text[first] != '{') {
    require(!loaded, "a text that does not open with '{' is rejected");
  }
  if (!loaded) {
    require(db.root_files.empty() && db.file_info.empty(), "a rejected text leaves no records");
    return 0;
  }
  require(no_record_visited(db), "no record read is marked visited");

  const std::string written = hdlix::JsonWriter{}.write_document(db);
  require(written.find('\0') == std::string::npos, "a written document holds no NUL byte");
  require(written.find('\n') == std::string::npos, "a written document is one line");

  hdlix::DependencyDatabase reloaded;
  require(hdlix::load_json(reloaded, written), "a written document loads");
  const std::string rewritten = hdlix::JsonWriter{}.write_document(reloaded);
  require(rewritten.size() == written.size(), "writing a loaded document gives the same length");
  require(reloaded.file_info.size() == db.file_info.size() &&
              reloaded.root_files.size() == db.root_files.size(),
          "a written document loads with every record");
  require(hdlix::fuzz::sorted_document(reloaded) == hdlix::fuzz::sorted_document(db),
          "writing a loaded document gives the same text up to the order of file_info");

  // Nothing after the brace that closes a document is looked at, whatever it holds.
  hdlix::DependencyDatabase followed;
  require(hdlix::load_json(followed, written + std::string(text)), "a followed document loads");
  require(hdlix::fuzz::sorted_document(followed) == hdlix::fuzz::sorted_document(reloaded),
          "text after the closing brace changes nothing");
  return 0;
}
