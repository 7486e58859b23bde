#include "support/reference_word_cutter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace hdlix::testing {
namespace {

using flow::unit_words::Kind;
using flow::unit_words::Word;

// What each byte can start or continue, looked up once per byte.
enum ByteClass : unsigned char { Space = 1, NameStart = 2, NameByte = 4 };

constexpr std::array<unsigned char, 256> byte_classes = [] {
  std::array<unsigned char, 256> classes{};
  for (const unsigned char c : std::string_view(" \t\n\r\f\v")) classes[c] = Space;
  for (unsigned c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (letter) classes[c] = NameStart | NameByte;
    if ((c >= '0' && c <= '9') || c == '$') classes[c] = NameByte;
  }
  return classes;
}();

bool is_name_byte(char c) { return (byte_classes[static_cast<unsigned char>(c)] & NameByte) != 0; }

bool is_space(char c) { return byte_classes[static_cast<unsigned char>(c)] == Space; }

// The end of the run of name bytes starting at p, a byte at a time.
std::size_t name_end(const char* data, std::size_t p, std::size_t size) {
  while (p < size && is_name_byte(data[p])) ++p;
  return p;
}

// Appends word unless it is punctuation after punctuation: no pattern looks at more than one
// separator, so a run of them is kept as one, which spares most of the list's entries.
void push_word(std::vector<Word>& out, Kind kind, std::string_view text) {
  if (kind == Kind::Other && !out.empty() && out.back().kind == Kind::Other) return;
  out.push_back({kind, text});
}

}  // namespace

void reference_cut_words(std::string_view text, std::size_t begin, std::size_t end,
                         std::vector<Word>& out) {
  const char* data = text.data();
  std::size_t p = begin;
  while (p < end) {
    const char c = data[p];
    const unsigned char byte_class = byte_classes[static_cast<unsigned char>(c)];
    if (byte_class == Space) {
      ++p;
      continue;
    }
    const std::size_t start = p;
    if ((byte_class & NameStart) != 0) {
      // Bounded by the text, not the span: a span ends before a directive's backtick, after a
      // line feed or at the end of the text, never inside a name.
      p = name_end(data, p + 1, text.size());
      out.push_back({Kind::Name, text.substr(start, p - start)});
      continue;
    }
    if (c == '/' && p + 1 < end && data[p + 1] == '/') {
      const void* line_feed = std::memchr(data + p, '\n', end - p);
      p = line_feed == nullptr
              ? end
              : static_cast<std::size_t>(static_cast<const char*>(line_feed) - data);
      continue;
    }
    if (c == '/' && p + 1 < end && data[p + 1] == '*') {
      p += 2;
      for (;;) {
        const void* star = std::memchr(data + p, '*', end - p);
        if (star == nullptr) {
          p = end;
          break;
        }
        p = static_cast<std::size_t>(static_cast<const char*>(star) - data) + 1;
        if (p < end && data[p] == '/') {
          ++p;
          break;
        }
      }
      continue;
    }
    if (c == '"') {
      ++p;
      while (p < end && data[p] != '"' && data[p] != '\n') p += data[p] == '\\' ? 2 : 1;
      p = std::min(end, p + 1);
      continue;
    }
    if (c == '\\') {
      // An escaped name runs to white space; a backslash before a line feed continues a
      // macro body.
      ++p;
      while (p < end && !is_space(data[p])) ++p;
      if (p > start + 1) push_word(out, Kind::Identifier, text.substr(start + 1, p - start - 1));
      continue;
    }
    if (c == '`') {
      ++p;
      while (p < end && is_name_byte(data[p])) ++p;
      push_word(out, Kind::Macro, text.substr(start, p - start));
      continue;
    }
    if ((byte_class & NameByte) != 0) {
      // A number or a $name.
      while (p < end && is_name_byte(data[p])) ++p;
      push_word(out, Kind::Other, text.substr(start, p - start));
      continue;
    }
    if (c == '\'') {
      // A based number's digits ('hFF, 'sb1) would otherwise read as a name.
      ++p;
      if (p < end && (data[p] == 's' || data[p] == 'S')) ++p;
      if (p < end && std::string_view("bBoOdDhH").find(data[p]) != std::string_view::npos) {
        ++p;
        while (p < end && is_space(data[p])) ++p;
        while (p < end && (is_name_byte(data[p]) || data[p] == '?')) ++p;
      }
      push_word(out, Kind::Other, text.substr(start, p - start));
      continue;
    }
    ++p;
    Kind kind = Kind::Other;
    if (c == ':') {
      if (p < end && data[p] == ':') {
        ++p;
        kind = Kind::Scope;
      } else {
        kind = Kind::Colon;
      }
    } else if (c == '#') {
      if (p < end && data[p] == '#') {
        ++p;
      } else {
        kind = Kind::Hash;
      }
    } else if (c == '.') {
      kind = Kind::Dot;
    }
    push_word(out, kind, text.substr(start, p - start));
  }
}

}  // namespace hdlix::testing
