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

// The same walk as calling lex_token until the end, without building any token. Identifiers,
// numbers, punctuation and whitespace never consume "/", a double quote or a backtick, so
// every one of those three bytes outside comments, strings and directive operands starts a
// token of its own, and the bytes between two of them have no effect beyond line and column.
// The walk jumps from one to the next and then reads the comment, string or directive
// exactly as the lex_* readers would.
void Scanner::run() {
  const char* data = text.data();
  const std::uint64_t size = text.size();
  std::uint64_t p = pos;
  byte_scan::LinePosition at = line_position();
  while (true) {
    p = byte_scan::find_counting<'/', '"', '`'>(data, p, size, at);
    if (p == size) break;
    const char b = data[p];
    if (b == '/') {
      const char next = p + 1 < size ? data[p + 1] : '\0';
      if (next == '/') {
        const void* found = std::memchr(data + p + 2, '\n', size - p - 2);
        if (found == nullptr) {
          p = size;
          break;
        }
        p = static_cast<std::uint64_t>(static_cast<const char*>(found) - data) + 1;
        ++at.line;
        at.line_start = p;
      } else if (next == '*') {
        p += 2;
        while (true) {
          p = byte_scan::find_counting<'*'>(data, p, size, at);
          if (p == size) break;
          if (p + 1 < size && data[p + 1] == '/') {
            p += 2;
            break;
          }
          ++p;
        }
      } else {
        ++p;
      }
    } else if (b == '"') {
      ++p;
      while (true) {
        p = byte_scan::find<'"', '\\', '\n'>(data, p, size);
        if (p == size || data[p] == '\n') break;
        if (data[p] == '"') {
          ++p;
          break;
        }
        // A backslash takes the next byte along, a line feed included.
        p += 2;
        if (p > size) {
          p = size;
          break;
        }
        if (data[p - 1] == '\n') {
          ++at.line;
          at.line_start = p;
        }
      }
    } else {
      ++p;
      const std::uint64_t name_start = p;
      while (p < size && char_class::is(data[p], char_class::name)) ++p;
      if (p != name_start) {
        move_to(p, at);
        dispatch_directive(std::string_view(data + name_start, p - name_start));
        p = pos;
        at = line_position();
      }
    }
  }
  move_to(size, at);
}

}  // namespace hdlix
