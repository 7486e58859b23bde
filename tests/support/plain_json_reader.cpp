#include "support/plain_json_reader.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

namespace hdlix::testing {
namespace {

// The byte at `at`, or -1 at the end, so that a 0 byte in the text is never taken for the end.
int byte_at(std::string_view text, std::size_t at) {
  return at < text.size() ? static_cast<unsigned char>(text[at]) : -1;
}

std::optional<std::uint32_t> four_hex_digits(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < 4) return std::nullopt;
  constexpr std::string_view digits = "0123456789abcdef";
  std::uint32_t value = 0;
  for (const char c : text.substr(at, 4)) {
    const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t digit = digits.find(lower);
    if (digit == std::string_view::npos) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string utf8(std::uint32_t code_point) {
  if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
  const std::size_t continuations = code_point < 0x800 ? 1 : code_point < 0x10000 ? 2 : 3;
  constexpr unsigned lead_marks[] = {0x00, 0xC0, 0xE0, 0xF0};
  std::string out(continuations + 1, '\0');
  for (std::size_t i = continuations; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  out[0] = static_cast<char>(lead_marks[continuations] | code_point);
  return out;
}

// What "\u" stands for, with pos on the byte after the 'u' and moved past the digits used:
// the code point of four hexadecimal digits, or of a high and a low surrogate written as two
// escapes in a row. Anything else (too few digits, a surrogate alone) is the letter u itself,
// and the bytes after it are read as they stand.
std::string unicode_escape(std::string_view text, std::size_t& pos) {
  const std::optional<std::uint32_t> unit = four_hex_digits(text, pos);
  if (!unit || is_low_surrogate(*unit)) return "u";
  if (*unit < 0xD800 || *unit > 0xDBFF) {
    pos += 4;
    return utf8(*unit);
  }
  if (text.substr(pos + 4, 2) == "\\u") {
    const std::optional<std::uint32_t> low = four_hex_digits(text, pos + 6);
    if (low && is_low_surrogate(*low)) {
      pos += 10;
      return utf8(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
    }
  }
  return "u";
}

// The members of the object whose '{' is at reader.pos, each handed by name to read_value,
// which reads its value (or leaves it, to be read as the next member's name).
template <typename ReadValue>
void read_members(PlainJsonReader& reader, ReadValue read_value) {
  ++reader.pos;
  for (;;) {
    reader.skip_whitespace();
    const int first = byte_at(reader.input, reader.pos);
    if (first == -1) return;
    if (first == '}') {
      ++reader.pos;
      return;
    }
    std::string name = reader.read_string();
    reader.skip_whitespace();
    if (byte_at(reader.input, reader.pos) != ':') return;
    ++reader.pos;
    read_value(std::move(name));
    reader.skip_whitespace();
    if (byte_at(reader.input, reader.pos) == ',') ++reader.pos;
  }
}

// The elements of the array at reader.pos, if one starts there, each handed to keep.
template <typename ReadElement, typename Keep>
void read_elements(PlainJsonReader& reader, ReadElement read_element, Keep keep) {
  reader.skip_whitespace();
  if (byte_at(reader.input, reader.pos) != '[') return;
  ++reader.pos;
  while (reader.pos < reader.input.size()) {
    reader.skip_whitespace();
    if (byte_at(reader.input, reader.pos) == ']') {
      ++reader.pos;
      return;
    }
    const std::size_t start = reader.pos;
    auto element = read_element();
    const int after = byte_at(reader.input, reader.pos);
    if (reader.pos == start && after != -1 && after != ',') return;
    keep(std::move(element));
    reader.skip_whitespace();
    if (byte_at(reader.input, reader.pos) == ',') ++reader.pos;
  }
}

}  // namespace

void PlainJsonReader::skip_whitespace() {
  constexpr std::string_view blanks = " \t\n\r";
  while (pos < input.size() && blanks.find(input[pos]) != std::string_view::npos) ++pos;
}

std::string PlainJsonReader::read_string() {
  skip_whitespace();
  if (byte_at(input, pos) != '"') return {};
  ++pos;
  std::string out;
  while (pos < input.size()) {
    const char c = input[pos++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos == input.size()) {
      out += '\\';
      break;
    }
    const char escaped = input[pos++];
    switch (escaped) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        out += unicode_escape(input, pos);
        break;
      default:
        out += escaped;
        break;
    }
  }
  return out;
}

double PlainJsonReader::read_number() {
  skip_whitespace();
  constexpr std::string_view number_bytes = "0123456789+-.eE";
  const std::size_t start = pos;
  while (pos < input.size() && number_bytes.find(input[pos]) != std::string_view::npos) ++pos;
  const std::string run(input.substr(start, pos - start));
  // Its own "C" locale: another test may have set the process's to one with a decimal comma.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end = nullptr;
  errno = 0;
  const double value = ::strtod_l(run.c_str(), &end, c_locale);
  if (end == run.c_str() || errno == ERANGE) return 0.0;
  return value;
}

FileInfo PlainJsonReader::read_file_info() {
  FileInfo record;
  skip_whitespace();
  if (byte_at(input, pos) != '{') return record;
  read_members(*this, [&](const std::string& name) {
    if (name == "name") {
      record.name = read_string();
    } else if (name == "timestamp") {
      record.timestamp = read_number();
    } else if (name == "includes") {
      read_elements(
          *this, [this] { return read_string(); },
          [&record](std::string include) { record.includes.push_back(std::move(include)); });
    }
  });
  return record;
}

bool PlainJsonReader::read_document(DependencyDatabase& db) {
  skip_whitespace();
  if (byte_at(input, pos) != '{') return false;
  read_members(*this, [&](const std::string& name) {
    if (name == "root_files") {
      read_elements(
          *this, [this] { return read_file_info(); },
          [&db](FileInfo root) { db.add_root(std::move(root)); });
    } else if (name == "file_info") {
      skip_whitespace();
      if (byte_at(input, pos) != '{') return;
      // The record's own name is kept, whatever key it is stored under.
      read_members(*this, [&](std::string key) {
        FileInfo record = read_file_info();
        db.get_or_insert(std::move(key)) = std::move(record);
      });
    }
  });
  return true;
}

bool plain_load_json(DependencyDatabase& db, std::string_view text) {
  db.clear();
  PlainJsonReader reader{text};
  return reader.read_document(db);
}

}  // namespace hdlix::testing
