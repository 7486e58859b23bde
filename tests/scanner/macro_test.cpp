/*
 * Checks the macro table on its own and the define and undef directives that fill it. Random table
 * steps are repeated on a std::map and compared, also for a table standing over a base that it
 * must leave unchanged. The directive tests scan short texts and compare the whole table and the
 * recorded includes, so a directive that takes too much or too little text shows in one or the
 * other. The last test checks the position where a directive ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scanner/macro_table.h"
#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

using namespace std::string_literals;
using testing::lex_token;
using testing::scanned;
using testing::sorted;
using testing::Token;
using testing::TokenKind;

TEST(MacroTableTest, InsertReplacesAndEraseOfAbsentNameDoesNothing) {
  MacroTable t;
  EXPECT_FALSE(t.contains("X"));
  t.insert("X", "1");
  t.insert("Y", "2");
  // Replaces the text of X and adds no entry, so the size stays 2.
  t.insert("X", "3");
  EXPECT_EQ(t.size(), 2u);
  ASSERT_NE(t.find("X"), nullptr);
  EXPECT_EQ(*t.find("X"), "3");
  t.erase("NEVER");
  EXPECT_EQ(t.size(), 2u);
  t.erase("X");
  EXPECT_FALSE(t.contains("X"));
  EXPECT_EQ(t.find("X"), nullptr);
  EXPECT_TRUE(t.contains("Y"));
  EXPECT_FALSE(t.contains(""));
}

TEST(MacroTableTest, RandomInsertsAndErasesMatchAnOrderedMap) {
  std::mt19937 rng(5);
  MacroTable table;
  std::map<std::string, std::string> model;
  for (int step = 0; step < 20000; ++step) {
    // Few distinct names, so probe runs collide, wrap and shift back often.
    const std::string name =
        "n" + std::to_string(rng() % 300) + (rng() % 4 == 0 ? "_long_name" : "");
    // About one step in three erases, often a name that is absent; the others insert or replace.
    if (rng() % 3 == 0) {
      table.erase(name);
      model.erase(name);
    } else {
      const std::string text = std::to_string(step);
      table.insert(name, text);
      model[name] = text;
    }
    // The whole table is compared only at every 997th step and at each of the last 99, which keeps
    // the test quick. The size and one lookup are checked at every step.
    if (step % 997 == 0 || step > 19900) {
      ASSERT_EQ(sorted(table), model) << "after step " << step;
    }
    ASSERT_EQ(table.size(), model.size());
    const std::string probe = "n" + std::to_string(rng() % 300);
    const std::string* found = table.find(probe);
    const auto it = model.find(probe);
    ASSERT_EQ(found != nullptr, it != model.end()) << probe;
    if (found != nullptr) {
      EXPECT_EQ(*found, it->second);
    }
  }
}

TEST(MacroTableTest, ClearRemovesEveryMacroAndTheTableStaysUsable) {
  MacroTable t;
  for (int i = 0; i < 100; ++i) t.insert("name_long_enough_to_allocate_" + std::to_string(i), "v");
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_FALSE(t.contains("name_long_enough_to_allocate_7"));
  t.insert("A", "1");
  t.insert("B", "2");
  t.erase("A");
  EXPECT_EQ(sorted(t), (std::map<std::string, std::string>{{"B", "2"}}));
  t.clear();
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.find("B"), nullptr);
}

TEST(MacroTableTest, EmptyNameIsNeverStored) {
  MacroTable t;
  t.insert("", "x");
  EXPECT_TRUE(t.empty());
  EXPECT_FALSE(t.contains(""));
  t.erase("");
  EXPECT_TRUE(t.empty());
}

// A file's table over the predefined one: random defines and undefs of names the base
// holds and names it does not must read exactly as a copy of the base changed in place
// would, and the base must come through untouched.
TEST(MacroTableTest, LayeredOverABaseMatchesACopyOfIt) {
  std::mt19937 rng(11);
  MacroTable base;
  std::map<std::string, std::string> base_model;
  // The base holds the 100 even names from n0 to n198, while the steps draw from n0 to n299. About
  // a third of the draws hit a base name; the others are names only the layer can define.
  for (int i = 0; i < 200; i += 2) {
    const std::string name = "n" + std::to_string(i);
    base.insert(name, "base" + std::to_string(i));
    base_model[name] = "base" + std::to_string(i);
  }
  MacroTable layer;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Clear has to come first because it also drops the base. Using one layer for four rounds
    // shows that definitions and hidden names of an earlier round do not come back.
    layer.clear();
    layer.stand_over(&base);
    std::map<std::string, std::string> model = base_model;
    // The size counts the names visible through the layer, so it is 100 before the layer defines
    // anything itself.
    ASSERT_EQ(layer.size(), model.size());
    for (int step = 0; step < 5000; ++step) {
      const std::string name = "n" + std::to_string(rng() % 300);
      if (rng() % 3 == 0) {
        layer.erase(name);
        model.erase(name);
      } else {
        const std::string text = "own" + std::to_string(step);
        layer.insert(name, text);
        model[name] = text;
      }
      ASSERT_EQ(layer.size(), model.size()) << "after step " << step;
      ASSERT_EQ(layer.empty(), model.empty());
      const std::string probe = "n" + std::to_string(rng() % 300);
      const std::string* found = layer.find(probe);
      const auto it = model.find(probe);
      ASSERT_EQ(found != nullptr, it != model.end()) << probe;
      ASSERT_EQ(layer.contains(probe), it != model.end()) << probe;
      if (found != nullptr) {
        EXPECT_EQ(*found, it->second);
      }
      if (step % 499 == 0) {
        ASSERT_EQ(sorted(layer), model) << "after step " << step;
      }
    }
    ASSERT_EQ(sorted(layer), model);
    ASSERT_EQ(sorted(base), base_model);
  }
  // clear drops the base too: the table is empty and reusable on its own.
  layer.clear();
  EXPECT_EQ(layer.base(), nullptr);
  EXPECT_TRUE(layer.empty());
  EXPECT_FALSE(layer.contains("n0"));
}

// The cases the random walk may reach only rarely, one by one: an undef that hides a base
// name, a define after it, an undef of a name neither table holds, and the same name undone
// and redone several times.
TEST(MacroTableTest, ShadowsOverTheBase) {
  MacroTable base;
  base.insert("A", "a");
  base.insert("B", "b");
  MacroTable t;
  t.stand_over(&base);
  EXPECT_EQ(sorted(t), (std::map<std::string, std::string>{{"A", "a"}, {"B", "b"}}));
  // The base keeps A, so the layer has to remember that the name is undefined here. Erasing it
  // once more, or erasing an unknown name, must not lower the size again.
  t.erase("A");
  EXPECT_FALSE(t.contains("A"));
  EXPECT_EQ(t.find("A"), nullptr);
  EXPECT_EQ(t.size(), 1u);
  t.erase("A");
  EXPECT_EQ(t.size(), 1u);
  t.erase("NEVER");
  EXPECT_EQ(t.size(), 1u);
  t.insert("A", "mine");
  EXPECT_EQ(*t.find("A"), "mine");
  EXPECT_EQ(t.size(), 2u);
  // Removing the layer's own A must not let the base's text show through again, and B is hidden
  // without ever being redefined. The table then reads as empty although the base still holds two
  // names.
  t.erase("A");
  t.erase("B");
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(sorted(t).empty());
  t.insert("C", "c");
  EXPECT_EQ(sorted(t), (std::map<std::string, std::string>{{"C", "c"}}));
  EXPECT_EQ(*base.find("A"), "a");
  EXPECT_EQ(*base.find("B"), "b");
  EXPECT_EQ(base.size(), 2u);
}

// The build keeps one scanner for every file and empties its table between them, so a body
// may be written into storage that held a longer one; nothing of the old text may remain.
TEST(MacroTableTest, ReusedSlotsHoldOnlyTheNewBody) {
  Scanner s;
  const std::string long_body(100, 'q');
  // The joined line keeps the blank before the backslash and the one that starts the next line,
  // hence two blanks before tail.
  s.reset("`define X " + long_body + "\n`define Y(a) " + long_body + " \\\n tail\n");
  s.run();
  EXPECT_EQ(sorted(s.macros),
            (std::map<std::string, std::string>{{"X", long_body}, {"Y", long_body + "  tail"}}));

  // Macros outlast a reset, so the table is emptied by hand before the next text.
  s.macros.clear();
  // Short bodies now follow the 100-byte ones. X first gets only blanks, which are stored as 1,
  // and then x2, so leftovers of either text would show.
  s.reset("`define Y short\n`define X\t \n`define Z z\n`define X x2 \n");
  s.run();
  EXPECT_EQ(sorted(s.macros),
            (std::map<std::string, std::string>{{"X", "x2"}, {"Y", "short"}, {"Z", "z"}}));

  s.macros.clear();
  s.reset("`define X " + long_body + "\n`define X\n`undef Y\n");
  s.run();
  EXPECT_EQ(sorted(s.macros), (std::map<std::string, std::string>{{"X", "1"}}));
}

struct DefineRow {
  const char* name;
  std::string text;
  // The complete table expected at the end, so a macro too many fails just as a missing one does.
  std::map<std::string, std::string> macros;
  std::vector<std::string> includes = {};
};

void expect_defines(const std::vector<DefineRow>& rows) {
  for (const DefineRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Scanner s = scanned(row.text);
    EXPECT_EQ(sorted(s.macros), row.macros);
    EXPECT_EQ(s.includes, row.includes);
  }
}

// A body without text is stored as 1. A parameter list is dropped only if its parenthesis touches
// the name, and it is cut at the first closing one without matching pairs, so F(a, (b)) x leaves )
// x. An unclosed list runs to the end of the text and swallows the include below it; the body is
// then empty, hence 1.
TEST(DefineTest, BodiesAndParameterLists) {
  expect_defines({
      {.name = "simple body", .text = "`define WIDTH 8", .macros = {{"WIDTH", "8"}}},
      {.name = "empty body is 1", .text = "`define FLAG", .macros = {{"FLAG", "1"}}},
      {.name = "empty body before line feed", .text = "`define FLAG\nx", .macros = {{"FLAG", "1"}}},
      {.name = "blank-only body is 1", .text = "`define FLAG \t \n", .macros = {{"FLAG", "1"}}},
      {.name = "comment is body text",
       .text = "`define FLAG   // note\n",
       .macros = {{"FLAG", "// note"}}},
      {.name = "trailing blanks removed", .text = "`define M a b \t \nx", .macros = {{"M", "a b"}}},
      {.name = "parameter list dropped", .text = "`define F(a,b) a+b", .macros = {{"F", "a+b"}}},
      {.name = "blank before parenthesis keeps it in the body",
       .text = "`define F (a,b) a+b",
       .macros = {{"F", "(a,b) a+b"}}},
      {.name = "parameter list ends at first closing parenthesis",
       .text = "`define F(a, (b)) x",
       .macros = {{"F", ") x"}}},
      {.name = "parameter list over lines",
       .text = "`define F(a,\n b) a+b\n`include \"x\"",
       .macros = {{"F", "a+b"}},
       .includes = {"x"}},
      {.name = "unclosed parameter list takes the rest of the text",
       .text = "`define F(a, b\n`include \"x\"\n",
       .macros = {{"F", "1"}}},
      {.name = "name may start with a digit", .text = "`define 9 x", .macros = {{"9", "x"}}},
      {.name = "name stops at dollar", .text = "`define A$B c", .macros = {{"A", "$B c"}}},
      {.name = "redefinition replaces", .text = "`define X 1\n`define X 2", .macros = {{"X", "2"}}},
      {.name = "body keeps quotes, backslashes and comment openers",
       .text = "`define M \"a\" /* b \\c\\",
       .macros = {{"M", "\"a\" /* b \\c\\"}}},
      {.name = "zero and high bytes kept",
       .text = "`define M \0\xC3\n"s,
       .macros = {{"M", "\0\xC3"s}}},
  });
}

// Trimming removes blanks and tabs at the end but no carriage return. A blank in front of a
// carriage return therefore stays, and a lone carriage return is a body of its own instead of 1.
TEST(DefineTest, LineEndsAndContinuations) {
  // A backslash directly before a line feed or CR LF is removed with the line end, and nothing
  // takes its place: one blank before it and two on the next line leave a and b three blanks
  // apart. Of two backslashes the second joins the lines and the first stays in the body.
  expect_defines({
      {.name = "carriage return stays in the body",
       .text = "`define M 1\r\n",
       .macros = {{"M", "1\r"}}},
      {.name = "blank before carriage return stays",
       .text = "`define M x \r\n",
       .macros = {{"M", "x \r"}}},
      {.name = "only carriage return", .text = "`define M\r\n", .macros = {{"M", "\r"}}},
      {.name = "continuation keeps blanks around it",
       .text = "`define M a \\\n  b \\\n c\n`include \"x\"",
       .macros = {{"M", "a   b  c"}},
       .includes = {"x"}},
      {.name = "CR LF continuation", .text = "`define M a\\\r\nb\r\n", .macros = {{"M", "ab\r"}}},
      {.name = "backslash CR CR LF is no continuation",
       .text = "`define M a\\\r\r\nb",
       .macros = {{"M", "a\\\r\r"}}},
      {.name = "double backslash before line feed continues",
       .text = "`define M a\\\\\nb",
       .macros = {{"M", "a\\b"}}},
      {.name = "continuation at end of text", .text = "`define M a\\\n", .macros = {{"M", "a"}}},
      {.name = "continuation onto an empty line",
       .text = "`define M a \\\n\nb",
       .macros = {{"M", "a"}}},
      {.name = "continuation right after the name",
       .text = "`define M\\\nb",
       .macros = {{"M", "b"}}},
      {.name = "include on a continuation line is body text",
       .text = "`define M a \\\n`include \"x\"\n`include \"y\"",
       .macros = {{"M", "a `include \"x\""}},
       .includes = {"y"}},
      {.name = "comment opener in the body opens nothing",
       .text = "`define M /*\n`include \"x\"\n*/",
       .macros = {{"M", "/*"}},
       .includes = {"x"}},
      {.name = "quote in the body opens nothing",
       .text = "`define Q \"\n`include \"x\"",
       .macros = {{"Q", "\""}},
       .includes = {"x"}},
  });
}

// Without a usable name nothing is defined, but the line is still consumed, so a is not recorded.
// A skipped define takes its continued line too: the first endif is swallowed and the second
// closes the region.
TEST(DefineTest, MissingNamesAndInactiveRegions) {
  expect_defines({
      {.name = "no name consumes the line",
       .text = "`define\n`define $x `include \"a\"\n`include \"b\"",
       .macros = {},
       .includes = {"b"}},
      {.name = "parenthesis is no name", .text = "`define (a) x", .macros = {}},
      {.name = "inactive define consumes its continued line",
       .text = "`ifdef NO\n`define M 1 \\\n`endif\n`endif\n`include \"x\"",
       .macros = {},
       .includes = {"x"}},
      {.name = "define in taken branch",
       .text = "`ifndef G\n`define G\n`endif",
       .macros = {{"G", "1"}}},
  });
}

// Undef drops the rest of its line, so an include behind the name does not run. If no name
// follows, nothing is removed and X stays 1.
TEST(UndefTest, RemovesNamesAndConsumesItsLine) {
  expect_defines({
      {.name = "undef removes", .text = "`define X\n`define Y 2\n`undef X", .macros = {{"Y", "2"}}},
      {.name = "undef of an absent name", .text = "`undef NEVER", .macros = {}},
      {.name = "rest of line consumed",
       .text = "`define X\n`undef X `include \"a\"\n`include \"b\"",
       .macros = {},
       .includes = {"b"}},
      {.name = "undef without a name consumes the line",
       .text = "`define X\n`undef `include \"a\"",
       .macros = {{"X", "1"}}},
      {.name = "inactive undef does nothing",
       .text = "`define X\n`ifdef NO\n`undef X\n`endif",
       .macros = {{"X", "1"}}},
      {.name = "undef then redefine",
       .text = "`define X 1\n`undef X\n`define X 2",
       .macros = {{"X", "2"}}},
  });
}

TEST(DefineTest, DirectiveTokenEndsBehindTheLogicalLine) {
  struct Row {
    std::string text;
    std::int32_t line;
    std::int32_t column;
  };
  const Row rows[] = {
      {"`define A 1\nx", 2, 1},
      {"`define A 1 \\\n 2\nx", 3, 1},
      {"`define A(x,\ny) 1\nx", 3, 1},
      {"`define A(x,\ny", 2, 2},
      {"`define A", 1, 10},
      {"`undef A \\\r\n\nx", 3, 1},
      {"`define A \\\r\n\\\n", 3, 1},
      {"`define  ", 1, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Scanner s;
    s.reset(row.text);
    const Token t = lex_token(s);
    EXPECT_EQ(t.kind, TokenKind::Directive);
    EXPECT_EQ(t.line, row.line);
    EXPECT_EQ(t.column, row.column);
  }
}

}  // namespace
}  // namespace hdlix
