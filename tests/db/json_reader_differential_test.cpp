// The reader against a plain one that takes the reading rules one step at a time and keeps a
// string for every member name: whatever the text, both leave the same records in the same
// map order, and their cursors stop on the same byte.
#include <gtest/gtest.h>

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"
#include "db/json_reader.h"
#include "db/json_writer.h"
#include "synthetic_database.h"

namespace hdlix {
namespace {

struct PlainReader {
  bool read_document(DependencyDatabase& db);
  FileInfo read_file_info();
  std::string read_string();
  double read_number();
  void skip_whitespace();

  std::string_view input;
  std::size_t pos = 0;
};

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// At the end the current byte reads as 0, which matches nothing the reader expects; a NUL
// inside the text is an ordinary byte and matches nothing either.
char current_byte(std::string_view input, std::size_t pos) {
  assert(pos <= input.size());
  return pos < input.size() ? input[pos] : '\0';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hexadecimal digits at `at`, or -1 when there are not four.
std::int32_t hex4_at(std::string_view input, std::size_t at) {
  if (input.size() - at < 4) return -1;
  std::int32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(input[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(std::int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Decodes the escape whose 'u' was just consumed, where `pos` stands after the 'u'. Returns
// how many bytes after the 'u' it used. A form that is not a code point (too few digits, a
// lone surrogate) reads as the letter u and uses nothing, so its digits are read as plain
// string bytes.
std::size_t decode_unicode_escape(std::string_view input, std::size_t pos, std::string& out) {
  const std::int32_t unit = hex4_at(input, pos);
  if (unit < 0 || is_low_surrogate(unit)) {
    out.push_back('u');
    return 0;
  }
  if (!is_high_surrogate(unit)) {
    append_utf8(out, static_cast<std::uint32_t>(unit));
    return 4;
  }
  const std::size_t next = pos + 4;
  if (input.size() - next >= 6 && input[next] == '\\' && input[next + 1] == 'u') {
    const std::int32_t low = hex4_at(input, next + 2);
    if (is_low_surrogate(low)) {
      append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                           (static_cast<std::uint32_t>(low) - 0xDC00));
      return 10;
    }
  }
  out.push_back('u');
  return 0;
}

// The longest prefix of run that forms a decimal number, as the classic string-to-double
// conversion reads it; 0 when there is none or the value is out of range. from_chars never
// consults the locale but refuses a leading '+', which the classic conversion allows once,
// before the digits.
double convert_number(std::string_view run) {
  const char* first = run.data();
  const char* last = run.data() + run.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && (*first == '+' || *first == '-')) return 0.0;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc{}) return 0.0;
  return value;
}

// Reads an array of elements, each read by read_element and handed to keep; nothing when no
// '[' stands here. An element read that consumes nothing (no string where a string belongs,
// no object where a record does) would be read again and again: it ends the array and is
// dropped. At the end of the text, or before a comma, it is kept: a comma where an element
// should be yields an empty one.
template <typename ReadElement, typename Keep>
void read_guarded_array(PlainReader& reader, ReadElement read_element, Keep keep) {
  const std::string_view input = reader.input;
  std::size_t& pos = reader.pos;
  reader.skip_whitespace();
  if (current_byte(input, pos) != '[') return;
  ++pos;
  while (pos < input.size()) {
    reader.skip_whitespace();
    if (current_byte(input, pos) == ']') {
      ++pos;
      return;
    }
    const std::size_t before = pos;
    auto element = read_element();
    if (pos == before && pos < input.size() && input[pos] != ',') return;
    keep(std::move(element));
    reader.skip_whitespace();
    if (current_byte(input, pos) == ',') ++pos;
  }
}

void PlainReader::skip_whitespace() {
  while (pos < input.size() && is_whitespace(input[pos])) ++pos;
}

std::string PlainReader::read_string() {
  skip_whitespace();
  if (current_byte(input, pos) != '"') return {};
  ++pos;
  std::string result;
  while (pos < input.size()) {
    // Most bytes are plain: copy each run of them at once.
    std::size_t run_end = pos;
    while (run_end < input.size() && input[run_end] != '"' && input[run_end] != '\\') ++run_end;
    result.append(input.data() + pos, run_end - pos);
    pos = run_end;
    if (pos == input.size()) break;
    const char b = input[pos++];
    if (b == '"') return result;
    if (pos == input.size()) {
      // A backslash as the text's very last byte stands for itself.
      result.push_back(b);
      break;
    }
    const char e = input[pos++];
    switch (e) {
      case 'b':
        result.push_back('\b');
        break;
      case 'f':
        result.push_back('\f');
        break;
      case 'n':
        result.push_back('\n');
        break;
      case 'r':
        result.push_back('\r');
        break;
      case 't':
        result.push_back('\t');
        break;
      case 'u':
        pos += decode_unicode_escape(input, pos, result);
        break;
      default:
        // '"', '\\', '/' and every other escaped byte read as themselves.
        result.push_back(e);
        break;
    }
  }
  return result;
}

double PlainReader::read_number() {
  skip_whitespace();
  const std::size_t start = pos;
  while (pos < input.size() && is_number_byte(input[pos])) ++pos;
  return convert_number(input.substr(start, pos - start));
}

FileInfo PlainReader::read_file_info() {
  FileInfo record;
  skip_whitespace();
  if (current_byte(input, pos) != '{') return record;
  ++pos;
  // Every pass consumes at least the member's ':', so the loop ends.
  while (pos < input.size()) {
    skip_whitespace();
    if (current_byte(input, pos) == '}') {
      ++pos;
      return record;
    }
    const std::string member = read_string();
    skip_whitespace();
    if (current_byte(input, pos) != ':') return record;
    ++pos;
    if (member == "name") {
      record.name = read_string();
    } else if (member == "timestamp") {
      record.timestamp = read_number();
    } else if (member == "includes") {
      read_guarded_array(
          *this, [this] { return read_string(); },
          [&](std::string include) { record.includes.push_back(std::move(include)); });
    }
    // The value of any other member is not skipped: the next pass starts at its first byte.
    skip_whitespace();
    if (current_byte(input, pos) == ',') ++pos;
  }
  return record;
}

bool PlainReader::read_document(DependencyDatabase& db) {
  skip_whitespace();
  if (current_byte(input, pos) != '{') return false;
  ++pos;
  // Every pass consumes at least the member's ':', so the loop ends.
  while (pos < input.size()) {
    skip_whitespace();
    if (current_byte(input, pos) == '}') {
      ++pos;
      return true;
    }
    const std::string member = read_string();
    skip_whitespace();
    if (current_byte(input, pos) != ':') return true;
    ++pos;
    if (member == "root_files") {
      read_guarded_array(
          *this, [this] { return read_file_info(); },
          [&](FileInfo record) { db.add_root(std::move(record)); });
    } else if (member == "file_info") {
      skip_whitespace();
      if (current_byte(input, pos) == '{') {
        ++pos;
        while (pos < input.size()) {
          skip_whitespace();
          if (current_byte(input, pos) == '}') {
            ++pos;
            break;
          }
          std::string key = read_string();
          skip_whitespace();
          if (current_byte(input, pos) != ':') break;
          ++pos;
          FileInfo record = read_file_info();
          // The record's own name is kept even when it differs from the key.
          db.get_or_insert(std::move(key)) = std::move(record);
          skip_whitespace();
          if (current_byte(input, pos) == ',') ++pos;
        }
      }
    }
    // The value of any other member is not skipped: the next pass starts at its first byte.
    skip_whitespace();
    if (current_byte(input, pos) == ',') ++pos;
  }
  return true;
}

bool plain_load_json(DependencyDatabase& db, std::string_view text) {
  db.clear();
  PlainReader reader{text};
  return reader.read_document(db);
}

// Both readers load text into databases in the same state: fresh, or holding records in a map
// grown past its first bucket, as a context's is when it loads again. The map's order depends
// on that state and on the order of insertion, so the written text compares the order too.
::testing::AssertionResult same_load(std::string_view text, bool grown) {
  DependencyDatabase plain;
  DependencyDatabase fast;
  if (grown) {
    for (DependencyDatabase* db : {&plain, &fast}) {
      for (int i = 0; i < 40; ++i) db->get_or_insert("old" + std::to_string(i)).timestamp = 1.0;
      FileInfo old;
      old.name = "old0";
      old.visited = true;
      db->add_root(old);
    }
  }
  const bool plain_result = plain_load_json(plain, text);
  const bool fast_result = load_json(fast, text);
  const JsonWriter writer;
  if (plain_result != fast_result || !(plain.root_files == fast.root_files) ||
      !(plain.file_info == fast.file_info) ||
      writer.write_document(plain) != writer.write_document(fast)) {
    return ::testing::AssertionFailure()
           << "loads differ on the text " << ::testing::PrintToString(std::string(text))
           << "\nplain: " << plain_result << " " << writer.write_document(plain)
           << "\nfast:  " << fast_result << " " << writer.write_document(fast);
  }
  return ::testing::AssertionSuccess();
}

// The reader's own steps from a given byte: each gives the same value and stops on the same
// byte as the plain one.
::testing::AssertionResult same_steps(std::string_view text, std::size_t start) {
  PlainReader plain{text, start};
  JsonReader fast{text, start};
  const FileInfo plain_record = plain.read_file_info();
  const FileInfo fast_record = fast.read_file_info();
  if (!(plain_record == fast_record) || plain.pos != fast.pos) {
    return ::testing::AssertionFailure() << "read_file_info differs at " << start << " of "
                                         << ::testing::PrintToString(std::string(text));
  }
  plain.pos = fast.pos = start;
  if (plain.read_string() != fast.read_string() || plain.pos != fast.pos) {
    return ::testing::AssertionFailure() << "read_string differs at " << start << " of "
                                         << ::testing::PrintToString(std::string(text));
  }
  plain.pos = fast.pos = start;
  if (plain.read_number() != fast.read_number() || plain.pos != fast.pos) {
    return ::testing::AssertionFailure() << "read_number differs at " << start << " of "
                                         << ::testing::PrintToString(std::string(text));
  }
  return ::testing::AssertionSuccess();
}

// Pieces that the reading rules treat differently: the document's punctuation and member
// names, an escaped member name, every kind of escape and its broken forms, numbers that
// convert in part or not at all, and bytes that are no blank.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = {
      "{",
      "{",
      "}",
      "[",
      "]",
      ",",
      ",",
      ":",
      ":",
      " ",
      "\n\t",
      "\r",
      "\"root_files\"",
      "\"file_info\"",
      "\"name\"",
      "\"timestamp\"",
      "\"includes\"",
      "\"na\\u006de\"",
      "\"a.v\"",
      "\"inc/b.vh\"",
      "\"x\\\"y\"",
      "\"\\u0041\\u00e9\\u001f\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\udc00x\"",
      "\"\\u12\"",
      "\"\\/\\b\\q\"",
      "\"",
      "\\",
      "u00",
      "1700000000.500000",
      "12abc",
      "1.2.3",
      "-",
      "+1e5",
      "+-1",
      "1e999",
      "null",
      std::string("\0", 1),
      "\x01",
      "\xEF\xBB\xBF",
      "\"\xC3\xA9\"",
      "\"a long path/through/several/directories/of/the/tree.svh\""};
  return all;
}

std::string random_text(std::mt19937& engine) {
  const auto& all = pieces();
  std::string text = engine() % 10 != 0 ? "{" : "";
  const std::size_t count = engine() % 60;
  for (std::size_t i = 0; i < count; ++i) text += all[engine() % all.size()];
  return text;
}

TEST(JsonReaderDifferentialTest, RandomPiecesLoadAsThePlainReaderLoadsThem) {
  std::mt19937 engine(20261216);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(engine);
    ASSERT_TRUE(same_load(text, i % 2 == 1));
    ASSERT_TRUE(same_steps(text, engine() % (text.size() + 1)));
  }
}

// A small document of the writer's with escapes in its paths: every prefix of it, and every
// one of its bytes replaced by each byte that matters to the rules.
TEST(JsonReaderDifferentialTest, EveryCutAndEveryEditedByteOfADocument) {
  DependencyDatabase db = bench::synthetic_database(3);
  FileInfo& odd = db.get_or_insert("in\"c/\\a\tb\x01.vh");
  odd.name = "in\"c/\\a\tb\x01.vh";
  odd.timestamp = -2.5;
  odd.includes = {"", "\xC3\xA9.svh"};
  const std::string text = JsonWriter().write_document(db);
  for (std::size_t length = 0; length <= text.size(); ++length) {
    ASSERT_TRUE(same_load(text.substr(0, length), length % 2 == 0));
  }
  const std::string edits = std::string("{}[],:\" \\u0xe.+-") + '\0';
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char edit : edits) {
      std::string edited = text;
      edited[at] = edit;
      ASSERT_TRUE(same_load(edited, at % 2 == 0));
      std::string removed = text;
      removed.erase(at, 1);
      ASSERT_TRUE(same_steps(removed, at));
    }
  }
}

// The shapes of a large build, where arrays and the map grow many times over.
TEST(JsonReaderDifferentialTest, ABuildOfTwoThousandFilesLoadsAsThePlainReaderLoadsIt) {
  const std::string text = JsonWriter().write_document(bench::synthetic_database(2000));
  ASSERT_TRUE(same_load(text, false));
  ASSERT_TRUE(same_load(text, true));
}
}  // namespace
}  // namespace hdlix
