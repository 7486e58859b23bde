#pragma once

#include <cstdint>
#include <string>

namespace hdlix {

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

// One token as lex_token reads it. The scan (Scanner::run) never builds one: tokens serve the
// tests and the fuzzer, which hold the scan's walk against lex_token's.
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

}  // namespace hdlix
