#include "scanner/scanner.h"

#include <utility>

namespace hdlix {

void Scanner::reset(std::string new_text) {
  text = std::move(new_text);
  pos = 0;
  line = 1;
  column = 1;
  includes.clear();
  conditionals.clear();
  if (code_spans != nullptr) {
    code_spans->code.clear();
    code_spans->macro_bodies.clear();
    code_spans->open = true;
    code_spans->open_at = 0;
  }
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

void Scanner::skip_rest_of_line() {
  const char* data = text.data();
  const std::uint64_t size = text.size();
  const std::uint64_t start = pos;
  byte_scan::LinePosition at = line_position();
  std::uint64_t p = pos;
  while (true) {
    const std::uint64_t lf = byte_scan::find_line_feed(data, p, size);
    if (lf == size) {
      p = size;
      break;
    }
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
  byte_scan::count_line_feeds_in(text.data(), pos, offset, at);
  move_to(offset, at);
}

}  // namespace hdlix
