#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix::testing {

// A reference for the document reader, written from its rules alone and sharing no code with
// it: a small recursive-descent reader that keeps a string for every name, decodes every
// string byte by byte and converts numbers with the C library's strtod in the "C" locale.
// Its four steps stop on the same byte as the reader's for any text, so the two can be
// compared step by step as well as document by document.
//
// The rules: blanks are space, tab, line feed and carriage return. Where the shape is not
// met the reading stops quietly, keeping what it read. An object is a run of members, each a
// string, a ':' and a value, with an optional ',' after it; a member without its ':' ends the
// object, and the value of a member nobody asked for is not skipped but read as if it were
// the next member. An array is a run of elements with optional commas; an element that
// consumes nothing ends the array and is dropped, unless it stands at the end of the text or
// before a comma.
struct PlainJsonReader {
  // False only when the text, after blanks, does not begin with '{'.
  bool read_document(DependencyDatabase& db);
  // A default record, consuming only blanks, when no '{' stands here.
  FileInfo read_file_info();
  // Empty, consuming only blanks, when no '"' stands here; unterminated: up to the end.
  std::string read_string();
  // The run of + - . 0-9 E e here, as strtod reads its longest prefix; 0 when none converts
  // or the value is out of range.
  double read_number();
  void skip_whitespace();

  std::string_view input;
  std::size_t pos = 0;
};

// Clears db and reads text into it as PlainJsonReader::read_document does.
bool plain_load_json(DependencyDatabase& db, std::string_view text);

}  // namespace hdlix::testing
