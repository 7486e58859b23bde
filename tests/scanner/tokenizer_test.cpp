/*
 * Tests the tokens that lex_token cuts from a text, with their kind, text and position. Table rows
 * go through expect_tokens, which reads a whole text with tokens_of and compares the list entry by
 * entry, including the closing End. A token's line and column are those of the scanner after the
 * token has been read, so they also show how much input it consumed. Directives act on the scanner
 * while they are read, and for some of them this takes in the rest of the line, which is why their
 * position can lie on the next one.
 */
#include <gtest/gtest.h>

#include <cstdint>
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
using testing::tokens_of;

// Line and column give the place just behind the token: in "ab cd" the first identifier has column
// 3 and the second column 6.
struct Expected {
  TokenKind kind;
  std::string text;
  std::int32_t line;
  std::int32_t column;
};

struct Row {
  const char* name;
  std::string text;
  std::vector<Expected> tokens;  // up to and including End
};

constexpr TokenKind end_tok = TokenKind::End;
constexpr TokenKind id_tok = TokenKind::Identifier;
constexpr TokenKind str_tok = TokenKind::String;
constexpr TokenKind num_tok = TokenKind::Number;
constexpr TokenKind dir_tok = TokenKind::Directive;
constexpr TokenKind line_tok = TokenKind::LineComment;
constexpr TokenKind block_tok = TokenKind::BlockComment;
constexpr TokenKind punct_tok = TokenKind::Punct;

void expect_tokens(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<Token> got = tokens_of(row.text);
    // A wrong count leaves expect_tokens at once, so the loop never indexes past the shorter list.
    // The rows after it are then not checked either.
    ASSERT_EQ(got.size(), row.tokens.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("token " + std::to_string(i));
      EXPECT_EQ(got[i].kind, row.tokens[i].kind);
      EXPECT_EQ(got[i].text, row.tokens[i].text);
      EXPECT_EQ(got[i].line, row.tokens[i].line);
      EXPECT_EQ(got[i].column, row.tokens[i].column);
    }
  }
}

// Pins the numeric values, which jump from 4 to 7, so inserting or reordering kinds cannot shift
// them unnoticed.
TEST(TokenKindTest, ValuesAreFixed) {
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::End), 0);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::Identifier), 1);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::String), 2);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::Number), 3);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::Directive), 4);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::LineComment), 7);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::BlockComment), 8);
  EXPECT_EQ(static_cast<std::int32_t>(TokenKind::Punct), 9);
  // Four bytes match the 32-bit type used in the casts above.
  EXPECT_EQ(sizeof(TokenKind), 4u);
}

TEST(TokenizerTest, WhitespaceIdentifiersAndPunctuation) {
  expect_tokens({
      {.name = "empty text", .text = "", .tokens = {{end_tok, "", 1, 1}}},
      {.name = "only whitespace", .text = " \t\r\n \n", .tokens = {{end_tok, "", 3, 1}}},
      {.name = "two identifiers",
       .text = "ab cd",
       .tokens = {{id_tok, "ab", 1, 3}, {id_tok, "cd", 1, 6}, {end_tok, "", 1, 6}}},
      {.name = "slash between identifiers",
       .text = "a/b",
       .tokens =
           {{id_tok, "a", 1, 2}, {punct_tok, "/", 1, 3}, {id_tok, "b", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "slash last", .text = "/", .tokens = {{punct_tok, "/", 1, 2}, {end_tok, "", 1, 2}}},
      {.name = "slash before zero byte",
       .text = "/\0"s,
       .tokens = {{punct_tok, "/", 1, 2}, {punct_tok, "\0"s, 1, 3}, {end_tok, "", 1, 3}}},
      {.name = "dollar identifiers",
       .text = "$display a$b a1 _x",
       .tokens = {{id_tok, "$display", 1, 9},
                  {id_tok, "a$b", 1, 13},
                  {id_tok, "a1", 1, 16},
                  {id_tok, "_x", 1, 19},
                  {end_tok, "", 1, 19}}},
      {.name = "form feed, zero byte and high byte are punctuation",
       .text = "\f\0\xC3\v"s,
       .tokens = {{punct_tok, "\f", 1, 2},
                  {punct_tok, "\0"s, 1, 3},
                  {punct_tok, "\xC3", 1, 4},
                  {punct_tok, "\v", 1, 5},
                  {end_tok, "", 1, 5}}},
      {.name = "identifier stops at high byte",
       .text = "ab\xC3\xA9",
       .tokens = {{id_tok, "ab", 1, 3},
                  {punct_tok, "\xC3", 1, 4},
                  {punct_tok, "\xA9", 1, 5},
                  {end_tok, "", 1, 5}}},
      {.name = "backslash and apostrophe are punctuation",
       .text = "\\'",
       .tokens = {{punct_tok, "\\", 1, 2}, {punct_tok, "'", 1, 3}, {end_tok, "", 1, 3}}},
  });
}

TEST(TokenizerTest, Comments) {
  expect_tokens({
      {.name = "line comment keeps its carriage return",
       .text = "// note\r\nx",
       .tokens = {{line_tok, " note\r", 2, 1}, {id_tok, "x", 2, 2}, {end_tok, "", 2, 2}}},
      {.name = "line comment at end of text",
       .text = "//x",
       .tokens = {{line_tok, "x", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "bare line comment opener",
       .text = "//",
       .tokens = {{line_tok, "", 1, 3}, {end_tok, "", 1, 3}}},
      {.name = "line comment hides block opener and backtick",
       .text = "// /* `define X\ny",
       .tokens = {{line_tok, " /* `define X", 2, 1}, {id_tok, "y", 2, 2}, {end_tok, "", 2, 2}}},
      {.name = "empty block comment",
       .text = "/**/",
       .tokens = {{block_tok, "", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "slash after opener does not close",
       .text = "/*/ x */",
       .tokens = {{block_tok, "/ x ", 1, 9}, {end_tok, "", 1, 9}}},
      {.name = "unclosed block comment",
       .text = "/* a",
       .tokens = {{block_tok, " a", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "bare block opener",
       .text = "/*",
       .tokens = {{block_tok, "", 1, 3}, {end_tok, "", 1, 3}}},
      {.name = "block comment over lines",
       .text = "/*a\n\nb*/c",
       .tokens = {{block_tok, "a\n\nb", 3, 4}, {id_tok, "c", 3, 5}, {end_tok, "", 3, 5}}},
      {.name = "comments do not nest",
       .text = "/* /* */ */",
       .tokens = {{block_tok, " /* ", 1, 9},
                  {punct_tok, "*", 1, 11},
                  {punct_tok, "/", 1, 12},
                  {end_tok, "", 1, 12}}},
      {.name = "stars before the close",
       .text = "/***/",
       .tokens = {{block_tok, "*", 1, 6}, {end_tok, "", 1, 6}}},
      {.name = "star then end",
       .text = "/* *",
       .tokens = {{block_tok, " *", 1, 5}, {end_tok, "", 1, 5}}},
  });
}

TEST(TokenizerTest, StringLiterals) {
  expect_tokens({
      {.name = "escapes translated",
       .text = R"("a\tb\nc\rd\"e\\f\qg")",
       .tokens = {{str_tok, "a\tb\nc\rd\"e\\fqg", 1, 22}, {end_tok, "", 1, 22}}},
      {.name = "backslash as last byte is dropped",
       .text = "\"ab\\",
       .tokens = {{str_tok, "ab", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "unterminated string ends at its line",
       .text = "\"ab\ncd\"",
       .tokens =
           {{str_tok, "ab", 1, 4}, {id_tok, "cd", 2, 3}, {str_tok, "", 2, 4}, {end_tok, "", 2, 4}}},
      {.name = "escaped line feed continues the string",
       .text = "\"a\\\nb\"x",
       .tokens = {{str_tok, "a\nb", 2, 3}, {id_tok, "x", 2, 4}, {end_tok, "", 2, 4}}},
      {.name = "carriage return is an ordinary byte",
       .text = "\"a\r\"",
       .tokens = {{str_tok, "a\r", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "string hides comment openers and backtick",
       .text = "\"// /* `include\"",
       .tokens = {{str_tok, "// /* `include", 1, 17}, {end_tok, "", 1, 17}}},
      {.name = "lone quote", .text = "\"", .tokens = {{str_tok, "", 1, 2}, {end_tok, "", 1, 2}}},
      {.name = "zero byte and high byte kept",
       .text = "\"\0\xFF\""s,
       .tokens = {{str_tok, "\0\xFF"s, 1, 5}, {end_tok, "", 1, 5}}},
  });
}

TEST(TokenizerTest, Numbers) {
  // A number is read by which bytes may follow, not by a full grammar. Hex digits, underscores, x,
  // z and '?' are accepted whatever the base, so "1e9" and "0x1F" are one token each. An
  // apostrophe may bring one base or sign letter with it: in "5'sd3" the s comes in that way and
  // the d passes as a hex digit. In "1'hH" the h uses up that allowance, and since H is no hex
  // digit it starts an identifier.
  expect_tokens({
      {.name = "sized hex",
       .text = "8'hFF",
       .tokens = {{num_tok, "8'hFF", 1, 6}, {end_tok, "", 1, 6}}},
      {.name = "binary with x and z",
       .text = "4'b10xz",
       .tokens = {{num_tok, "4'b10xz", 1, 8}, {end_tok, "", 1, 8}}},
      {.name = "underscore",
       .text = "16'd0_9",
       .tokens = {{num_tok, "16'd0_9", 1, 8}, {end_tok, "", 1, 8}}},
      {.name = "exponent letter is a hex digit",
       .text = "1e9",
       .tokens = {{num_tok, "1e9", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "c-style hex",
       .text = "0x1F",
       .tokens = {{num_tok, "0x1F", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "real splits at the point",
       .text = "3.14",
       .tokens = {{num_tok, "3", 1, 2},
                  {punct_tok, ".", 1, 3},
                  {num_tok, "14", 1, 5},
                  {end_tok, "", 1, 5}}},
      {.name = "time unit is an identifier",
       .text = "10ns",
       .tokens = {{num_tok, "10", 1, 3}, {id_tok, "ns", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "unsized base starts no number",
       .text = "'h1F",
       .tokens = {{punct_tok, "'", 1, 2}, {id_tok, "h1F", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "sign letter after apostrophe",
       .text = "5'sd3",
       .tokens = {{num_tok, "5'sd3", 1, 6}, {end_tok, "", 1, 6}}},
      {.name = "only one letter rides on the apostrophe",
       .text = "1'hH",
       .tokens = {{num_tok, "1'h", 1, 4}, {id_tok, "H", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "apostrophe at the end",
       .text = "1'",
       .tokens = {{num_tok, "1'", 1, 3}, {end_tok, "", 1, 3}}},
      {.name = "apostrophe before a non-base letter",
       .text = "1'g",
       .tokens = {{num_tok, "1'", 1, 3}, {id_tok, "g", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "two apostrophes",
       .text = "1''B",
       .tokens = {{num_tok, "1''B", 1, 5}, {end_tok, "", 1, 5}}},
      {.name = "question mark and capital X and Z",
       .text = "2'b?XZ",
       .tokens = {{num_tok, "2'b?XZ", 1, 7}, {end_tok, "", 1, 7}}},
      {.name = "number stops before a slash",
       .text = "1/2",
       .tokens = {{num_tok, "1", 1, 2},
                  {punct_tok, "/", 1, 3},
                  {num_tok, "2", 1, 4},
                  {end_tok, "", 1, 4}}},
      {.name = "number stops before a quote",
       .text = "9\"a\"",
       .tokens = {{num_tok, "9", 1, 2}, {str_tok, "a", 1, 5}, {end_tok, "", 1, 5}}},
  });
}

TEST(TokenizerTest, DirectiveTokens) {
  expect_tokens({
      {.name = "backtick then blank",
       .text = "` x",
       .tokens = {{dir_tok, "", 1, 2}, {id_tok, "x", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "backtick then dollar",
       .text = "`$x",
       .tokens = {{dir_tok, "", 1, 2}, {id_tok, "$x", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "lone backtick", .text = "`", .tokens = {{dir_tok, "", 1, 2}, {end_tok, "", 1, 2}}},
      {.name = "two backticks",
       .text = "``x",
       .tokens = {{dir_tok, "", 1, 2}, {dir_tok, "x", 1, 4}, {end_tok, "", 1, 4}}},
      {.name = "name may start with a digit",
       .text = "`1x y",
       .tokens = {{dir_tok, "1x", 1, 4}, {id_tok, "y", 1, 6}, {end_tok, "", 1, 6}}},
      {.name = "unknown directive leaves its operands to the tokenizer",
       .text = "`timescale 1ns/1ps",
       .tokens = {{dir_tok, "timescale", 1, 11},
                  {num_tok, "1", 1, 13},
                  {id_tok, "ns", 1, 15},
                  {punct_tok, "/", 1, 16},
                  {num_tok, "1", 1, 17},
                  {id_tok, "ps", 1, 19},
                  {end_tok, "", 1, 19}}},
      {.name = "token position is after the handler's line",
       .text = "`define W 8 // c\nx",
       .tokens = {{dir_tok, "define", 2, 1}, {id_tok, "x", 2, 2}, {end_tok, "", 2, 2}}},
      {.name = "ifdef line with comment is consumed whole",
       .text = "`ifdef A /* c\n*/ x",
       .tokens = {{dir_tok, "ifdef", 2, 1},
                  {punct_tok, "*", 2, 2},
                  {punct_tok, "/", 2, 3},
                  {id_tok, "x", 2, 5},
                  {end_tok, "", 2, 5}}},
      {.name = "else leaves its line to the tokenizer",
       .text = "`else x",
       .tokens = {{dir_tok, "else", 1, 6}, {id_tok, "x", 1, 8}, {end_tok, "", 1, 8}}},
      {.name = "include stops behind the closing quote",
       .text = "`include \"a.vh\" // c",
       .tokens = {{dir_tok, "include", 1, 16}, {line_tok, " c", 1, 21}, {end_tok, "", 1, 21}}},
      {.name = "directive name stops at dollar",
       .text = "`ab$c",
       .tokens = {{dir_tok, "ab", 1, 4}, {id_tok, "$c", 1, 6}, {end_tok, "", 1, 6}}},
  });
}

TEST(TokenizerTest, DirectiveRunsBeforeItsTokenIsReturned) {
  Scanner s;
  // One directive is read per call, which lets the test look at the scanner between the two.
  s.reset("`define WIDTH 8\n`include \"a.vh\"\n");
  const Token define = lex_token(s);
  EXPECT_EQ(define.kind, TokenKind::Directive);
  EXPECT_EQ(define.text, "define");
  // The macro must already be stored when the define token comes back, because later conditionals
  // depend on it.
  ASSERT_NE(s.macros.find("WIDTH"), nullptr);
  EXPECT_EQ(*s.macros.find("WIDTH"), "8");
  // Still empty here, as lex_token must not run a directive ahead of the one it returns.
  EXPECT_TRUE(s.includes.empty());
  const Token include = lex_token(s);
  EXPECT_EQ(include.text, "include");
  EXPECT_EQ(s.includes, std::vector<std::string>{"a.vh"});
}

TEST(TokenizerTest, EveryByteValueStartsTheTokenOfItsClass) {
  for (int value = 0; value < 256; ++value) {
    const char b = static_cast<char>(value);
    SCOPED_TRACE("byte " + std::to_string(value));
    // Built from a count and a byte so that the zero byte also gives a text of length one.
    const std::string text(1, b);
    // Punctuation is the fallback: a byte that none of the classes below claims is a token holding
    // just itself.
    TokenKind expected = punct_tok;
    std::string expected_text = text;
    if (b == ' ' || b == '\t' || b == '\r' || b == '\n') {
      expected = end_tok;
      // A blank alone produces no token, so the first entry is already End.
      expected_text = "";
    } else if (b == '"') {
      expected = str_tok;
      // The quote opens a string that the end of the text closes at once, and the quote itself is
      // not part of the token text.
      expected_text = "";
    } else if (b == '`') {
      expected = dir_tok;
      // A lone backtick is a directive without a name, so the text is empty here as well.
      expected_text = "";
    } else if ((b >= '0' && b <= '9')) {
      expected = num_tok;
    } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == '$') {
      expected = id_tok;
    }
    const std::vector<Token> got = tokens_of(text);
    // Guards the got[0] and got.back() below, which are undefined on an empty vector.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, expected);
    EXPECT_EQ(got[0].text, expected_text);
    EXPECT_EQ(got.back().kind, end_tok);
    EXPECT_EQ(got.back().line, b == '\n' ? 2 : 1);
    EXPECT_EQ(got.back().column, b == '\n' ? 1 : 2);
  }
}

}  // namespace
}  // namespace hdlix
