/*
 * Checks ExactReader, which accepts the byte form JsonWriter produces and fills a DocumentView
 * with roots, records and include paths. The first test sends FileInfo records through a
 * DependencyDatabase and JsonWriter into text, reads that text back, and compares the view with
 * the database. The others feed it texts that differ slightly from the form, and a document
 * without its last brace, which read_members takes and read refuses.
 */
#include "db/exact_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/dependency_database.h"
#include "db/json_writer.h"

namespace hdlix {
namespace {

// visited is fixed at false because the written record has just a name, a timestamp and includes,
// so a set flag could not come back from the text.
FileInfo record(std::string name, double timestamp, std::vector<std::string> includes = {}) {
  return FileInfo{std::move(name), timestamp, false, std::move(includes)};
}

// What a view holds, in plain strings, for comparison with a database.
struct Records {
  std::vector<std::string> roots;
  // Maps a path to its timestamp text and include paths. Being keyed by path, it lets records be
  // compared without regard to the order in which the view lists them.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> entries;
};

// The include paths of all records share one array in the view; first_include and include_count
// mark a record's own stretch of it. With first_include 3 and include_count 2, a record owns
// elements 3 and 4.
Records records_of(const DocumentView& view) {
  Records out;
  for (std::string_view root : view.roots) out.roots.emplace_back(root);
  for (const DocumentView::Record& r : view.records) {
    std::vector<std::string> includes;
    for (std::size_t i = 0; i < r.include_count; ++i) {
      includes.emplace_back(view.include_paths[r.first_include + i]);
    }
    out.entries[std::string(r.path)] = {std::string(r.timestamp_text), includes};
  }
  return out;
}

// Every database the writer writes comes back whole: names, keys and includes byte for
// byte through every escape the writer gives, and each time as the text it wrote.
TEST(ExactReaderTest, ReadsBackEverythingTheWriterWrites) {
  // Starts at 1 because the 0 byte has a row of its own below.
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  struct Case {
    const char* name;
    std::vector<FileInfo> roots;
    std::vector<FileInfo> entries;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"one root",
       {record("top.sv", 1700000000.5, {"a.vh"})},
       {record("top.sv", 1700000000.5, {"a.vh"}), record("a.vh", 1.25)}},
      {"escapes and raw high bytes",
       {record("t\"o\\p\n.sv", 2.0)},
       {record("t\"o\\p\n.sv", 2.0, {std::string("\x01\x1f\b\f\r\t", 6), "\xc3\xa9\xff"}),
        record(std::string("\x01\x1f\b\f\r\t", 6), 3.0), record("\xc3\xa9\xff", 4.0)}},
      {"every byte but 0 in one path", {}, {record(every_byte, 5.0, {every_byte})}},
      {"a 0 byte in a path", {}, {record(std::string("a\0b", 3), 6.0)}},
      {"negative and zero times", {}, {record("n.v", -2.5), record("z.v", 0.0)}},
      {"a long path without escapes",
       {},
       {record(std::string(1000, 'p'), 7.0, {std::string(999, 'q'), std::string(17, 'r')})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DependencyDatabase db;
    for (const FileInfo& root : c.roots) db.add_root(root);
    // The key is taken from the record's name, so the two agree in these databases.
    for (const FileInfo& entry : c.entries) db.get_or_insert(entry.name) = entry;
    const std::string text = JsonWriter{}.write_document(db);
    DocumentView view;
    ASSERT_TRUE(ExactReader{}.read(text, view)) << text;
    const Records read = records_of(view);
    std::vector<std::string> roots;
    for (const FileInfo& root : db.root_files) roots.push_back(root.name);
    EXPECT_EQ(read.roots, roots);
    ASSERT_EQ(read.entries.size(), db.file_info.size());
    for (const auto& [path, info] : db.file_info) {
      const auto it = read.entries.find(path);
      ASSERT_NE(it, read.entries.end()) << path;
      std::string written;
      JsonWriter{}.write_file_info(written, info);
      // The view holds the time as text, so it is looked for in the record as the writer spells it
      // alone. The member name before it and the comma after it make the match whole: for 1.25 the
      // writer gives 1.250000, and a text cut to 1.25 would not be followed by the comma.
      EXPECT_NE(written.find(", \"timestamp\": " + it->second.first + ", "), std::string::npos);
      EXPECT_EQ(it->second.second, info.includes);
    }
  }
}

// Each text departs from the writer's form by little, and is refused: the forgiving reader
// is for those. The first is the form itself, read as a control.
TEST(ExactReaderTest, RefusesEveryDepartureFromTheWritersForm) {
  // head stops just before the value of the entry a.v. A row adds a record there, body or a
  // changed one, and then two braces, the first for file_info and the second for the document.
  const std::string head = R"({"root_files": [], "file_info": {"a.v": )";
  const std::string body = R"({"name": "a.v", "timestamp": 1.000000, "includes": ["b.v"]})";
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const std::vector<Case> cases = {
      {"the writer's form", head + body + "}}", true},
      {"no blank after a colon", R"({"root_files": [], "file_info": {"a.v":)" + body + "}}", false},
      {"a blank at the start", " " + head + body + "}}", false},
      {"a byte after the end", head + body + "}} ", false},
      {"cut before the last brace", head + body + "}", false},
      {"members in another order",
       head + R"({"timestamp": 1.000000, "name": "a.v", "includes": ["b.v"]}}})", false},
      {"five decimals", head + R"({"name": "a.v", "timestamp": 1.00000, "includes": []}}})", false},
      {"an exponent", head + R"({"name": "a.v", "timestamp": 1e9, "includes": []}}})", false},
      {"an escaped slash", head + R"({"name": "a\/v", "timestamp": 1.000000, "includes": []}}})",
       false},
      {"an uppercase \\u escape",
       head + R"({"name": "a\u001F", "timestamp": 1.000000, "includes": []}}})", false},
      {"a \\u escape above 0x1f",
       head + R"({"name": "a\u0041", "timestamp": 1.000000, "includes": []}}})", false},
      {"a raw control byte in a string",
       head + "{\"name\": \"a\tv\", \"timestamp\": 1.000000, \"includes\": []}}}", false},
      {"a string cut at the end", R"({"root_files": [], "file_info": {"a.v)", false},
      {"a backslash at the end", R"({"root_files": [], "file_info": {"a\)", false},
      {"a comma without a blank",
       head + R"({"name": "a.v", "timestamp": 1.000000, "includes": ["b.v","c.v"]}}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentView view;
    // A refused text is judged by the result alone; what the view holds after a refusal is not
    // checked.
    EXPECT_EQ(ExactReader{}.read(c.text, view), c.read) << c.text;
  }
}

// The document's own members, ending at file_info's brace, as a layer that appends members
// of its own hands them over.
TEST(ExactReaderTest, ReadsTheMembersBeforeOnesAddedAfterThem) {
  DependencyDatabase db;
  db.add_root(record("top.sv", 3.0, {"a.vh"}));
  db.get_or_insert("top.sv") = record("top.sv", 3.0, {"a.vh"});
  const std::string text = JsonWriter{}.write_document(db);
  // Drops the document's own closing brace, so the text now ends with the one that closes
  // file_info.
  const std::string members = text.substr(0, text.size() - 1);
  DocumentView view;
  ASSERT_TRUE(ExactReader{}.read_members(members, view));
  ASSERT_EQ(view.roots.size(), 1u);
  EXPECT_EQ(view.roots[0], "top.sv");
  ASSERT_EQ(view.records.size(), 1u);
  EXPECT_EQ(view.records[0].timestamp_text, "3.000000");
  // The two entry points do not stand in for each other: read_members refuses the extra closing
  // brace, and read refuses the text that lacks it. The view is passed in again here, so the
  // checks on its contents have to come first.
  EXPECT_FALSE(ExactReader{}.read_members(text, view));
  EXPECT_FALSE(ExactReader{}.read(members, view));
}

}  // namespace
}  // namespace hdlix
