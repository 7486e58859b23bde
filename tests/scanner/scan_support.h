#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/conditional_frame.h"
#include "scanner/macro_table.h"
#include "scanner/scanner.h"
#include "support/token_reader.h"

namespace hdlix {

// Readable failure output for the records that tests compare whole.
inline void PrintTo(const ConditionalFrame& f, std::ostream* os) {
  *os << "{active " << f.active << ", taken " << f.taken << ", else_seen " << f.else_seen << "}";
}

}  // namespace hdlix

namespace hdlix::testing {

// A scanner that has run over text.
inline Scanner scanned(std::string text) {
  Scanner s;
  s.reset(std::move(text));
  s.run();
  return s;
}

// The scan loop as the tokenizer defines it: one lex_token after another, every token
// discarded. The fast run must leave a scanner in exactly this state.
inline void run_by_tokens(Scanner& s) {
  if (s.at_end()) return;
  while (true) {
    const Token t = lex_token(s);
    if (t.kind == TokenKind::End || s.at_end()) return;
  }
}

// Every token of text up to and including End.
inline std::vector<Token> tokens_of(std::string text) {
  Scanner s;
  s.reset(std::move(text));
  std::vector<Token> out;
  while (true) {
    out.push_back(lex_token(s));
    if (out.back().kind == TokenKind::End) return out;
  }
}

// The table's entries in name order, for comparing whole tables; a name met twice while
// walking the table fails the test.
inline std::map<std::string, std::string> sorted(const MacroTable& table) {
  std::map<std::string, std::string> out;
  table.for_each([&out](std::string_view name, std::string_view text) {
    EXPECT_TRUE(out.emplace(name, text).second) << "stored twice: " << name;
  });
  return out;
}

}  // namespace hdlix::testing
