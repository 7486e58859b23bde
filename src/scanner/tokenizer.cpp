// Scanner's tokenizer: lex_token and the readers of each kind of token. The scan itself does
// not come through here; Scanner::run walks the same rules without building tokens
// (chunk_walk.cpp).
#include <string>
#include <utility>

#include "scanner/char_class.h"
#include "scanner/scanner.h"
#include "scanner/token.h"

namespace hdlix {

// Every reader calls this last, when the bytes of its token are consumed, so line and column are
// those of the byte behind the token.
Token Scanner::finish(TokenKind kind, std::string token_text) const {
  return Token{kind, std::move(token_text), line, column};
}

Token Scanner::lex_token() {
  while (pos < text.size() && char_class::is(text[pos], char_class::whitespace)) advance();
  if (at_end()) return finish(TokenKind::End, {});
  const char b = peek();
  if (b == '/') {
    // At the last byte peek_at gives 0, so a lone "/" matches neither comment form and falls
    // through to Punct below.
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
  // Any byte no reader claimed becomes a token of its own. Each call thus consumes at least one
  // byte or returns End, which lets a caller loop until End.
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
    // An unclosed string stops before the line feed and leaves it for the next call.
    if (c == '\n') break;
    advance();
    if (c != '\\') {
      contents += c;
      continue;
    }
    // A backslash as the last byte of the text is dropped.
    if (at_end()) break;
    // The byte after a backslash is taken before the loop can test it, so an escaped quote does
    // not close the string and an escaped line feed carries it onto the next line.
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
    // The line feed is consumed but not kept. A backslash before it does not continue the comment.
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
  // The handler may move pos well past the name, so finish has to come after it. A backquote with
  // no name behind it runs nothing and gives a Directive with empty text.
  if (!name.empty()) dispatch_directive(name);
  return finish(TokenKind::Directive, std::move(name));
}

}  // namespace hdlix
