/*
 * Checks how the text of a file list becomes words with line numbers, and how environment
 * variables in a single word are expanded. Most tests are tables: a row's text goes through
 * split_file_list with a fixed environment, and the words or the error that come back are compared
 * with the row. Two optional trailing arguments choose whether quotes and variables are
 * interpreted or kept as bytes, and separate tables cover those modes. A seeded random test then
 * mixes kinds of word and works out the expected lines by itself.
 */
#include "flow/file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix::flow {
namespace {

// The map is captured by value, so the returned function stays usable after this one has returned.
// EMPTY is set to nothing and gives an empty string, while an unknown name gives nullopt; the
// splitter drops an unquoted $EMPTY but refuses $NOPE, so the two must stay distinct.
Environment fixed_environment() {
  const std::map<std::string, std::string> values = {
      {"ROOT", "/proj"}, {"EMPTY", ""}, {"SPACED", "a b"}};
  return [values](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// One list text and the words it must give, each with the line it starts on, counted from 1. The
// name serves to label a failure.
struct SplitRow {
  const char* name;
  std::string text;
  std::vector<ListWord> words;
};

TEST(SplitFileListTest, EachSyntaxElement) {
  const std::vector<SplitRow> rows = {
      {.name = "blanks, tabs and line ends of any kind separate",
       .text = "a.sv  b.sv\tc.sv\r\nd.sv\n\n\ne.sv",
       .words = {{"a.sv", 1}, {"b.sv", 1}, {"c.sv", 1}, {"d.sv", 2}, {"e.sv", 5}}},
      {.name = "line comment to the end of the line",
       .text = "a.sv // b.sv c.sv\nd.sv //",
       .words = {{"a.sv", 1}, {"d.sv", 2}}},
      {.name = "comment openers inside a word are part of it, as the compilers read them",
       .text = "+incdir+x//y a.sv//note\nb.sv/*x*/c.sv",
       .words = {{"+incdir+x//y", 1}, {"a.sv//note", 1}, {"b.sv/*x*/c.sv", 2}}},
      {.name = "a line starting with # is a comment, a # further along is text",
       .text = "# generated\na.sv\n  \t# indented\nb.sv #c.sv\n#",
       .words = {{"a.sv", 2}, {"b.sv", 4}, {"#c.sv", 4}}},
      {.name = "a backslash keeps the byte after it, in and out of double quotes",
       .text = "+incdir+inc\\ 3 a\\\"b \\$ROOT \"x\\\"y\" '\\n' c\\\\d e\\\nf g\\",
       .words = {{"+incdir+inc 3", 1},
                 {"a\"b", 1},
                 {"$ROOT", 1},
                 {"x\"y", 1},
                 {"\\n", 1},
                 {"c\\d", 1},
                 {"e f", 1},
                 {"g\\", 2}}},
      {.name = "block comment over lines, lines still counted",
       .text = "/* a.sv\n b.sv\n*/ c.sv\n/**/d.sv",
       .words = {{"c.sv", 3}, {"d.sv", 4}}},
      {.name = "double and single quotes keep blanks and are removed",
       .text = "\"my dir/a.sv\" 'b c.sv' x\"y z\"w",
       .words = {{"my dir/a.sv", 1}, {"b c.sv", 1}, {"xy zw", 1}}},
      {.name = "comment openers inside quotes are text",
       .text = "\"a//b.sv\" '/*c*/'",
       .words = {{"a//b.sv", 1}, {"/*c*/", 1}}},
      {.name = "a quoted empty argument stays, an empty expansion goes",
       .text = "'' $EMPTY \"$EMPTY\"",
       .words = {{"", 1}, {"", 1}}},
      {.name = "three spellings of a variable",
       .text = "$ROOT/a.sv ${ROOT}/b.sv $(ROOT)/c.sv +incdir+$ROOT/inc",
       .words =
           {{"/proj/a.sv", 1}, {"/proj/b.sv", 1}, {"/proj/c.sv", 1}, {"+incdir+/proj/inc", 1}}},
      {.name = "a name ends at the first byte that cannot continue it",
       .text = "$ROOT.sv $ROOT-x",
       .words = {{"/proj.sv", 1}, {"/proj-x", 1}}},
      {.name = "expanded in double quotes, not in single quotes",
       .text = "\"$ROOT/x y\" '$ROOT'",
       .words = {{"/proj/x y", 1}, {"$ROOT", 1}}},
      {.name = "a value with blanks stays one argument", .text = "$SPACED", .words = {{"a b", 1}}},
      {.name = "a dollar without a name stays",
       .text = "a$ $1 $-",
       .words = {{"a$", 1}, {"$1", 1}, {"$-", 1}}},
      {.name = "nothing but comments", .text = "// only\n/* comments */\n", .words = {}},
  };
  // The words and the error start empty for each row, so nothing carries over from the row before.
  // A refused text ends the whole test, since its words could not be compared, whereas a wrong
  // word list lets the remaining rows run.
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ListWord> words;
    std::string error;
    ASSERT_TRUE(split_file_list(row.text, "l.f", fixed_environment(), words, error)) << error;
    EXPECT_EQ(words, row.words);
  }
}

// A text that must be refused and the complete message expected for it, list name and line
// included, so a change of wording fails the test too.
struct ErrorRow {
  const char* name;
  std::string text;
  std::string error;
};

// As Icarus reads a list: quotes and backslashes are bytes of the word, so a define keeps its
// quotes and a blank always ends a word; comments and variables read as in any list.
TEST(SplitFileListTest, QuotesKeptAsIcarusKeepsThem) {
  const std::vector<SplitRow> rows = {
      {.name = "a quoted define value keeps its quotes",
       .text = "+define+HDR=\"a.vh\" +define+C='x'",
       .words = {{"+define+HDR=\"a.vh\"", 1}, {"+define+C='x'", 1}}},
      {.name = "a blank inside quotes still ends the word",
       .text = "\"a b.sv\" 'c d'",
       .words = {{"\"a", 1}, {"b.sv\"", 1}, {"'c", 1}, {"d'", 1}}},
      {.name = "a backslash is a byte of the path, before a blank too",
       .text = "+incdir+a\\b c\\ d\\",
       .words = {{"+incdir+a\\b", 1}, {"c\\", 1}, {"d\\", 1}}},
      {.name = "variables expand, inside quotes too",
       .text = "$ROOT/a.sv \"${ROOT}\" '$(ROOT)'",
       .words = {{"/proj/a.sv", 1}, {"\"/proj\"", 1}, {"'/proj'", 1}}},
      {.name = "comments and lines as in any list",
       .text = "# gen\n'a.sv' // \"b.sv\"\n/* \"c.sv\n*/ d.sv",
       .words = {{"'a.sv'", 2}, {"d.sv", 4}}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ListWord> words;
    std::string error;
    ASSERT_TRUE(
        split_file_list(row.text, "l.f", fixed_environment(), words, error, ListQuotes::Kept))
        << error;
    EXPECT_EQ(words, row.words);
  }
  // An unmatched quote is no error where quotes are bytes.
  std::vector<ListWord> words;
  std::string error;
  EXPECT_TRUE(
      split_file_list("a\"b.sv", "l.f", fixed_environment(), words, error, ListQuotes::Kept));
  EXPECT_EQ(words, (std::vector<ListWord>{{"a\"b.sv", 1}}));
}

// With variables kept, a "$" is a byte like any other, in and out of quotes, unset or not: the
// reader expands them in paths only.
TEST(SplitFileListTest, VariablesKeptForTheReader) {
  // $EMPTY comes out as a word here, although it would vanish if it were expanded. Escapes are
  // still resolved, so \$ROOT and $ROOT give the same word and whoever expands it later cannot
  // tell them apart.
  const std::vector<SplitRow> rows = {
      {.name = "each spelling stays as written",
       .text = "$ROOT/a.sv ${NOPE} $(ROOT) +define+P=$display",
       .words = {{"$ROOT/a.sv", 1}, {"${NOPE}", 1}, {"$(ROOT)", 1}, {"+define+P=$display", 1}}},
      {.name = "quotes and escapes still read, around a kept variable",
       .text = "\"$ROOT x\" '$ROOT' \\$ROOT\n$EMPTY",
       .words = {{"$ROOT x", 1}, {"$ROOT", 1}, {"$ROOT", 1}, {"$EMPTY", 2}}},
      {.name = "an unterminated reference is no error here",
       .text = "${ROOT\n$(",
       .words = {{"${ROOT", 1}, {"$(", 2}}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ListWord> words;
    std::string error;
    ASSERT_TRUE(split_file_list(row.text, "l.f", fixed_environment(), words, error,
                                ListQuotes::Removed, ListVariables::Kept))
        << error;
    EXPECT_EQ(words, row.words);
  }
}

// Tests the expansion of one word without any splitting: blanks and quotes are ordinary bytes, so
// '$ROOT' expands although the splitter would leave it alone in single quotes. The messages carry
// no list name or line, unlike those of split_file_list.
TEST(ExpandVariablesTest, EachSpellingAndEachError) {
  struct Row {
    const char* word;
    std::optional<std::string> out;  // nullopt: refused with error
    std::string error;
  };
  const std::vector<Row> rows = {
      {"plain/a.sv", "plain/a.sv", ""},
      {"$ROOT/a.sv", "/proj/a.sv", ""},
      {"x${ROOT}y$(ROOT)", "x/projy/proj", ""},
      {"$ROOT$ROOT", "/proj/proj", ""},
      {"a b/$SPACED", "a b/a b", ""},
      {"$EMPTY", "", ""},
      {"a$ $1 $- $", "a$ $1 $- $", ""},
      {"'$ROOT'", "'/proj'", ""},
      {"$NOPE/a.sv", std::nullopt, "environment variable NOPE is not set"},
      {"${ROOT", std::nullopt, "unterminated ${"},
      {"$()", std::nullopt, "empty variable name in $()"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    // The output starts with text in it to show that a successful call replaces the contents
    // instead of appending to them. The $EMPTY row depends on this, as its result must be an empty
    // string.
    std::string out = "left over";
    std::string error;
    const bool expanded = expand_variables(row.word, fixed_environment(), out, error);
    EXPECT_EQ(expanded, row.out.has_value());
    // After a refusal the message is checked and the output is not, so this test promises nothing
    // about what a failed call leaves there.
    if (row.out) {
      EXPECT_EQ(out, *row.out);
    } else {
      EXPECT_EQ(error, row.error);
    }
  }
}

// Random lists of words of every kind, plain ones among those that quote, escape or expand
// (and plain bytes running into them), separated by random blanks and line ends: each word
// comes out as its row says, on its line, whichever way it was read.
TEST(SplitFileListTest, RandomListsOfEveryKindOfWord) {
  // A fragment of list text and the word it must become. No piece holds a line end or starts a
  // comment at the beginning of a word, so a piece lies on one line and cannot swallow the pieces
  // after it. New pieces must keep to this, or the expected lines below go wrong.
  struct Piece {
    const char* text;
    const char* word;  // nullptr: the piece gives no word
  };
  // An unquoted $EMPTY gives no word, whereas a pair of quotes gives an empty one, hence nullptr
  // for the first and "" for the second.
  const Piece pieces[] = {
      {"a.sv", "a.sv"},
      {"+incdir+inc/x", "+incdir+inc/x"},
      {"-DW=8", "-DW=8"},
      {"a//b", "a//b"},
      {"x#y", "x#y"},
      {"rtl/very_long_directory_name/and_a_file_name_longer_than_sso.sv",
       "rtl/very_long_directory_name/and_a_file_name_longer_than_sso.sv"},
      {"\"a b\"", "a b"},
      {"'c$ROOT'", "c$ROOT"},
      {"ab\"c d\"", "abc d"},
      {"in\\ 3", "in 3"},
      {"$ROOT/x.sv", "/proj/x.sv"},
      {"pre${ROOT}", "pre/proj"},
      {"$EMPTY", nullptr},
      {"\"\"", ""},
      {"$", "$"},
      {"t$", "t$"},
  };
  // Every gap holds at least one separating byte, so neighbouring pieces never run together into
  // one word.
  const char* const gaps[] = {" ", "\t", "\n", "\r\n", "  \n\t", "\n\n"};
  // The seed is fixed and the raw output is reduced with %, so the same lists are built on each
  // run and with any standard library; the results of the library's distributions may differ
  // between implementations.
  std::mt19937 random(20261218);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    std::vector<ListWord> expected;
    std::int32_t line = 1;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const std::string_view gap = gaps[random() % std::size(gaps)];
      if (i != 0 || random() % 2 == 0) {
        text += gap;
        line += static_cast<std::int32_t>(std::count(gap.begin(), gap.end(), '\n'));
      }
      const Piece& piece = pieces[random() % std::size(pieces)];
      text += piece.text;
      if (piece.word != nullptr) expected.push_back(ListWord{piece.word, line});
    }
    // About half the texts have no final line end, so the last word must also be closed by the end
    // of the text.
    if (random() % 2 == 0) text += '\n';
    std::vector<ListWord> words;
    std::string error;
    ASSERT_TRUE(split_file_list(text, "l.f", fixed_environment(), words, error)) << error;
    EXPECT_EQ(words, expected) << text;
  }
}

TEST(SplitFileListTest, EachErrorNamesTheFileAndLine) {
  const std::vector<ErrorRow> rows = {
      {.name = "unset variable",
       .text = "a.sv\n\n$NOPE/b.sv",
       .error = "lists/l.f:3: environment variable NOPE is not set"},
      {.name = "a name runs over letters, digits and underscores",
       .text = "$ROOT_2/a.sv",
       .error = "lists/l.f:1: environment variable ROOT_2 is not set"},
      {.name = "unset variable in braces",
       .text = "a.sv\n${NOPE}",
       .error = "lists/l.f:2: environment variable NOPE is not set"},
      {.name = "unset variable in parentheses",
       .text = "\"$(NOPE)\"",
       .error = "lists/l.f:1: environment variable NOPE is not set"},
      {.name = "unterminated brace",
       .text = "a.sv\n${ROOT\n}",
       .error = "lists/l.f:2: unterminated ${"},
      {.name = "empty name", .text = "$()", .error = "lists/l.f:1: empty variable name in $()"},
      {.name = "unterminated double quote, named at its opening line",
       .text = "a.sv\n\"b.sv\nc.sv",
       .error = "lists/l.f:2: unterminated double quote"},
      {.name = "unterminated single quote",
       .text = "'b.sv",
       .error = "lists/l.f:1: unterminated single quote"},
      {.name = "unterminated block comment, named at its opening line",
       .text = "a.sv\n\n/* b.sv\n",
       .error = "lists/l.f:3: unterminated /* comment"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ListWord> words;
    std::string error;
    // The words are not compared after a refusal, so callers should not rely on what they hold
    // then.
    EXPECT_FALSE(split_file_list(row.text, "lists/l.f", fixed_environment(), words, error));
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
}  // namespace hdlix::flow
