#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "scanner/char_class.h"
#include "scanner/scanner.h"

namespace hdlix::testing {

// The values are fixed; 5 and 6 are unassigned.
enum class TokenKind : std::int32_t {
  End = 0,
  Identifier = 1,
  String = 2,
  Number = 3,
  Directive = 4,
  LineComment = 7,
  BlockComment = 8,
  Punct = 9,
};

// One token as lex_token reads it.
struct Token {
  TokenKind kind = TokenKind::End;
  // Strings have their escapes translated; comments exclude their delimiters.
  std::string text;
  // The position of the first byte after the token, not of its first byte. For a directive,
  // after whatever its handler consumed.
  std::int32_t line = 1;
  std::int32_t column = 1;

  friend bool operator==(const Token&, const Token&) = default;
};

// A reference for the scan: the text read one token after another, byte by byte through the
// scanner's character primitives, each directive name handed to the scanner's dispatcher as
// it is met. A build never reads tokens: Scanner::run walks the same rules in bulk
// (scanner/chunk_walk.h) and must leave the scanner exactly as lex_token to End does. Each
// reader below lex_token starts with pos on its token's first byte.
Token lex_token(Scanner& s);
Token lex_identifier(Scanner& s);
Token lex_string(Scanner& s);
Token lex_number(Scanner& s);
Token lex_line_comment(Scanner& s);
Token lex_block_comment(Scanner& s);
Token lex_directive(Scanner& s);

inline Token finished(const Scanner& s, TokenKind kind, std::string text) {
  return Token{kind, std::move(text), s.line, s.column};
}

inline Token lex_token(Scanner& s) {
  while (!s.at_end() && char_class::is(s.peek(), char_class::whitespace)) s.advance();
  if (s.at_end()) return finished(s, TokenKind::End, {});
  const char b = s.peek();
  if (b == '/') {
    const char next = s.peek_at(1);
    if (next == '/') return lex_line_comment(s);
    if (next == '*') return lex_block_comment(s);
  } else if (b == '`') {
    return lex_directive(s);
  } else if (b == '"') {
    return lex_string(s);
  } else if (char_class::is(b, char_class::digit)) {
    return lex_number(s);
  } else if (char_class::is(b, char_class::identifier_start)) {
    return lex_identifier(s);
  }
  s.advance();
  return finished(s, TokenKind::Punct, std::string(1, b));
}

inline Token lex_identifier(Scanner& s) {
  std::string name;
  while (!s.at_end() && char_class::is(s.peek(), char_class::identifier_continuation)) {
    name += s.advance();
  }
  return finished(s, TokenKind::Identifier, std::move(name));
}

inline Token lex_number(Scanner& s) {
  std::string literal;
  while (!s.at_end()) {
    const char c = s.peek();
    if (!char_class::is(c, char_class::number_body)) break;
    literal += s.advance();
    // A base or sign letter counts only as the one byte right after the apostrophe.
    if (c == '\'' && !s.at_end() && char_class::is(s.peek(), char_class::base_letter)) {
      literal += s.advance();
    }
  }
  return finished(s, TokenKind::Number, std::move(literal));
}

inline Token lex_string(Scanner& s) {
  std::string contents;
  s.advance();
  while (!s.at_end()) {
    const char c = s.peek();
    if (c == '"') {
      s.advance();
      break;
    }
    if (c == '\n') break;
    s.advance();
    if (c != '\\') {
      contents += c;
      continue;
    }
    if (s.at_end()) break;
    const char escaped = s.advance();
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
  return finished(s, TokenKind::String, std::move(contents));
}

inline Token lex_line_comment(Scanner& s) {
  std::string body;
  s.advance();
  s.advance();
  while (!s.at_end()) {
    const char c = s.advance();
    if (c == '\n') break;
    body += c;
  }
  return finished(s, TokenKind::LineComment, std::move(body));
}

inline Token lex_block_comment(Scanner& s) {
  std::string body;
  s.advance();
  s.advance();
  while (!s.at_end()) {
    if (s.peek() == '*' && s.peek_at(1) == '/') {
      s.advance();
      s.advance();
      break;
    }
    body += s.advance();
  }
  return finished(s, TokenKind::BlockComment, std::move(body));
}

inline Token lex_directive(Scanner& s) {
  s.advance();
  std::string name;
  while (!s.at_end() && char_class::is(s.peek(), char_class::name)) name += s.advance();
  if (!name.empty()) s.dispatch_directive(name);
  return finished(s, TokenKind::Directive, std::move(name));
}

}  // namespace hdlix::testing
