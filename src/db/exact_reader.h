#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix {

// The records of a document as views into its text: each file_info entry's key, its
// timestamp as written and its include paths, and the roots' names. A string that held an
// escape is decoded into decoded, and its views point there.
struct DocumentView {
  struct Record {
    std::string_view path;
    // The timestamp as the text gives it, or empty when the record came from elsewhere and
    // carries it as a number.
    std::string_view timestamp_text;
    double timestamp = 0.0;
    std::size_t first_include = 0;
    std::size_t include_count = 0;
  };

  void clear() {
    roots.clear();
    records.clear();
    include_paths.clear();
    decoded.clear();
  }

  std::vector<std::string_view> roots;
  std::vector<Record> records;
  // Every record's includes, back to back in record order.
  std::vector<std::string_view> include_paths;
  std::deque<std::string> decoded;
};

// Reads a dependency document only in exactly the form the writer gives it: the same members
// in the same order, the same separators, the escapes it writes and numbers as it writes them.
// Any other byte fails the read. It copies no path it can point to, so a caller that needs the
// records for one question (has anything changed?) pays no database for it; a text in any
// other form is for the forgiving reader (load_json), which reads what this one refuses.
class ExactReader {
 public:
  // Replaces view with the records of text, which must outlive the views. False, with view
  // not to be used, when text is not in the writer's form.
  bool read(std::string_view text, DocumentView& view);
  // The same for the document's own members alone, text ending with the file_info object's
  // closing brace: the part before further members that a layer above appends.
  bool read_members(std::string_view text, DocumentView& view);

  // Decodes one string at pos, the opening quote included, as the writer escapes it: views
  // into the text when it holds no escape, else into a string appended to decoded. pos then
  // stands after the closing quote. False at a byte the writer would have escaped, at an
  // escape it does not write, or at the end of the text.
  static bool read_string(std::string_view text, std::size_t& pos, std::string_view& value,
                          std::deque<std::string>& decoded);
  // Moves pos past literal when the text holds it there; false, pos unchanged, otherwise.
  static bool take_literal(std::string_view text, std::size_t& pos, std::string_view literal);
  // Moves pos past a time in the writer's fixed notation (an optional minus, digits, a point
  // and six digits); false for any other form.
  static bool read_time(std::string_view text, std::size_t& pos);

 private:
  bool read_record(std::size_t& pos, const std::string_view* key);

  std::string_view text;
  DocumentView* view = nullptr;
};

}  // namespace hdlix
