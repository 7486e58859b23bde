#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/byte_scan.h"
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

// The position a finished run must report, counted here independently of the scanner.
inline void expect_at_end_of(const Scanner& s, const std::string& text) {
  EXPECT_EQ(s.pos, text.size());
  const auto line_feeds = std::count(text.begin(), text.end(), '\n');
  const std::size_t last = text.rfind('\n');
  const std::size_t line_bytes = last == std::string::npos ? text.size() : text.size() - last - 1;
  EXPECT_EQ(s.line, 1 + line_feeds);
  EXPECT_EQ(static_cast<std::size_t>(s.column), 1 + line_bytes);
}

// Runs text token by token and through each bulk walk this processor can take (run's own
// choice, the baseline's and, where the processor has it, AVX2's), and checks that they agree
// on everything a scan leaves behind.
inline void expect_same_as_token_run(const std::string& text) {
  Scanner slow;
  slow.reset(text);
  run_by_tokens(slow);
  struct Walk {
    const char* name;
    void (Scanner::*run)();
  };
  const Walk walks[] = {
      {"run", &Scanner::run}, {"baseline", &Scanner::run_baseline}, {"avx2", &Scanner::run_avx2}};
  for (const Walk& walk : walks) {
    if (walk.run == &Scanner::run_avx2 && !byte_scan::avx2_supported()) continue;
    SCOPED_TRACE(walk.name);
    Scanner fast;
    fast.reset(text);
    (fast.*walk.run)();
    EXPECT_EQ(fast.includes, slow.includes);
    EXPECT_EQ(sorted(fast.macros), sorted(slow.macros));
    EXPECT_EQ(fast.conditionals, slow.conditionals);
    EXPECT_EQ(fast.pos, slow.pos);
    EXPECT_EQ(fast.line, slow.line);
    EXPECT_EQ(fast.column, slow.column);
    expect_at_end_of(fast, text);
  }
}

}  // namespace hdlix::testing
