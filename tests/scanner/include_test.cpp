/*
 * Checks which names an include directive yields and where its token ends. Each text is scanned
 * twice by expect_rows: one scan gives the names recorded over the whole text, the other the first
 * token, whose kind and end position are compared. The rows cover names taken byte for byte,
 * malformed names, and includes in skipped regions, comments and strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

using namespace std::string_literals;
using testing::lex_token;
using testing::Token;
using testing::TokenKind;

struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> includes;
  // Where the first token ends; for the include directive, behind what its handler consumed.
  std::int32_t line;
  // Counted in bytes from 1, behind the token: 8 bytes of directive word, a blank and 6 bytes of
  // quoted a.vh end at column 16. A tab counts as one.
  std::int32_t column;
  TokenKind kind = TokenKind::Directive;  // of the first token
};

void expect_rows(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(testing::scanned(row.text).includes, row.includes);
    const Token t = testing::tokens_of(row.text).front();
    EXPECT_EQ(t.kind, row.kind);
    EXPECT_EQ(t.line, row.line);
    EXPECT_EQ(t.column, row.column);
  }
}

// The opening delimiter picks the closing one, and the bytes between are kept as they are. A
// backslash escapes nothing, so the name in that row closes at the second quote and the token ends
// at column 14, in front of b. The s suffix keeps the text with a zero byte from being cut there.
TEST(IncludeTest, NamesAsWrittenBetweenTheirDelimiters) {
  const Row rows[] = {
      {.name = "quoted",
       .text = "`include \"a.vh\"",
       .includes = {"a.vh"},
       .line = 1,
       .column = 16},
      {.name = "angle brackets",
       .text = "`include <a.vh>",
       .includes = {"a.vh"},
       .line = 1,
       .column = 16},
      {.name = "tab before the name",
       .text = "`include\t\"a\"",
       .includes = {"a"},
       .line = 1,
       .column = 13},
      {.name = "inner blanks kept",
       .text = "`include \" a b.vh \"",
       .includes = {" a b.vh "},
       .line = 1,
       .column = 20},
      {.name = "angle bracket inside quotes",
       .text = "`include \"a>b\"",
       .includes = {"a>b"},
       .line = 1,
       .column = 15},
      {.name = "quote inside angle brackets",
       .text = "`include <a\"b>",
       .includes = {"a\"b"},
       .line = 1,
       .column = 15},
      {.name = "no escape processing",
       .text = "`include \"a\\\"b\"",
       .includes = {"a\\"},
       .line = 1,
       .column = 14},
      {.name = "carriage return, zero and high bytes kept",
       .text = "`include \"a\r\0\xC3\""s,
       .includes = {"a\r\0\xC3"s},
       .line = 1,
       .column = 16},
      {.name = "comment openers are name bytes",
       .text = "`include \"// x\"",
       .includes = {"// x"},
       .line = 1,
       .column = 16},
      {.name = "same name twice is kept twice",
       .text = "`include \"a\"\n`include \"a\"",
       .includes = {"a", "a"},
       .line = 1,
       .column = 13},
      {.name = "two on one line in order",
       .text = "`include \"b\" `include <a>",
       .includes = {"b", "a"},
       .line = 1,
       .column = 13},
  };
  expect_rows(rows);
}

TEST(IncludeTest, MalformedNamesAreAbsorbed) {
  const Row rows[] = {
      {.name = "missing closing quote at end of text",
       .text = "`include \"a.vh",
       .includes = {"a.vh"},
       .line = 1,
       .column = 15},
      {.name = "missing closing quote at end of line",
       .text = "`include \"a.vh\nb\"",
       .includes = {"a.vh"},
       .line = 1,
       .column = 15},
      {.name = "missing closing bracket at end of line",
       .text = "`include <a.vh\r\n",
       .includes = {"a.vh\r"},
       .line = 1,
       .column = 16},
      {.name = "empty quoted name",
       .text = "`include \"\" x",
       .includes = {},
       .line = 1,
       .column = 12},
      {.name = "empty angle name", .text = "`include <>", .includes = {}, .line = 1, .column = 12},
      {.name = "lone quote at end", .text = "`include \"", .includes = {}, .line = 1, .column = 11},
      {.name = "quote then line feed",
       .text = "`include \"\n\"a\"",
       .includes = {},
       .line = 1,
       .column = 11},
      {.name = "no delimiter leaves the text to the tokenizer",
       .text = "`include a.v",
       .includes = {},
       .line = 1,
       .column = 10},
      {.name = "comment before the name",
       .text = "`include /* x */ \"a\"",
       .includes = {},
       .line = 1,
       .column = 10},
      {.name = "name on the next line is not read",
       .text = "`include\n\"a\"",
       .includes = {},
       .line = 1,
       .column = 9},
      {.name = "macro name consumes the line",
       .text = "`include `NAME \"a\"\n`include \"b\"",
       .includes = {"b"},
       .line = 2,
       .column = 1},
      {.name = "macro name continued line",
       .text = "`include `N \\\n\"a\"\n",
       .includes = {},
       .line = 3,
       .column = 1},
      {.name = "nothing after the name",
       .text = "`include",
       .includes = {},
       .line = 1,
       .column = 9},
      {.name = "only blanks after the name",
       .text = "`include  \t",
       .includes = {},
       .line = 1,
       .column = 12},
      {.name = "other directive words do not include",
       .text = "`include_x \"a\" `INCLUDE \"b\"",
       .includes = {},
       .line = 1,
       .column = 11},
  };
  expect_rows(rows);
}

TEST(IncludeTest, OnlyActiveIncludesAreRecorded) {
  const Row rows[] = {
      {.name = "inactive line consumed whole",
       .text = "`ifdef NO\n`include \"a\" `include \"b\"\n`endif\n`include \"c\"",
       .includes = {"c"},
       .line = 2,
       .column = 1},
      {.name = "inactive continued line consumed",
       .text = "`ifdef NO\n`include \"a\" \\\n`endif\n`include \"b\"\n`endif\n`include \"c\"",
       .includes = {"c"},
       .line = 2,
       .column = 1},
      {.name = "in comments and strings",
       .text = "// `include \"a\"\n/* `include \"b\" */ \"`include \\\"c\\\"\"",
       .includes = {},
       .line = 2,
       .column = 1,
       .kind = TokenKind::LineComment},
      {.name = "a comment after the name still runs",
       .text = "`include \"a\" // `include \"b\"\n`include \"c\"",
       .includes = {"a", "c"},
       .line = 1,
       .column = 13},
  };
  expect_rows(rows);
}

}  // namespace
}  // namespace hdlix
