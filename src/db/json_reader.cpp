#include "db/json_reader.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db/json_format.h"

namespace hdlix {
namespace {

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

// The first double quote or backslash at or after from, or input.size(). Paths are long runs
// of plain bytes, so they are searched sixteen at a time; SSE2 is part of every x86-64.
std::size_t find_quote_or_backslash(std::string_view input, std::size_t from) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (input.size() - from >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + from));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
    from += 16;
  }
#endif
  while (from < input.size() && input[from] != '"' && input[from] != '\\') ++from;
  return from;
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

// A vector about to take `more` elements grows to exactly what it needs when that is at least
// double its room, else doubles: one array read into an empty vector leaves no slack, and
// many small repeated members still grow it geometrically.
template <typename T>
void make_room(std::vector<T>& items, std::size_t more) {
  const std::size_t needed = items.size() + more;
  if (needed <= items.capacity()) return;
  items.reserve(std::max(needed, 2 * items.capacity()));
}

// One pass of the reader over the text. Before an array is read, count_array steps over it
// with read_file_info<false> and skip_string, which follow exactly the same steps and end at
// exactly the same byte as the reads but keep nothing, so that the array is sized once and
// memory stays a fixed multiple of what the text says however many elements it holds. A
// count that came out wrong would only size an array badly; what is read never depends on it.
struct Cursor {
  Cursor(std::string_view text, std::size_t start) : input(text), pos(start) {}

  void skip_whitespace() {
    while (pos < input.size() && is_whitespace(input[pos])) ++pos;
  }

  char current() const { return current_byte(input, pos); }

  // One quoted string: a view into the text when it holds no escape, else into scratch, where
  // it is decoded. Valid until the next string read.
  std::string_view read_string_view() {
    skip_whitespace();
    if (current() != '"') return {};
    const std::size_t start = ++pos;
    const std::size_t stop = find_quote_or_backslash(input, start);
    if (stop == input.size()) {
      // Unterminated: the bytes up to the end of the text.
      pos = stop;
      return input.substr(start);
    }
    if (input[stop] == '"') {
      pos = stop + 1;
      return input.substr(start, stop - start);
    }
    return decode_string(start, stop);
  }

  // Ends on the same byte as read_string_view. Every escape is at least the backslash and the
  // byte after it; what a \u escape uses beyond those is hexadecimal digits and the second
  // backslash and 'u' of a pair, which the search steps over the same way.
  void skip_string() {
    skip_whitespace();
    if (current() != '"') return;
    ++pos;
    while (pos < input.size()) {
      // Escapes often come in a row: the byte after one is looked at before any search.
      if (input[pos] != '"' && input[pos] != '\\') {
        pos = find_quote_or_backslash(input, pos);
        if (pos == input.size()) return;
      }
      if (input[pos] == '"') {
        ++pos;
        return;
      }
      pos = std::min(pos + 2, input.size());
    }
  }

  std::string_view number_run() {
    skip_whitespace();
    const std::size_t start = pos;
    while (pos < input.size() && is_number_byte(input[pos])) ++pos;
    return input.substr(start, pos - start);
  }

  // An array of elements read by read_element and handed to keep; nothing when no '[' stands
  // here. An element read that consumes nothing (no string where a string belongs, no object
  // where a record does) would be read again and again: it ends the array and is dropped. At
  // the end of the text, or before a comma, it is kept: a comma where an element should be
  // yields an empty one.
  template <typename ReadElement, typename Keep>
  void read_guarded_array(ReadElement read_element, Keep keep) {
    skip_whitespace();
    if (current() != '[') return;
    ++pos;
    while (pos < input.size()) {
      skip_whitespace();
      if (current() == ']') {
        ++pos;
        return;
      }
      const std::size_t before = pos;
      auto element = read_element();
      if (pos == before && pos < input.size() && input[pos] != ',') return;
      keep(std::move(element));
      skip_whitespace();
      if (current() == ',') ++pos;
    }
  }

  // How many elements read_guarded_array would keep from here, without moving the cursor.
  template <typename SkipElement>
  std::size_t count_array(SkipElement skip_element) {
    const std::size_t start = pos;
    std::size_t count = 0;
    read_guarded_array(
        [&] {
          skip_element();
          return 0;
        },
        [&](int /*unused*/) { ++count; });
    pos = start;
    return count;
  }

  void read_includes(std::vector<std::string>& includes) {
    make_room(includes, count_array([this] { skip_string(); }));
    read_guarded_array([this] { return read_string_view(); },
                       [&](std::string_view include) { includes.emplace_back(include); });
  }

  // One record object, into record when Store (which starts as a default record), else only
  // stepped over.
  template <bool Store>
  void read_file_info(FileInfo* record) {
    skip_whitespace();
    if (current() != '{') return;
    ++pos;
    // Every pass consumes at least the member's ':', so the loop ends.
    while (pos < input.size()) {
      skip_whitespace();
      if (current() == '}') {
        ++pos;
        return;
      }
      const Member member = read_member_name();
      skip_whitespace();
      if (current() != ':') return;
      ++pos;
      switch (member) {
        case Member::Name:
          if constexpr (Store) {
            record->name = std::string(read_string_view());
          } else {
            skip_string();
          }
          break;
        case Member::Timestamp:
          if constexpr (Store) {
            record->timestamp = convert_number(number_run());
          } else {
            number_run();
          }
          break;
        case Member::Includes:
          if constexpr (Store) {
            read_includes(record->includes);
          } else {
            read_guarded_array(
                [this] {
                  skip_string();
                  return 0;
                },
                [](int /*unused*/) {});
          }
          break;
        case Member::Other:
          // The value of any other member is not skipped: the next pass starts at its first
          // byte.
          break;
      }
      skip_whitespace();
      if (current() == ',') ++pos;
    }
  }

  bool read_document(DependencyDatabase& db) {
    skip_whitespace();
    if (current() != '{') return false;
    ++pos;
    // Every pass consumes at least the member's ':', so the loop ends.
    while (pos < input.size()) {
      skip_whitespace();
      if (current() == '}') {
        ++pos;
        return true;
      }
      const std::string_view member = read_string_view();
      skip_whitespace();
      if (current() != ':') return true;
      ++pos;
      if (member == json::root_files_member) {
        read_roots(db);
      } else if (member == json::file_info_member) {
        read_entries(db);
      }
      // The value of any other member is not skipped: the next pass starts at its first byte.
      skip_whitespace();
      if (current() == ',') ++pos;
    }
    return true;
  }

  enum class Member { Name, Timestamp, Includes, Other };

  Member read_member_name() {
    const std::string_view member = read_string_view();
    if (member == json::name_member) return Member::Name;
    if (member == json::timestamp_member) return Member::Timestamp;
    if (member == json::includes_member) return Member::Includes;
    return Member::Other;
  }

  std::string_view decode_string(std::size_t start, std::size_t stop) {
    scratch.assign(input.data() + start, stop - start);
    pos = stop;
    while (pos < input.size()) {
      const char b = input[pos++];
      if (b == '"') return scratch;
      if (pos == input.size()) {
        // A backslash as the text's very last byte stands for itself.
        scratch.push_back(b);
        break;
      }
      const char e = input[pos++];
      switch (e) {
        case 'b':
          scratch.push_back('\b');
          break;
        case 'f':
          scratch.push_back('\f');
          break;
        case 'n':
          scratch.push_back('\n');
          break;
        case 'r':
          scratch.push_back('\r');
          break;
        case 't':
          scratch.push_back('\t');
          break;
        case 'u':
          pos += decode_unicode_escape(input, pos, scratch);
          break;
        default:
          // '"', '\\', '/' and every other escaped byte read as themselves.
          scratch.push_back(e);
          break;
      }
      // Most bytes are plain: copy each run of them at once. Escapes often come in a row, so
      // the next byte is looked at first.
      if (pos < input.size() && (input[pos] == '\\' || input[pos] == '"')) continue;
      const std::size_t run_end = find_quote_or_backslash(input, pos);
      scratch.append(input.data() + pos, run_end - pos);
      pos = run_end;
    }
    return scratch;
  }

  void read_roots(DependencyDatabase& db) {
    make_room(db.root_files, count_array([this] { read_file_info<false>(nullptr); }));
    read_guarded_array(
        [this] {
          FileInfo record;
          read_file_info<true>(&record);
          return record;
        },
        [&](FileInfo record) { db.add_root(std::move(record)); });
  }

  void read_entries(DependencyDatabase& db) {
    skip_whitespace();
    if (current() != '{') return;
    ++pos;
    while (pos < input.size()) {
      skip_whitespace();
      if (current() == '}') {
        ++pos;
        return;
      }
      std::string key(read_string_view());
      skip_whitespace();
      if (current() != ':') return;
      ++pos;
      FileInfo record;
      read_file_info<true>(&record);
      // The record's own name is kept even when it differs from the key.
      db.get_or_insert(std::move(key)) = std::move(record);
      skip_whitespace();
      if (current() == ',') ++pos;
    }
  }

  std::string_view input;
  // Only ever moves forward, except where count_array puts it back, and never passes
  // input.size().
  std::size_t pos;

  // Where strings with escapes are decoded; reused, so one load allocates it once.
  std::string scratch;
};

}  // namespace

void JsonReader::skip_whitespace() {
  while (pos < input.size() && is_whitespace(input[pos])) ++pos;
}

std::string JsonReader::read_string() {
  Cursor cursor(input, pos);
  std::string result(cursor.read_string_view());
  pos = cursor.pos;
  return result;
}

double JsonReader::read_number() {
  Cursor cursor(input, pos);
  const double value = convert_number(cursor.number_run());
  pos = cursor.pos;
  return value;
}

FileInfo JsonReader::read_file_info() {
  Cursor cursor(input, pos);
  FileInfo record;
  cursor.read_file_info<true>(&record);
  pos = cursor.pos;
  return record;
}

bool JsonReader::read_document(DependencyDatabase& db) {
  Cursor cursor(input, pos);
  const bool result = cursor.read_document(db);
  pos = cursor.pos;
  return result;
}

bool load_json(DependencyDatabase& db, std::string_view text) {
  db.clear();
  JsonReader reader{text};
  return reader.read_document(db);
}

}  // namespace hdlix
