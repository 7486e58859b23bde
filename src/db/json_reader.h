#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix {

// Reads one saved dependency document into a database in a single forward pass, storing each
// record as it meets it. It knows only this document's shape and is no general JSON parser:
// where the text departs from that shape it stops quietly and keeps what it has read.
class JsonReader {
 public:
  // The top-level object. False only when the text, after blanks, does not begin with '{'.
  bool read_document(DependencyDatabase& db);
  // One record object; a default record, consuming nothing more than blanks, when none
  // starts here.
  FileInfo read_file_info();
  // One quoted string, decoded; empty, consuming nothing more than blanks, when none starts
  // here. An unterminated string yields the bytes up to the end of the text.
  std::string read_string();
  // The run of number bytes here (+ - . 0-9 E e), converted with '.' as the decimal point
  // whatever the process locale; 0 when no prefix of the run converts or it is out of range.
  double read_number();
  void skip_whitespace();

  // Borrowed: the caller keeps the text alive for the reader's whole life.
  std::string_view input;
  // Only ever moves forward and never passes input.size().
  std::size_t pos = 0;
};

// Clears db and reads a saved document into it. False only when the text does not begin
// (after blanks) with '{'; db is then empty.
bool load_json(DependencyDatabase& db, std::string_view text);

}  // namespace hdlix
