/*
 * Checks that a bulk scan leaves a Scanner in the same state as reading the same text one token at
 * a time. The texts go to expect_same_as_token_run, which compares includes, macros, conditionals
 * and position after each walk. Several tests also state the expected includes or macro text
 * outright through scanned, because two scans that agree could still share a mistake. The inputs
 * range from hand-written rows and truncated constructs to runs of tens of thousands of bytes and
 * seeded random mixes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scanner/byte_scan.h"
#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

using namespace std::string_literals;
using testing::expect_same_as_token_run;
using testing::run_by_tokens;
using testing::scanned;
using testing::sorted;

std::string all_bytes() {
  std::string s;
  // The counter is an int because an 8-bit one could never reach 256, and the loop would not end.
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Both sides are compared as char, so bytes from 128 up match whether or not char is signed.
std::string all_bytes_except(std::string_view excluded) {
  std::string s;
  for (int b = 0; b < 256; ++b) {
    if (excluded.find(static_cast<char>(b)) == std::string_view::npos) s += static_cast<char>(b);
  }
  return s;
}

// Complete constructs of every kind; their prefixes are texts that end inside them.
const std::vector<std::string>& constructs() {
  static const std::vector<std::string> list = {
      "// line comment `include \"x\"\r\n",
      "/* block * / `define X\n*/",
      "\"str\\\"ing \\\n `include\"",
      "8'hF_F 4'b?xz 1'sd9 3.14 10ns",
      "$id_1 a$b \xC3\xA9 \f\v",
      "`define F(a,\n b) a \\\r\n b // c\r\n",
      "`define E\r\n",
      "`undef F \\\n x\n",
      "`include \"a b\" `include <c\"d> `include `M \\\n x\n",
      "`ifdef F\n`elsif G\n`elseif H\n`else `include \"e\"\n`endif\n",
      "`ifndef G /* \n`define G\n`endif // x\n",
      "`timescale 1ns/1ps `resetall\n",
      "`1x `` ` `$ `\n",
  };
  return list;
}

TEST(RunTest, EmptyTextRunsNothing) {
  Scanner s;
  s.reset("");
  s.run();
  EXPECT_EQ(s.pos, 0u);
  EXPECT_EQ(s.line, 1);
  EXPECT_EQ(s.column, 1);
}

TEST(RunTest, RunFromTheMiddleContinuesFromPosLineAndColumn) {
  Scanner s;
  s.reset("ab\ncd `include \"a\"\n`include \"b\"");
  s.advance();
  s.advance();
  s.advance();
  s.advance();
  s.run();
  EXPECT_EQ(s.includes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.line, 3);
  EXPECT_EQ(s.column, 13);
}

TEST(RunTest, TextConsumedByHandlersNeverReachesTheTokenizer) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> includes;
  };
  // In the rows with a block opener, a tokenizer that saw it would take the following include into
  // a comment and "a" would be missing. In the define rows that hold an include of "x", the
  // opposite slip would show as an extra entry.
  const Row rows[] = {
      {"quote on an ifndef line", "`ifndef X \"\n`include \"a\"\n`endif", {"a"}},
      {"block opener on an undef line", "`undef X /*\n`include \"a\"", {"a"}},
      {"block opener on an elsif line",
       "`ifdef A\n`elsif X /*\n`else\n`include \"a\"\n`endif",
       {"a"}},
      {"block opener in a define body", "`define M /* `include \"x\"\n`include \"a\" */", {"a"}},
      {"line comment opener in a define body",
       "`define M // \\\n`include \"x\"\n`include \"a\"",
       {"a"}},
      {"block opener on an inactive include line",
       "`ifdef NO\n`include \"x\" /*\n`endif\n`include \"a\"",
       {"a"}},
      {"block opener on an inactive unknown directive line",
       "`ifdef NO\n`foo /*\n`endif\n`include \"a\"",
       {"a"}},
      {"block opener after a macro include", "`include `M /*\n`include \"a\"", {"a"}},
      {"quote in a parameter list", "`define F(\")\n`include \"a\"", {"a"}},
      {"backtick in a parameter list", "`define F(`include \"x\")\n`include \"a\"", {"a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scanned(row.text).includes, row.includes);
    expect_same_as_token_run(row.text);
  }
}

TEST(RunTest, TextsEndingInsideEveryConstruct) {
  for (const std::string& whole : constructs()) {
    // The bound is inclusive, so both the empty prefix and the whole construct run. For example, n
    // = 3 cuts the undef construct to "`un", in the middle of a directive name.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      const std::string text = whole.substr(0, n);
      SCOPED_TRACE(::testing::PrintToString(text));
      expect_same_as_token_run(text);
    }
  }
}

TEST(RunTest, EveryByteValueInEveryContext) {
  const std::string bytes = all_bytes();
  const std::string contexts[] = {
      "",        "/",          "//",         "/*",        "\"",          "\"\\",
      "`",       "`define X ", "`define X(", "`include ", "`include \"", "`include <",
      "`ifdef ", "`undef X",   "1'",         "8'h",       "a",
  };
  for (const std::string& before : contexts) {
    SCOPED_TRACE(before);
    expect_same_as_token_run(before + bytes);
    // The second copy starts in whatever state the first one ended. With an empty context the
    // quote (34) opens a string that nothing later in the first copy closes, and the line feed
    // (10) of the second copy ends it.
    expect_same_as_token_run(before + bytes + bytes);
    for (int b = 0; b < 256; ++b) {
      // The include on its own line makes a lasting effect of the byte visible: '*' after "/"
      // opens a comment that swallows it, while a plain letter leaves it to be recorded.
      const std::string text = before + static_cast<char>(b) + "x\n`include \"i\"";
      expect_same_as_token_run(text);
    }
  }
}

TEST(RunTest, AllBytesInsideDelimitersAreKept) {
  // Only the closing delimiter and the line feed are left out, so backslashes, backticks, zero
  // bytes and the other form's delimiter must come through unchanged.
  const std::string name = all_bytes_except("\"\n");
  EXPECT_EQ(scanned("`include \"" + name + "\"").includes, std::vector<std::string>{name});
  const std::string angled = all_bytes_except(">\n");
  EXPECT_EQ(scanned("`include <" + angled + ">").includes, std::vector<std::string>{angled});
  // Blanks go first so that none trail; the body ends at the line feed.
  const std::string body = " \t" + all_bytes_except(" \t\n");
  const Scanner s = scanned("`define M " + body + "\n`include \"a\"");
  // An ASSERT ends the test here on a null result, before the next line dereferences it.
  ASSERT_NE(s.macros.find("M"), nullptr);
  // The two leading blanks are not part of the stored text, hence substr(2).
  EXPECT_EQ(*s.macros.find("M"), body.substr(2));
  EXPECT_EQ(s.includes, std::vector<std::string>{"a"});
}

TEST(RunTest, LongRunsKeepExactLineAndColumn) {
  // Some runs are longer than 65535 bytes, so a line or column count held in 16 bits would wrap.
  // In the define text 30001 backslashes precede the line feed, and the last of them continues the
  // body onto the next line.
  const std::string texts[] = {
      std::string(100000, '\n') + "`include \"a\"" + std::string(5000, 'b'),
      std::string(70000, 'x') + "/" + std::string(70000, 'y'),
      "/*" + std::string(50000, '\n') + std::string(9999, '*') + "*/`include \"a\"",
      "\"" + std::string(40000, 'q') + "\"`include \"a\"",
      "`define M " + std::string(30000, '\\') + "\\\n" + std::string(30000, 'm') +
          "\n`include \"a\"",
      "`ifdef NO" + std::string(30000, ' ') + "\\\r\n" + std::string(30000, '\r') +
          "\n`include \"a\"",
      "//" + std::string(66000, '/') + "\n\n`include \"a\"",
  };
  for (const std::string& text : texts) {
    expect_same_as_token_run(text);
  }
  EXPECT_EQ(scanned(texts[0]).includes, std::vector<std::string>{"a"});
  EXPECT_EQ(scanned(texts[2]).includes, std::vector<std::string>{"a"});
  EXPECT_EQ(scanned(texts[3]).includes, std::vector<std::string>{"a"});
  EXPECT_EQ(scanned(texts[4]).includes, std::vector<std::string>{"a"});
  // The conditional on NO is never closed, so its single frame is still on the stack at the end.
  EXPECT_EQ(scanned(texts[5]).conditionals.size(), 1u);
}

TEST(RunTest, ConstructsAtEveryOffsetWithinABlock) {
  for (const std::string& construct : constructs()) {
    // Eighty leads put the construct's start at every offset of a block of 16, 32 or 64 bytes.
    for (std::size_t lead = 0; lead < 80; ++lead) {
      // The filler alternates because it changes the meaning too: after line feeds "8'hF_F" starts
      // a number, while after an 'a' the 8 belongs to the identifier "a8".
      const std::string text = std::string(lead, lead % 3 == 0 ? '\n' : 'a') + construct +
                               std::string(lead, 'z') + "\n`include \"tail\"";
      SCOPED_TRACE(::testing::PrintToString(text));
      expect_same_as_token_run(text);
    }
  }
}

TEST(RunTest, RandomTextsRunLikeTheTokenLoop) {
  // The zero byte needs the s suffix, since a plain literal would convert to an empty string.
  const std::string pieces[] = {
      "/",
      "*",
      "\"",
      "`",
      "\\",
      "\n",
      "\r",
      "'",
      " ",
      "\t",
      "a",
      "Z",
      "_",
      "$",
      "0",
      "9",
      "h",
      "b",
      "(",
      ")",
      "<",
      ">",
      "//",
      "/*",
      "*/",
      "\r\n",
      "\\\n",
      "\\\r\n",
      "define",
      "include",
      "ifdef",
      "ifndef",
      "elsif",
      "elseif",
      "else",
      "endif",
      "undef",
      "X",
      "Y",
      "\0"s,
      "\xC3",
      "`define X",
      "`ifdef X",
      "`include \"",
      "`else",
      "`endif",
      "`undef X",
      std::string(17, 'k'),
      std::string(33, '\n'),
      "abcdefghijklmnopqrstuvwxyz0123456789",
  };
  constexpr std::size_t piece_count = std::size(pieces);
  // With a fixed seed and plain remainders instead of a library distribution, each run builds the
  // same texts, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    // The first 2000 rounds use 0 to 23 pieces, which keeps a failing text short; later rounds go
    // up to 199.
    const std::size_t length = rng() % (round < 2000 ? 24 : 200);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += pieces[rng() % piece_count];
    SCOPED_TRACE(::testing::PrintToString(text));
    expect_same_as_token_run(text);
    // Stops at the first failing text, as EXPECT failures alone would let the remaining rounds run
    // and bury it.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace hdlix
