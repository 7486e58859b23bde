/*
 * Pins down how the forgiving JSON reader turns text into records, malformed text included:
 * loading fails when the first byte after the blanks is not an opening brace, and otherwise keeps
 * what was read before the shape broke. Whole documents go through load_json into a database that
 * already holds stale records, and the outcome is compared as printed text. Smaller tests call
 * read_string, read_number and read_file_info directly and also check pos, the cursor from which
 * the next step goes on. The last tests use the C functions to check return codes and the error
 * message.
 */
#include "db/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"
#include "hdlix.h"

// Table rows and expected records name only the fields that matter to them; the others keep
// their defaults, which is what the reader must produce there.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace hdlix {
namespace {

using namespace std::string_literals;

// Readable renderings so that a failing row shows which record differs and how.
std::string show_bytes(std::string_view bytes) {
  // Different byte strings give different renderings, so comparing the rendered text is as strict
  // as comparing the bytes. This holds because a backslash in the input is itself written as \x5c,
  // and so cannot be mistaken for the start of an escape.
  std::string out = "\"";
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 is negative; without the cast it would pass for a
    // control byte and shift to a negative index into hex. As unsigned it gives 0xE and 0x9,
    // printed as \xe9.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out.push_back(c);
    } else {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0xF]);
    }
  }
  return out + "\"";
}

std::string show(const FileInfo& info) {
  char number[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // two finite times that differ at all also print differently.
  const auto end = std::to_chars(number, number + sizeof number, info.timestamp).ptr;
  std::string out = "{" + show_bytes(info.name) + " " + std::string(number, end);
  // Shown just when set. The expected rows leave visited false, so a flag left over from the stale
  // records would appear as a difference.
  if (info.visited) out += " visited";
  out += " [";
  for (const auto& include : info.includes) out += show_bytes(include) + " ";
  return out + "]}";
}

// Keeps the order of the roots, since that order is part of what the reader must produce.
std::string show(const std::vector<FileInfo>& roots) {
  std::string out;
  for (const auto& root : roots) out += show(root) + "\n";
  return out;
}

std::string show(const std::unordered_map<std::string, FileInfo>& entries) {
  std::vector<std::string> lines;
  for (const auto& [key, info] : entries) lines.push_back(show_bytes(key) + ": " + show(info));
  // An unordered_map lists its elements in an unspecified order, so two equal maps could print
  // differently without the sort.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// The key stands beside the record instead of being taken from its name, because the two may
// disagree in a document.
struct Entry {
  std::string key;
  FileInfo info;
};

std::string show(const std::vector<Entry>& entries) {
  std::unordered_map<std::string, FileInfo> map;
  // emplace keeps the first of two entries with the same key, so a row has to list a key once,
  // with the record that should remain after overwriting.
  for (const auto& entry : entries) map.emplace(entry.key, entry.info);
  return show(map);
}

// The defaults describe a load that succeeds and leaves nothing: a row that names no roots or
// entries still demands that both are empty.
struct DocumentRow {
  const char* name;
  std::string text;
  bool result = true;
  std::vector<FileInfo> roots;
  std::vector<Entry> entries;
};

void expect_reads_as(const DocumentRow& row) {
  SCOPED_TRACE(row.name);
  DependencyDatabase db;
  // Something already in the database must not survive the load.
  db.add_root(FileInfo{.name = "stale.sv", .visited = true});
  db.get_or_insert("stale.sv").visited = true;
  EXPECT_EQ(load_json(db, row.text), row.result);
  // The records are compared after a failed load too. Failing rows name none, so they also show
  // that the stale records are gone although nothing was read.
  EXPECT_EQ(show(db.root_files), show(row.roots));
  EXPECT_EQ(show(db.file_info), show(row.entries));
}

TEST(JsonReaderTest, OnlyATextThatDoesNotOpenWithABraceFails) {
  // The s suffix on the NUL row keeps the bytes after the 0; as a plain literal it would become
  // the empty text, which is a different row. From the lone brace on, the text may end or go wrong
  // at any point after the opening brace and the load still succeeds, with whatever was read until
  // then.
  const DocumentRow rows[] = {
      {.name = "empty text", .text = "", .result = false},
      {.name = "blanks only", .text = " \t\r\n ", .result = false},
      {.name = "array", .text = "[]", .result = false},
      {.name = "byte-order mark", .text = "\xEF\xBB\xBF{}", .result = false},
      {.name = "vertical tab is no blank", .text = "\v{}", .result = false},
      {.name = "form feed is no blank", .text = "\f{}", .result = false},
      {.name = "NUL before the brace", .text = "\0{}"s, .result = false},
      {.name = "a valid document after junk", .text = "x{\"root_files\": [{}]}", .result = false},
      {.name = "empty object", .text = "{}"},
      {.name = "lone brace", .text = "{"},
      {.name = "blanks of all four kinds before the brace", .text = " \t\r\n{}"},
      {.name = "brace followed by garbage", .text = "{garbage"},
      {.name = "member name and nothing else", .text = "{\"root_files\""},
      {.name = "member name and colon", .text = "{\"root_files\": "},
  };
  for (const auto& row : rows) expect_reads_as(row);
}

TEST(JsonReaderTest, ReadsWhatTheDocumentSays) {
  // Commas are skipped where they appear but not required, and members are recognised by name, not
  // by position. The map key comes from the member name in file_info and is not checked against
  // the name inside the record. In the last row the s suffix again keeps the raw 0 byte and what
  // follows it.
  const DocumentRow rows[] = {
      {.name = "the writer's one-root document",
       .text = R"({"root_files": [{"name": "top.sv", "timestamp": 1700000000.500000, "includes": )"
               R"(["a.svh", "b.svh"]}], "file_info": {"top.sv": {"name": "top.sv", "timestamp": )"
               R"(1700000000.500000, "includes": ["a.svh", "b.svh"]}}})",
       .roots = {{.name = "top.sv", .timestamp = 1700000000.5, .includes = {"a.svh", "b.svh"}}},
       .entries =
           {{"top.sv",
             {.name = "top.sv", .timestamp = 1700000000.5, .includes = {"a.svh", "b.svh"}}}}},
      {.name = "key and name disagree",
       .text = R"({"file_info": {"a.v": {"name": "b.v", "timestamp": 1.5, "includes": []}}})",
       .entries = {{"a.v", {.name = "b.v", .timestamp = 1.5}}}},
      {.name = "missing members",
       .text = R"({"root_files": [{"includes": ["x.vh"]}, {"name": "b.v"}, {}]})",
       .roots = {{.includes = {"x.vh"}}, {.name = "b.v"}, {}}},
      {.name = "members in any order",
       .text = R"({"file_info": {"t.v": {"includes": ["i.vh"], "timestamp": 3.25, "name": "t.v"}},)"
               R"( "root_files": [{"timestamp": 1, "name": "t.v"}]})",
       .roots = {{.name = "t.v", .timestamp = 1}},
       .entries = {{"t.v", {.name = "t.v", .timestamp = 3.25, .includes = {"i.vh"}}}}},
      {.name = "no commas anywhere",
       .text = R"({"root_files": [{"name": "a.v" "timestamp": 1 "includes": ["x" "y"]})"
               R"( {"name": "b.v"}] "file_info": {"a.v": {} "b.v": {}}})",
       .roots = {{.name = "a.v", .timestamp = 1, .includes = {"x", "y"}}, {.name = "b.v"}},
       .entries = {{"a.v", {}}, {"b.v", {}}}},
      {.name = "blanks of all four kinds between every token",
       .text = "{\t\"root_files\"\r:\n[ {\"name\" :\"a\" ,\"includes\":[ \"x\" , \"y\" ] } ] ,"
               "\"file_info\" : { \"a\" : { } } }",
       .roots = {{.name = "a", .includes = {"x", "y"}}},
       .entries = {{"a", {}}}},
      {.name = "text after the closing brace is never read",
       .text = R"({"root_files": [{"name": "a.v"}]} {"root_files": [{"name": "b.v"}]})",
       .roots = {{.name = "a.v"}}},
      {.name = "raw control and high bytes inside strings are kept",
       .text = "{\"root_files\": [{\"name\": \"a\0\x01\x7F\xE9\xFF\"}]}"s,
       .roots = {{.name = "a\0\x01\x7F\xE9\xFF"s}}},
  };
  for (const auto& row : rows) expect_reads_as(row);
}

TEST(JsonReaderTest, RepeatedMembersAppendOrOverwrite) {
  // Lists grow and single values are replaced. For a repeated key the new record starts from
  // defaults instead of being merged: the second a.v gives just a name, so the timestamp 1 and the
  // include x of the first are gone. Inside one record it differs, because the members are written
  // into the same FileInfo: includes x and then y, x end as x, y, x.
  const DocumentRow rows[] = {
      {.name = "two root_files members append",
       .text = R"({"root_files": [{"name": "a.v"}], "root_files": [{"name": "b.v"}]})",
       .roots = {{.name = "a.v"}, {.name = "b.v"}}},
      {.name = "the second entry under a key replaces the whole first record",
       .text = R"({"file_info": {"a.v": {"name": "first", "timestamp": 1, "includes": ["x"]},)"
               R"( "a.v": {"name": "second"}}})",
       .entries = {{"a.v", {.name = "second"}}}},
      {.name = "a second file_info member adds and overwrites",
       .text = R"({"file_info": {"a.v": {"name": "a1"}, "b.v": {"name": "b.v"}},)"
               R"( "file_info": {"a.v": {"name": "a2"}, "c.v": {"name": "c.v"}}})",
       .entries = {{"a.v", {.name = "a2"}}, {"b.v", {.name = "b.v"}}, {"c.v", {.name = "c.v"}}}},
      {.name = "within a record the last name and timestamp win, includes append",
       .text = R"({"root_files": [{"name": "a", "name": "b", "timestamp": 1, "timestamp": 2,)"
               R"( "includes": ["x"], "includes": ["y", "x"]}]})",
       .roots = {{.name = "b", .timestamp = 2, .includes = {"x", "y", "x"}}}},
  };
  for (const auto& row : rows) expect_reads_as(row);
}

TEST(JsonReaderTest, WhereTheShapeIsWrongReadingStopsAndKeepsWhatItHas) {
  // The value of an unrecognised member is not skipped; reading goes on at it as though a member
  // name came next. In "version": 2 the digit is no string, so the document ends there and
  // file_info is lost. In "kind": "root_files": [ the value is itself taken as a name, and as a
  // colon follows, the array is read. With "kind": "rtl" inside a root, the record ends after
  // "rtl"; the comma is passed, and the string "name" then ends the array, leaving one default
  // root.
  const DocumentRow rows[] = {
      {.name = "unquoted member name", .text = R"({root_files: [{"name": "a.v"}]})"},
      {.name = "unrecognised member with a number before file_info",
       .text = R"({"root_files": [{"name": "a.v"}], "version": 2, "file_info": {"a.v": {}}})",
       .roots = {{.name = "a.v"}}},
      {.name = "unrecognised member whose string value is not followed by a colon",
       .text = R"({"kind": "deps", "root_files": [{"name": "a.v"}]})"},
      {.name = "unrecognised member whose string value is followed by a colon",
       .text = R"({"kind": "root_files": [{"name": "a.v"}]})",
       .roots = {{.name = "a.v"}}},
      {.name = "root_files that is not an array",
       .text = R"({"root_files": {"name": "a.v"}, "file_info": {"a.v": {}}})"},
      {.name = "file_info that is not an object",
       .text = R"({"file_info": [{"name": "a.v"}], "root_files": [{"name": "a.v"}]})"},
      {.name = "an entry whose value is a number still creates the entry",
       .text = R"({"file_info": {"a.v": 5, "b.v": {"name": "b.v"}}})",
       .entries = {{"a.v", {}}}},
      {.name = "an entry key without a colon ends file_info",
       .text = R"({"file_info": {"a.v" {"name": "a.v"}}, "root_files": [{"name": "r"}]})"},
      {.name = "unrecognised member inside a record ends the record at its value",
       .text = R"({"root_files": [{"kind": "rtl", "name": "a.v"}, {"name": "b.v"}]})",
       .roots = {{}}},
      {.name = "a NUL between members is not a blank",
       .text = "{\"root_files\": [{\"name\": \"a.v\"}]\0, \"file_info\": {\"a.v\": {}}}"s,
       .roots = {{.name = "a.v"}}},
  };
  for (const auto& row : rows) expect_reads_as(row);
}

// An element that cannot be read must neither repeat forever nor be kept; one that ends the
// text or sits before a comma is kept.
TEST(JsonReaderTest, ArrayElementsThatConsumeNothing) {
  // A comma completes the element before it, even an empty one, while a closing bracket adds none:
  // [, {...}] holds two roots. One blank decides the rows cut off at the end: after it a default
  // element is kept, without it the array stays empty. A byte that ends an inner array is left for
  // the level above, which judges it anew. So the brace in ["x"} closes the record properly and
  // b.v is still read, whereas null ends the includes, then the record, then the roots.
  const DocumentRow rows[] = {
      {.name = "root_files ends after a blank", .text = "{\"root_files\": [ ", .roots = {{}}},
      {.name = "root_files ends right after the bracket", .text = "{\"root_files\": ["},
      {.name = "includes ends after a blank",
       .text = "{\"root_files\": [{\"name\": \"a.v\", \"includes\": [ ",
       .roots = {{.name = "a.v", .includes = {""}}}},
      {.name = "includes ends right after the bracket",
       .text = "{\"root_files\": [{\"name\": \"a.v\", \"includes\": [",
       .roots = {{.name = "a.v"}}},
      {.name = "a comma where a root should be gives a default record",
       .text = R"({"root_files": [, {"name": "a.v"}]})",
       .roots = {{}, {.name = "a.v"}}},
      {.name = "a comma where an include should be gives an empty path",
       .text = R"({"root_files": [{"includes": ["x", , "y"]}]})",
       .roots = {{.includes = {"x", "", "y"}}}},
      {.name = "a number in includes ends the array and the record",
       .text = R"({"root_files": [{"name": "a.v", "includes": ["x", 5, "y"], "timestamp": 2}],)"
               R"( "file_info": {"a.v": {}}})",
       .roots = {{.name = "a.v", .includes = {"x"}}}},
      {.name = "a bare word in includes ends the array, and the record at the word",
       .text = R"({"root_files": [{"name": "a.v", "includes": [null], "timestamp": 1},)"
               R"( {"name": "b.v"}]})",
       .roots = {{.name = "a.v"}}},
      {.name = "a closing brace in includes ends only that array",
       .text = R"({"root_files": [{"includes": ["x"}, {"name": "b.v"}]})",
       .roots = {{.includes = {"x"}}, {.name = "b.v"}}},
      {.name = "a string among the roots ends the array and the document",
       .text = R"({"root_files": [{"name": "a.v"}, "b.v", {"name": "c.v"}], "file_info": {}})",
       .roots = {{.name = "a.v"}}},
      {.name = "a root that stopped early is kept, the byte it stopped at ends the array",
       .text = R"({"root_files": [{"name": "a.v" 7 "timestamp": 1}, {"name": "b.v"}]})",
       .roots = {{.name = "a.v"}}},
      {.name = "a number between roots ends the array, and at the top level the document",
       .text = R"({"root_files": [{"name": "a.v"} 7], "file_info": {"a.v": {}}})",
       .roots = {{.name = "a.v"}}},
  };
  for (const auto& row : rows) expect_reads_as(row);
}

TEST(JsonReaderTest, TimestampsThatDoNotConvertReadAsZeroAndReadingGoesOn) {
  // What matters for the rest of the record is where the number's run ends. A bare sign or 1e999
  // is consumed whole although it gives 0, so the comma and the includes follow as usual. In 12abc
  // the cursor stops on the letter, which is no member name, and the includes are lost. A value
  // that does not convert is still stored, so the 0 from +-1 replaces the earlier 5.
  const DocumentRow rows[] = {
      {.name = "bare sign",
       .text = R"({"root_files": [{"name": "a.v", "timestamp": -, "includes": ["x"]}]})",
       .roots = {{.name = "a.v", .includes = {"x"}}}},
      {.name = "beyond the range of a double",
       .text = R"({"root_files": [{"name": "a.v", "timestamp": 1e999, "includes": ["x"]}]})",
       .roots = {{.name = "a.v", .includes = {"x"}}}},
      {.name = "a later unconvertible value replaces an earlier good one",
       .text = R"({"root_files": [{"timestamp": 5, "timestamp": +-1, "name": "a.v"}]})",
       .roots = {{.name = "a.v"}}},
      {.name = "empty value",
       .text = R"({"root_files": [{"name": "a.v", "timestamp": , "includes": ["x"]}]})",
       .roots = {{.name = "a.v", .includes = {"x"}}}},
      {.name = "12abc reads as 12 and the record ends at the letter",
       .text = R"({"root_files": [{"name": "a.v", "timestamp": 12abc, "includes": ["x"]}]})",
       .roots = {{.name = "a.v", .timestamp = 12}}},
      {.name = "a quoted value is read as the next member name",
       .text = R"({"root_files": [{"timestamp": "includes": ["x"], "name": "a.v"}]})",
       .roots = {{.name = "a.v", .includes = {"x"}}}},
  };
  for (const auto& row : rows) expect_reads_as(row);
}

struct StringRow {
  const char* name;
  std::string input;
  std::string expected;
  // Where the cursor stands afterwards, counted in bytes from the start of the input, leading
  // blanks included. For a closed string it is one past the closing quote; for one cut off by the
  // end it is the length of the input.
  std::size_t end_pos;
};

TEST(JsonReaderTest, ReadStringDecodesEveryEscape) {
  // For a letter with no meaning of its own the backslash is dropped and the letter kept. An
  // escaped quote is content and does not close the string, so "ab\" runs to the end of the text
  // and yields the quote, while a backslash with nothing after it is kept itself. The row with é
  // ends at 11 because that letter takes two bytes in UTF-8; the backslash before it goes and both
  // bytes stay.
  const StringRow rows[] = {
      {"plain", R"("a.v")", "a.v", 5},
      {"empty", R"("")", "", 2},
      {"leading blanks are skipped", " \t\r\n\"a\"", "a", 7},
      {"quote", R"("a\"b")", "a\"b", 6},
      {"backslash", R"("a\\b")", "a\\b", 6},
      {"slash", R"("a\/b")", "a/b", 6},
      {"control letters", R"("\b\f\n\r\t")", "\b\f\n\r\t", 12},
      {"u0001 and u001f", R"("\u0001\u001f")", "\x01\x1f", 14},
      {"u0000 gives a NUL byte", R"("a\u0000b")", "a\0b"s, 10},
      {"every other escaped byte reads as itself", R"("\q\'\ \é")", "q' \xC3\xA9", 11},
      {"unterminated string yields the bytes read", R"("abc)", "abc", 4},
      {"backslash as the very last byte", R"("ab\)", "ab\\", 4},
      {"backslash quote at the end", R"("ab\")", "ab\"", 5},
      {"raw control bytes and high bytes pass", "\"\x01\t\x7F\x80\xFF\"", "\x01\t\x7F\x80\xFF", 7},
      {"only the first string is read", R"("a"b")", "a", 3},
      {"no string: blanks consumed, nothing else", "  x\"a\"", "", 2},
      {"no string at the end", "", "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JsonReader reader{row.input};
    EXPECT_EQ(show_bytes(reader.read_string()), show_bytes(row.expected));
    EXPECT_EQ(reader.pos, row.end_pos);
  }
}

TEST(JsonReaderTest, ReadStringDecodesOtherUnicodeEscapesAsUtf8) {
  // A pair combines into one code point: d83d and de00 give 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, which is F0 9F 98 80 in UTF-8. An escape that cannot be decoded loses just its
  // backslash, and reading goes on at the u, so nothing after it is swallowed. That is why the
  // first d83d of three escapes falls back to plain letters while the second still pairs with
  // de00.
  const StringRow rows[] = {
      {"two-byte code point", R"("\u00e9")", "\xC3\xA9", 8},
      {"uppercase hex digits", R"("\u00E9\u001F")", "\xC3\xA9\x1F", 14},
      {"three-byte code point", R"("\u20AC")", "\xE2\x82\xAC", 8},
      {"highest code unit", R"("\uffff")", "\xEF\xBF\xBF", 8},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", 14},
      {"highest surrogate pair", R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF", 14},
      {"lone high surrogate", R"("\ud83dx")", "ud83dx", 9},
      {"high surrogate before a non-surrogate escape", R"("\ud83d\u0041")", "ud83dA", 14},
      {"high surrogate before a high surrogate", R"("\ud83d\ud83d\ude00")", "ud83d\xF0\x9F\x98\x80",
       20},
      {"lone low surrogate", R"("\ude00")", "ude00", 8},
      {"too few digits", R"("\u12")", "u12", 6},
      {"a non-hex digit", R"("\u00g1")", "u00g1", 8},
      {"digits cut off by the end", R"("\u004)", "u004", 6},
      {"pair cut off by the end", R"("\ud83d\ude0)", "ud83dude0", 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JsonReader reader{row.input};
    EXPECT_EQ(show_bytes(reader.read_string()), show_bytes(row.expected));
    EXPECT_EQ(reader.pos, row.end_pos);
  }
}

TEST(JsonReaderTest, ReadNumberTakesTheLongestConvertiblePrefixOfTheRun) {
  struct Row {
    const char* input;
    double expected;
    std::size_t end_pos;
  };
  // Two lengths are at work. The cursor passes the whole run of digits, signs, points and e or E,
  // while the value comes from the longest prefix of that run that converts. So 1.2.3 gives 1.2
  // but ends at 5, and 1e+2e gives 100 and also ends at 5. One leading plus is accepted, but not a
  // second sign after it. In 0x10 the x is outside the run, so 0 is read and the cursor stays at
  // 1. A value too large for a double gives 0, not infinity.
  const Row rows[] = {
      {"1700000000.500000", 1700000000.5, 17},
      {"1700000000.123457", 1700000000.123457, 17},
      {"12abc", 12, 2},
      {"1.2.3", 1.2, 5},
      {" \t-2.5,", -2.5, 6},
      {"0.000000", 0, 8},
      {"1e3", 1000, 3},
      {"1E-3}", 0.001, 4},
      {"1.", 1, 2},
      {".5", 0.5, 2},
      {"-.5", -0.5, 3},
      {"1e", 1, 2},
      {"1e+", 1, 3},
      {"1e+2e", 100, 5},
      {"1-2", 1, 3},
      {"+1.5", 1.5, 4},
      {"+.5", 0.5, 3},
      {"+-1", 0, 3},
      {"++1", 0, 3},
      {"-+1", 0, 3},
      {"+", 0, 1},
      {"-", 0, 1},
      {".", 0, 1},
      {"e5", 0, 2},
      {"", 0, 0},
      {"\"5\"", 0, 0},
      {"null", 0, 0},
      {"0x10", 0, 1},
      {"1e999", 0, 5},
      {"-1e999", 0, 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    JsonReader reader{row.input};
    // The comparison is exact on purpose: 1700000000.123457 has to become the same double as the
    // literal in the row, with no tolerance for a less accurate conversion.
    EXPECT_EQ(reader.read_number(), row.expected);
    EXPECT_EQ(reader.pos, row.end_pos);
  }
}

TEST(JsonReaderTest, ReadFileInfoStopsWhereTheRecordEnds) {
  struct Row {
    const char* name;
    std::string input;
    FileInfo expected;
    std::size_t end_pos;
  };
  // The cursor after a complete record is one past its brace: the first record is 48 bytes long,
  // and the comma and blank after it are left to the array that holds it. When a record breaks
  // off, the cursor stays on the byte that did not fit. In {"name" "a"} the blank is passed in
  // search of a colon, so it stops at 8, on the quote of "a".
  const Row rows[] = {
      {"whole record",
       R"({"name": "a", "timestamp": 2, "includes": ["b"]}, )",
       {.name = "a", .timestamp = 2, .includes = {"b"}},
       48},
      {"not an object: only blanks consumed", "  5", {}, 2},
      {"empty object", "{}", {}, 2},
      {"member name without a colon", R"({"name" "a"})", {}, 8},
      {"12abc ends at the letter", R"({"timestamp": 12abc})", {.timestamp = 12}, 16},
      {"brace at the end", "{", {}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JsonReader reader{row.input};
    EXPECT_EQ(show(reader.read_file_info()), show(row.expected));
    EXPECT_EQ(reader.pos, row.end_pos);
  }
}

// A text can make a record of every comma or brace in root_files, and an empty path of every
// comma in includes: each array is sized once to what it holds, so memory stays a fixed
// multiple of the text with no room to spare. Strings with escaped quotes and records that stop
// early must not throw the sizing off.
TEST(JsonReaderTest, ArraysReadIntoAnEmptyDatabaseHoldNoSpareRoom) {
  // The last row has more commas and braces than records. Its second root ends at the number after
  // "kind", which also ends the array, so two roots are expected although more elements follow.
  // The quotes and brackets inside its strings are content: the first root's includes are x"], a
  // single backslash and y, three in all.
  const struct {
    const char* name;
    std::string text;
    std::size_t roots;
    std::size_t includes;
  } rows[] = {
      {.name = "commas",
       .text = "{\"root_files\": [" + std::string(1000, ',') + "]}",
       .roots = 1000},
      {.name = "braces", .text = "{\"root_files\": [" + std::string(999, '{'), .roots = 999},
      {.name = "commas among the includes",
       .text = "{\"root_files\": [{\"includes\": [" + std::string(700, ',') + "]}]}",
       .roots = 1,
       .includes = 700},
      {.name = "escaped quotes and a member that ends a record",
       .text = R"({"root_files": [{"name": "a\"}, {\"b", "includes": ["x\"]", "\\", "y"]},)"
               R"( {"name": "c", "kind": 1}, {"includes": ["\u0022]", "z"]}, , {}]})",
       .roots = 2,
       .includes = 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DependencyDatabase db;
    ASSERT_TRUE(load_json(db, row.text));
    EXPECT_EQ(db.root_files.size(), row.roots);
    // Capacity equal to size shows that the room was taken once, for the right count. Growing by
    // doubling from one element would end at 1024 for the 1000 commas.
    EXPECT_EQ(db.root_files.capacity(), row.roots);
    // Rows that leave includes at 0 say nothing about the first root's list, so it is not looked
    // at.
    if (row.includes != 0) {
      EXPECT_EQ(db.root_files[0].includes.size(), row.includes);
      EXPECT_EQ(db.root_files[0].includes.capacity(), row.includes);
    }
  }
}

// The message rules, as a caller of the C functions sees them.
struct ContextDeleter {
  // unique_ptr does not call its deleter for a null pointer, so a context that could not be
  // created does not reach hdlix_destroy.
  void operator()(hdlix_context* ctx) const { hdlix_destroy(ctx); }
};
using ContextPtr = std::unique_ptr<hdlix_context, ContextDeleter>;

// The text hdlix_get_json gives when there are no roots and no entries, compared byte for byte,
// blanks included.
constexpr const char* empty_document = R"({"root_files": [], "file_info": {}})";

TEST(JsonLoadTest, FailedLoadEmptiesTheDatabaseAndSetsTheMessage) {
  const char* failing[] = {"", "  \n", "[]", "\xEF\xBB\xBF{}", "null"};
  for (const char* text : failing) {
    SCOPED_TRACE(show_bytes(text));
    ContextPtr ctx{hdlix_create()};
    ASSERT_NE(ctx, nullptr);
    // Puts a root into the database first; without it, the empty document at the end would not
    // show that the failed load removed anything.
    ASSERT_EQ(hdlix_load_json(ctx.get(), R"({"root_files": [{"name": "a.v"}]})"), 0);
    EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
    EXPECT_EQ(hdlix_load_json(ctx.get(), text), -1);
    EXPECT_STREQ(hdlix_get_error(ctx.get()), "Failed to parse JSON");
    // A failed load does not bring the earlier records back: a caller that wants them has to keep
    // its own copy of the text.
    EXPECT_STREQ(hdlix_get_json(ctx.get()), empty_document);
  }
}

// A successful load leaves an earlier message in place, so a caller has to judge a load by its
// return value and not by whether hdlix_get_error gives a message.
TEST(JsonLoadTest, MessageOutlivesALaterSuccessfulLoadUntilTheNextBuild) {
  ContextPtr ctx{hdlix_create()};
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(hdlix_load_json(ctx.get(), "[]"), -1);
  // Written exactly as the writer spells a document, with six decimals and a blank after each
  // colon and comma, so that the text coming back can be compared with it directly.
  const char* document =
      R"({"root_files": [{"name": "top.sv", "timestamp": 1700000000.500000, "includes": []}],)"
      R"( "file_info": {}})";
  EXPECT_EQ(hdlix_load_json(ctx.get(), document), 0);
  EXPECT_STREQ(hdlix_get_error(ctx.get()), "Failed to parse JSON");
  EXPECT_STREQ(hdlix_get_json(ctx.get()), document);
  // A brace alone counts as a document that holds nothing, so this load succeeds and replaces the
  // root read just before.
  EXPECT_EQ(hdlix_load_json(ctx.get(), "{"), 0);
  EXPECT_STREQ(hdlix_get_error(ctx.get()), "Failed to parse JSON");
  EXPECT_STREQ(hdlix_get_json(ctx.get()), empty_document);
  // The build runs here on a context whose database is empty; it succeeds, and the message from
  // the first load is gone afterwards.
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
}

TEST(JsonLoadTest, NullArgumentsFailWithoutMessageOrEffect) {
  ContextPtr ctx{hdlix_create()};
  ASSERT_NE(ctx, nullptr);
  const char* document =
      R"({"root_files": [], "file_info": {"a.v": {"name": "a.v", "timestamp": 1.000000, )"
      R"("includes": []}}})";
  ASSERT_EQ(hdlix_load_json(ctx.get(), document), 0);
  EXPECT_EQ(hdlix_load_json(nullptr, "{}"), -1);
  // A null text is turned away before the database is touched, unlike a text that does not parse,
  // which empties it. The checks after this show both halves: no message is set, and the entry
  // loaded earlier is still there.
  EXPECT_EQ(hdlix_load_json(ctx.get(), nullptr), -1);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  EXPECT_STREQ(hdlix_get_json(ctx.get()), document);
}

}  // namespace
}  // namespace hdlix
