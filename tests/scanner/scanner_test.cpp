/*
 * Tests the Scanner's state and the small operations that move it through a text. Each case loads
 * a text, calls one operation and compares pos, line and column together as a Position. Larger
 * moves such as skip_rest_of_line and advance_to are held to the same counting rules as advance,
 * which takes one byte at a time. The rules are that pos counts bytes from 0, line and column
 * count from 1, and only a line feed starts a new line.
 */
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace hdlix {
namespace {

using namespace std::string_literals;

// Groups the three counters so that one comparison covers them and a failure prints them together.
struct Position {
  std::uint64_t pos;
  std::int32_t line;
  std::int32_t column;
  friend bool operator==(const Position&, const Position&) = default;
};

Position position_of(const Scanner& s) { return {s.pos, s.line, s.column}; }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Position.
void PrintTo(const Position& p, std::ostream* os) {
  *os << "{pos " << p.pos << ", line " << p.line << ", column " << p.column << "}";
}

// Does not run the scan, so the scanner stands before the first byte and the caller picks the
// operation.
Scanner loaded(std::string text) {
  Scanner s;
  s.reset(std::move(text));
  return s;
}

TEST(ScannerStateTest, FreshScannerIsEmptyAtLineOneColumnOne) {
  const Scanner s;
  EXPECT_TRUE(s.text.empty());
  EXPECT_EQ(position_of(s), (Position{0, 1, 1}));
  EXPECT_TRUE(s.at_end());
  EXPECT_TRUE(s.includes.empty());
  EXPECT_TRUE(s.macros.empty());
  EXPECT_TRUE(s.conditionals.empty());
}

TEST(ScannerStateTest, ResetLoadsTextAndAtEndOnlyForEmptyText) {
  Scanner s = loaded("ab");
  EXPECT_EQ(s.text, "ab");
  EXPECT_EQ(position_of(s), (Position{0, 1, 1}));
  EXPECT_FALSE(s.at_end());
  s.reset("");
  EXPECT_TRUE(s.at_end());
}

TEST(ScannerStateTest, ResetRewindsAndEmptiesIncludesAndConditionalsButKeepsMacros) {
  // Neither conditional is closed, so run leaves two frames for reset to clear: an active one for
  // the ifdef and an inactive one for the ifndef.
  Scanner s = loaded("`define M 7\n`include \"a.vh\"\n`ifdef M\n`ifndef M\nx");
  s.run();
  ASSERT_EQ(s.includes.size(), 1u);
  ASSERT_EQ(s.conditionals.size(), 2u);
  s.reset("y\nz");
  EXPECT_EQ(position_of(s), (Position{0, 1, 1}));
  EXPECT_TRUE(s.includes.empty());
  EXPECT_TRUE(s.conditionals.empty());
  ASSERT_NE(s.macros.find("M"), nullptr);
  EXPECT_EQ(*s.macros.find("M"), "7");
}

// The zero returned past the end looks just like a zero byte in the text, so only at_end can tell
// the two apart.
TEST(ScannerPrimitiveTest, PeekGivesZeroPastTheEnd) {
  Scanner empty;
  EXPECT_EQ(empty.peek(), '\0');
  EXPECT_EQ(empty.peek_at(1), '\0');

  Scanner s = loaded("xyz");
  EXPECT_EQ(s.peek(), 'x');
  EXPECT_EQ(s.peek_at(1), 'y');
  EXPECT_EQ(s.peek_at(2), 'z');
  EXPECT_EQ(s.peek_at(3), '\0');
  s.advance();
  s.advance();
  EXPECT_EQ(s.peek(), 'z');
  EXPECT_EQ(s.peek_at(1), '\0');
  EXPECT_EQ(s.peek_at(2), '\0');
}

TEST(ScannerPrimitiveTest, ZeroByteInsideTextIsOrdinary) {
  // The s suffix keeps both zero bytes; a plain literal would load an empty text.
  Scanner s = loaded("\0\0"s);
  EXPECT_FALSE(s.at_end());
  EXPECT_EQ(s.advance(), '\0');
  EXPECT_EQ(position_of(s), (Position{1, 1, 2}));
  EXPECT_FALSE(s.at_end());
}

TEST(ScannerPrimitiveTest, AdvanceTracksLineAndColumnAfterEveryByte) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<Position> after_each;
  };
  const Row rows[] = {
      {.name = "line feed", .text = "a\nb", .after_each = {{1, 1, 2}, {2, 2, 1}, {3, 2, 2}}},
      {.name = "carriage return is one column",
       .text = "a\r\nb",
       .after_each = {{1, 1, 2}, {2, 1, 3}, {3, 2, 1}, {4, 2, 2}}},
      {.name = "tab is one column",
       .text = "\t\tx",
       .after_each = {{1, 1, 2}, {2, 1, 3}, {3, 1, 4}}},
      {.name = "lone carriage returns", .text = "\r\r", .after_each = {{1, 1, 2}, {2, 1, 3}}},
      {.name = "utf-8 bytes count one each",
       .text = "\xC3\xA9\n",
       .after_each = {{1, 1, 2}, {2, 1, 3}, {3, 2, 1}}},
      {.name = "empty lines", .text = "\n\n", .after_each = {{1, 2, 1}, {2, 3, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scanner s = loaded(row.text);
    for (std::size_t i = 0; i < row.after_each.size(); ++i) {
      EXPECT_EQ(s.advance(), row.text[i]);
      EXPECT_EQ(position_of(s), row.after_each[i]) << "after byte " << i;
    }
    const Position end = position_of(s);
    // At the end advance returns zero and moves nothing, so an extra call cannot push pos beyond
    // the text.
    EXPECT_EQ(s.advance(), '\0');
    EXPECT_EQ(position_of(s), end);
  }
}

// Signed overflow is undefined in C++, so a plain increment of these fields could not promise the
// wrapped values expected here.
TEST(ScannerPrimitiveTest, LineAndColumnWrapInsteadOfOverflowing) {
  Scanner s = loaded("\nab");
  s.line = INT32_MAX;
  // The byte consumed is the line feed, so line steps from INT32_MAX to INT32_MIN while column
  // returns to 1.
  s.advance();
  EXPECT_EQ(s.line, INT32_MIN);
  s.column = INT32_MAX;
  s.advance();
  EXPECT_EQ(s.column, INT32_MIN);

  Scanner bulk = loaded("x\ny");
  bulk.line = INT32_MAX;
  // The bulk path must wrap in the same way: one line feed takes line past the maximum, and the y
  // behind it gives column 2.
  bulk.run();
  EXPECT_EQ(bulk.line, INT32_MIN);
  EXPECT_EQ(bulk.column, 2);
}

TEST(ScannerPrimitiveTest, SkipBlanksStopsAtAnythingButSpaceAndTab) {
  struct Row {
    const char* name;
    std::string text;
    Position after;
  };
  const Row rows[] = {
      {.name = "stops on carriage return", .text = " \t \rx", .after = {3, 1, 4}},
      {.name = "stops on line feed, line unchanged", .text = "  \nx", .after = {2, 1, 3}},
      {.name = "stops at end", .text = "\t\t", .after = {2, 1, 3}},
      {.name = "nothing to skip", .text = "x ", .after = {0, 1, 1}},
      {.name = "form feed and vertical tab are not blanks", .text = " \f\v", .after = {1, 1, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scanner s = loaded(row.text);
    s.skip_blanks();
    EXPECT_EQ(position_of(s), row.after);
  }
}

// A digit may come first and '$' ends the name, unlike the tokenizer's identifiers, which may
// contain '$' but not start with a digit.
TEST(ScannerPrimitiveTest, ReadIdentifierTakesLettersDigitsAndUnderscoreOnly) {
  struct Row {
    std::string text;
    std::string identifier;
  };
  const Row rows[] = {
      {"FOO$BAR", "FOO"}, {"9lives x", "9lives"}, {"a_1_B(", "a_1_B"}, {"$x", ""}, {" x", ""},
      {"", ""},           {"ab\xC3", "ab"},       {"x\0y"s, "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Scanner s = loaded(row.text);
    EXPECT_EQ(s.read_identifier(), row.identifier);
    // Position moves by exactly the bytes returned, so "9lives" ends at pos 6, column 7, and an
    // empty result moves nothing.
    EXPECT_EQ(position_of(s), (Position{row.identifier.size(), 1,
                                        static_cast<std::int32_t>(row.identifier.size()) + 1}));
  }
}

TEST(ScannerPrimitiveTest, SkipRestOfLineEndsBehindTheLogicalLine) {
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t start;
    Position after;
  };
  // A line goes on only if a backslash stands directly before the LF or CR LF. Two backslashes
  // still continue it, because they are not read as an escaped pair. In the long row 40 + 2 + 37 +
  // 1 bytes give pos 80. Rows with a later start show that a backslash already passed no longer
  // counts, even when it touches the line end.
  const Row rows[] = {
      {.name = "plain line", .text = "abc\nd", .start = 0, .after = {4, 2, 1}},
      {.name = "empty line", .text = "\nd", .start = 0, .after = {1, 2, 1}},
      {.name = "no line feed", .text = "abc", .start = 0, .after = {3, 1, 4}},
      {.name = "already at end", .text = "ab", .start = 2, .after = {2, 1, 3}},
      {.name = "backslash continuation", .text = "a\\\nb\nc", .start = 0, .after = {5, 3, 1}},
      {.name = "backslash CR LF continuation",
       .text = "a\\\r\nb\nc",
       .start = 0,
       .after = {6, 3, 1}},
      {.name = "two continuations", .text = "\\\n\\\r\nx\ny", .start = 0, .after = {7, 4, 1}},
      {.name = "lone CR ends nothing", .text = "a\rb\nc", .start = 0, .after = {4, 2, 1}},
      {.name = "CR LF ends the line", .text = "a\r\nb", .start = 0, .after = {3, 2, 1}},
      {.name = "backslash then CR CR LF", .text = "\\\r\r\nx", .start = 0, .after = {4, 2, 1}},
      {.name = "backslash then other byte", .text = "\\x\ny", .start = 0, .after = {3, 2, 1}},
      {.name = "double backslash continues", .text = "\\\\\nx\ny", .start = 0, .after = {5, 3, 1}},
      {.name = "comment openers and quotes mean nothing",
       .text = "/* \" // \nx",
       .start = 0,
       .after = {9, 2, 1}},
      {.name = "backslash at the very end", .text = "ab\\", .start = 0, .after = {3, 1, 4}},
      {.name = "continuation into the end", .text = "a\\\n", .start = 0, .after = {3, 2, 1}},
      {.name = "backslash before the start does not continue",
       .text = "\\\nx\n",
       .start = 1,
       .after = {2, 2, 1}},
      {.name = "backslash CR before the start does not continue",
       .text = "\\\r\nx\n",
       .start = 2,
       .after = {3, 2, 1}},
      {.name = "backslash before the start, CR after it",
       .text = "\\\r\nx\n",
       .start = 1,
       .after = {3, 2, 1}},
      {.name = "long line with continuation far away",
       .text = std::string(40, 'x') + "\\\n" + std::string(37, 'y') + "\nz",
       .start = 0,
       .after = {80, 3, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The start is reached with advance rather than by setting pos, which would leave line and
    // column behind.
    Scanner s = loaded(row.text);
    while (s.pos < row.start) s.advance();
    s.skip_rest_of_line();
    EXPECT_EQ(position_of(s), row.after);
  }
}

TEST(ScannerPrimitiveTest, AdvanceToEqualsAdvancingByteByByte) {
  std::string text;
  // Mixes LF, CR LF and plain pairs into 557 bytes, so line ends fall at irregular distances from
  // the starting points.
  for (int i = 0; i < 300; ++i) text += (i % 7 == 0) ? "\n" : (i % 5 == 0 ? "\r\n" : "ab");
  for (std::uint64_t from : {0, 1, 17, 200}) {
    // The distances 15, 16 and 17 lie on both sides of a 16-byte step, where a bulk move could
    // miscount by one.
    for (std::uint64_t to : {std::uint64_t{0}, from, from + 1, from + 15, from + 16, from + 17,
                             from + 300, std::uint64_t{100000}}) {
      Scanner bulk = loaded(text);
      Scanner single = loaded(text);
      while (bulk.pos < from) bulk.advance();
      while (single.pos < from) single.advance();
      // A target at or behind pos must move nothing, and 100000 must stop at the end of the text.
      // The byte loop below needs its at_end test for that second case, because advance stands
      // still there and the loop would never finish.
      bulk.advance_to(to);
      while (single.pos < to && !single.at_end()) single.advance();
      EXPECT_EQ(position_of(bulk), position_of(single)) << "from " << from << " to " << to;
    }
  }
}

}  // namespace
}  // namespace hdlix
