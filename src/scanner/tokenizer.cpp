#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/byte_scan.h"
#include "scanner/char_class.h"
#include "scanner/scanner.h"
#include "scanner/token.h"

namespace hdlix {

Token Scanner::finish(TokenKind kind, std::string token_text) const {
  return Token{kind, std::move(token_text), line, column};
}

Token Scanner::lex_token() {
  while (pos < text.size() && char_class::is(text[pos], char_class::whitespace)) advance();
  if (at_end()) return finish(TokenKind::End, {});
  const char b = peek();
  if (b == '/') {
    const char next = peek_at(1);
    if (next == '/') return lex_line_comment();
    if (next == '*') return lex_block_comment();
  } else if (b == '`') {
    return lex_directive();
  } else if (b == '"') {
    return lex_string();
  } else if (char_class::is(b, char_class::digit)) {
    return lex_number();
  } else if (char_class::is(b, char_class::identifier_start)) {
    return lex_identifier();
  }
  advance();
  return finish(TokenKind::Punct, std::string(1, b));
}

Token Scanner::lex_identifier() {
  std::string name;
  while (!at_end() && char_class::is(peek(), char_class::identifier_continuation)) {
    name += advance();
  }
  return finish(TokenKind::Identifier, std::move(name));
}

Token Scanner::lex_number() {
  std::string literal;
  while (!at_end()) {
    const char c = peek();
    if (!char_class::is(c, char_class::number_body)) break;
    literal += advance();
    // A base or sign letter counts only as the one byte right after the apostrophe.
    if (c == '\'' && !at_end() && char_class::is(peek(), char_class::base_letter)) {
      literal += advance();
    }
  }
  return finish(TokenKind::Number, std::move(literal));
}

Token Scanner::lex_string() {
  std::string contents;
  advance();
  while (!at_end()) {
    const char c = peek();
    if (c == '"') {
      advance();
      break;
    }
    if (c == '\n') break;
    advance();
    if (c != '\\') {
      contents += c;
      continue;
    }
    if (at_end()) break;
    const char escaped = advance();
    switch (escaped) {
      case 'n':
        contents += '\n';
        break;
      case 'r':
        contents += '\r';
        break;
      case 't':
        contents += '\t';
        break;
      default:
        contents += escaped;
        break;
    }
  }
  return finish(TokenKind::String, std::move(contents));
}

Token Scanner::lex_line_comment() {
  std::string body;
  advance();
  advance();
  while (!at_end()) {
    const char c = advance();
    if (c == '\n') break;
    body += c;
  }
  return finish(TokenKind::LineComment, std::move(body));
}

Token Scanner::lex_block_comment() {
  std::string body;
  advance();
  advance();
  while (!at_end()) {
    if (peek() == '*' && peek_at(1) == '/') {
      advance();
      advance();
      break;
    }
    body += advance();
  }
  return finish(TokenKind::BlockComment, std::move(body));
}

Token Scanner::lex_directive() {
  advance();
  std::string name;
  while (!at_end() && char_class::is(peek(), char_class::name)) name += advance();
  if (!name.empty()) dispatch_directive(name);
  return finish(TokenKind::Directive, std::move(name));
}

namespace {

// What the bytes from the current one on mean to the scan.
enum class Mode { Code, LineComment, BlockComment, String };

// Bits at and above position k of a chunk; none when k is past the chunk.
std::uint64_t from_bit(unsigned k) { return k < 64 ? ~std::uint64_t{0} << k : 0; }
std::uint64_t below_bit(unsigned k) {
  return k < 64 ? (std::uint64_t{1} << k) - 1 : ~std::uint64_t{0};
}

}  // namespace

// The same walk as calling lex_token until the end, without building any token.
// Identifiers, numbers, punctuation and whitespace never consume "/", a double quote or a
// backtick, so outside comments, strings and directive operands each of those three bytes
// starts a token, and the bytes between them matter only to line and column. The text goes
// by in 64-byte chunks, each turned into bit masks of the bytes that steer the scan; the walk
// hops from bit to bit, and the line feeds of a chunk are counted together. Directive
// handlers consume through the primitives, which keep line and column themselves, and the
// walk picks up wherever they stop.
void Scanner::run() {
  const char* data = text.data();
  const std::uint64_t size = text.size();
  byte_scan::LinePosition at = line_position();
  Mode mode = Mode::Code;
  std::uint64_t chunk = pos;
  // The first bit of the chunk not consumed yet. A two-byte step from the last bit of a chunk
  // leaves it at 64 or 65, which carries into the next chunk.
  unsigned k = 0;
  char tail[64];
  while (chunk < size) {
    const char* bytes = data + chunk;
    if (size - chunk < 64) {
      // Zero padding is none of the steering bytes, so the masks end with the text.
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, bytes, size - chunk);
      bytes = tail;
    }
    const std::uint64_t code_stops = byte_scan::chunk_mask<'/', '"', '`'>(bytes);
    const std::uint64_t line_feeds = byte_scan::chunk_mask<'\n'>(bytes);
    // Only strings and block comments need these; most chunks have neither.
    std::uint64_t string_stops = 0;
    std::uint64_t stars = 0;
    bool have_string_stops = false;
    bool have_stars = false;
    // Line feeds below this bit are already counted, by a directive handler.
    unsigned counted = 0;
    std::uint64_t next_chunk = chunk + 64;
    while (k < 64) {
      if (mode == Mode::Code) {
        const std::uint64_t hits = code_stops & from_bit(k);
        if (hits == 0) break;
        const unsigned i = static_cast<unsigned>(std::countr_zero(hits));
        const std::uint64_t at_byte = chunk + i;
        const char b = data[at_byte];
        if (b == '/') {
          const char next = at_byte + 1 < size ? data[at_byte + 1] : '\0';
          k = i + 1;
          if (next == '/') {
            mode = Mode::LineComment;
            k = i + 2;
          } else if (next == '*') {
            mode = Mode::BlockComment;
            k = i + 2;
          }
        } else if (b == '"') {
          mode = Mode::String;
          k = i + 1;
        } else {
          std::uint64_t name_end = at_byte + 1;
          // The terminating 0 of text ends a name at the end of the text.
          while (char_class::is(data[name_end], char_class::name)) ++name_end;
          k = i + 1;
          if (name_end == at_byte + 1) continue;
          // Neither the backtick nor the name holds a line feed.
          byte_scan::count_line_feeds(line_feeds & from_bit(counted) & below_bit(i), chunk, at);
          move_to(name_end, at);
          dispatch_directive(std::string_view(data + at_byte + 1, name_end - at_byte - 1));
          at = line_position();
          if (pos - chunk < 64) {
            k = static_cast<unsigned>(pos - chunk);
            counted = k;
          } else {
            next_chunk = pos;
            counted = 64;
            k = 64;
          }
        }
      } else if (mode == Mode::LineComment) {
        const std::uint64_t hits = line_feeds & from_bit(k);
        if (hits == 0) break;
        k = static_cast<unsigned>(std::countr_zero(hits)) + 1;
        mode = Mode::Code;
      } else if (mode == Mode::String) {
        if (!have_string_stops) {
          string_stops = byte_scan::chunk_mask<'"', '\\', '\n'>(bytes);
          have_string_stops = true;
        }
        const std::uint64_t hits = string_stops & from_bit(k);
        if (hits == 0) break;
        const unsigned i = static_cast<unsigned>(std::countr_zero(hits));
        const char b = bytes[i];
        if (b == '\\') {
          // A backslash takes the next byte along, a line feed included.
          k = i + 2;
        } else {
          // A closing quote is consumed; a line feed ends the string and is left over.
          k = b == '"' ? i + 1 : i;
          mode = Mode::Code;
        }
      } else {
        if (!have_stars) {
          stars = byte_scan::chunk_mask<'*'>(bytes);
          have_stars = true;
        }
        const std::uint64_t hits = stars & from_bit(k);
        if (hits == 0) break;
        const unsigned i = static_cast<unsigned>(std::countr_zero(hits));
        const std::uint64_t at_byte = chunk + i;
        k = i + 1;
        if (at_byte + 1 < size && data[at_byte + 1] == '/') {
          k = i + 2;
          mode = Mode::Code;
        }
      }
    }
    byte_scan::count_line_feeds(line_feeds & from_bit(counted), chunk, at);
    k = next_chunk == chunk + 64 && k > 64 ? k - 64 : 0;
    chunk = next_chunk;
  }
  move_to(size, at);
}

}  // namespace hdlix
