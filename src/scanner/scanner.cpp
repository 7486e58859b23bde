#include "scanner/scanner.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "scanner/char_class.h"

namespace hdlix {

void Scanner::reset(std::string new_text, std::string new_path) {
  text = std::move(new_text);
  path = std::move(new_path);
  pos = 0;
  line = 1;
  column = 1;
  includes.clear();
  conditionals.clear();
}

// Line and column count modulo 2^32 through unsigned arithmetic, so a text with more than
// 2^31 lines or bytes on one line wraps instead of overflowing.
char Scanner::advance() {
  if (pos >= text.size()) return '\0';
  const char c = text[pos++];
  if (c == '\n') {
    line = static_cast<std::int32_t>(static_cast<std::uint32_t>(line) + 1u);
    column = 1;
  } else {
    column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) + 1u);
  }
  return c;
}

void Scanner::skip_blanks() {
  // Blanks are never line feeds, so only the column moves.
  const std::uint64_t start = pos;
  while (pos < text.size() && char_class::is(text[pos], char_class::blank)) ++pos;
  column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                     static_cast<std::uint32_t>(pos - start));
}

std::string_view Scanner::take_identifier() {
  const std::uint64_t start = pos;
  while (pos < text.size() && char_class::is(text[pos], char_class::name)) ++pos;
  column = static_cast<std::int32_t>(static_cast<std::uint32_t>(column) +
                                     static_cast<std::uint32_t>(pos - start));
  return std::string_view(text).substr(start, pos - start);
}

std::string Scanner::read_identifier() { return std::string(take_identifier()); }

byte_scan::LinePosition Scanner::line_position() const {
  return {static_cast<std::uint32_t>(line), pos - (static_cast<std::uint32_t>(column) - 1u)};
}

void Scanner::move_to(std::uint64_t offset, byte_scan::LinePosition at) {
  assert(offset >= pos && offset <= text.size());
  pos = offset;
  line = static_cast<std::int32_t>(at.line);
  column = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset - at.line_start) + 1u);
}

void Scanner::skip_rest_of_line() {
  const char* data = text.data();
  const std::uint64_t size = text.size();
  const std::uint64_t start = pos;
  byte_scan::LinePosition at = line_position();
  std::uint64_t p = pos;
  while (true) {
    const void* found = std::memchr(data + p, '\n', size - p);
    if (found == nullptr) {
      p = size;
      break;
    }
    const auto lf = static_cast<std::uint64_t>(static_cast<const char*>(found) - data);
    ++at.line;
    at.line_start = lf + 1;
    p = lf + 1;
    // A backslash consumed before the skip began does not continue the line.
    const bool continued = (lf >= start + 1 && data[lf - 1] == '\\') ||
                           (lf >= start + 2 && data[lf - 1] == '\r' && data[lf - 2] == '\\');
    if (!continued) break;
  }
  move_to(p, at);
}

void Scanner::advance_to(std::uint64_t offset) {
  if (offset > text.size()) offset = text.size();
  if (offset <= pos) return;
  byte_scan::LinePosition at = line_position();
  byte_scan::find_counting<>(text.data(), pos, offset, at);
  move_to(offset, at);
}

}  // namespace hdlix
