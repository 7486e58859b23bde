/*
 * Runs small source texts through the scanner and compares the includes it records, so a region
 * wrongly read or skipped shows up as an extra or missing name. For the table rows, expect_rows
 * scans each text from scratch and also checks the conditional stack left at the end, which has to
 * be empty unless the row lists its frames. Further tests work on a Scanner by hand or nest
 * conditionals a thousand and a million deep.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scanner/conditional_frame.h"
#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {

namespace {

using testing::scanned;

// Each branch under test includes a file named after it, so the include list shows exactly
// which regions were active.
struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> includes;
  // Left out for balanced texts, which have to end with no open conditional. Otherwise it lists
  // every open frame, outermost first.
  std::optional<std::vector<ConditionalFrame>> stack = std::nullopt;
};

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Scanner s = scanned(row.text);
    EXPECT_EQ(s.includes, row.includes);
    if (row.stack) {
      EXPECT_EQ(s.conditionals, *row.stack);
    } else {
      EXPECT_TRUE(s.conditionals.empty());
    }
  }
}

// The expected stacks show what the three values hold: whether text is active now, whether an
// ifdef, ifndef or elsif branch was taken, and whether else was passed. Else sets the third value
// but not the second, so the else of an untaken chain reads {true, false, true}.
constexpr ConditionalFrame off_frame{false, false, false};

// With Y and Z defined, ifdef X pushes an inactive frame, elsif Y turns it on and marks it taken,
// and elsif Z and else then stay off although Z is defined. A missing name counts as undefined, so
// ifdef and elsif without one are off and ifndef without one is on.
TEST(ConditionalTest, ChainsSelectExactlyOneBranch) {
  expect_rows({
      {.name = "no directives is active", .text = "`include \"a\"", .includes = {"a"}},
      {.name = "stray else and endif at top level",
       .text = "`else\n`endif\n`endif `include \"a\"",
       .includes = {"a"}},
      {.name = "elsif Y selected among undefined X and defined Y, Z",
       .text = "`define Y\n`define Z\n"
               "`ifdef X\n`include \"x\"\n`elsif Y\n`include \"y\"\n`elsif Z\n`include \"z\"\n"
               "`else\n`include \"e\"\n`endif\n`include \"after\"",
       .includes = {"y", "after"}},
      {.name = "elseif is a synonym",
       .text = "`define Y\n`define Z\n"
               "`ifdef X\n`include \"x\"\n`elseif Y\n`include \"y\"\n`elseif Z\n`include \"z\"\n"
               "`else\n`include \"e\"\n`endif",
       .includes = {"y"}},
      {.name = "defined ifdef skips its else",
       .text = "`define X\n`ifdef X\n`include \"if\"\n`else\n`include \"else\"\n`endif",
       .includes = {"if"}},
      {.name = "undefined ifdef takes its else",
       .text = "`ifdef X\n`include \"if\"\n`else\n`include \"else\"\n`endif",
       .includes = {"else"}},
      {.name = "ifndef guard defines its name",
       .text = "`ifndef G\n`define G\n`include \"body\"\n`endif\n"
               "`ifndef G\n`include \"again\"\n`endif",
       .includes = {"body"}},
      {.name = "taken ifdef closes later elsif and else",
       .text = "`define X\n`ifdef X\n`include \"a\"\n`elsif X\n`include \"b\"\n`else\n"
               "`include \"c\"\n`endif",
       .includes = {"a"}},
      {.name = "elsif with no name is not defined",
       .text = "`ifdef X\n`elsif\n`include \"a\"\n`else\n`include \"b\"\n`endif",
       .includes = {"b"}},
      {.name = "ifdef with no name is inactive",
       .text = "`ifdef\n`include \"a\"\n`endif",
       .includes = {}},
      {.name = "ifndef with no name is active",
       .text = "`ifndef\n`include \"a\"\n`endif",
       .includes = {"a"}},
      {.name = "undefined name after undef",
       .text = "`define X\n`undef X\n`ifdef X\n`include \"a\"\n`endif",
       .includes = {}},
  });
}

// Conditionals inside a skipped region still push and pop frames, or an inner endif would close
// the outer region. In the first row X is defined, yet the inner ifdef and its else both stay off,
// c is still under ifdef NO, and only d is recorded.
TEST(ConditionalTest, InactiveRegionsTrackNestingButNeverActivate) {
  // Rows with a stack stop before the endif so that the frames can be read. In {false, true, true}
  // the taken mark keeps else off; in the inner {false, false, true} nothing was taken, so else
  // has to heed the enclosing region instead.
  expect_rows({
      {.name = "defined inner ifdef and its else stay inactive",
       .text = "`define X\n`ifdef NO\n`ifdef X\n`include \"a\"\n`else\n`include \"b\"\n`endif\n"
               "`include \"c\"\n`endif\n`include \"d\"",
       .includes = {"d"}},
      {.name = "inner elsif cannot activate",
       .text = "`define Y\n`ifdef NO\n`ifdef NO2\n`elsif Y\n`include \"a\"\n`endif\n`endif",
       .includes = {}},
      {.name = "inactive frames are pushed off, else still marked",
       .text = "`define X\n`ifdef NO\n`ifdef X\n`else",
       .includes = {},
       .stack = std::vector<ConditionalFrame>{off_frame, {false, false, true}}},
      {.name = "taken elsif then else",
       .text = "`define Y\n`ifdef NO\n`elsif Y\n`else",
       .includes = {},
       .stack = std::vector<ConditionalFrame>{{false, true, true}}},
      {.name = "else of an untaken chain",
       .text = "`ifdef NO\n`else",
       .includes = {},
       .stack = std::vector<ConditionalFrame>{{true, false, true}}},
      {.name = "unclosed conditionals stay on the stack",
       .text = "`define X\n`ifdef X\n`ifdef NO\n",
       .includes = {},
       .stack = std::vector<ConditionalFrame>{{true, true, false}, off_frame}},
  });
}

// A misplaced elsif drops the rest of its line, so neither a nor x is recorded there. A second
// else keeps the state that the first one set: after ifdef NO it does not flip b off again.
TEST(ConditionalTest, UnbalancedAndMisplacedDirectivesAreAbsorbed) {
  expect_rows({
      {.name = "elsif with no open conditional consumes its line",
       .text = "`elsif X `include \"a\"\n`include \"b\"",
       .includes = {"b"}},
      {.name = "elsif after else consumes its line and changes nothing",
       .text = "`define Y\n`ifdef NO\n`else\n`elsif Y `include \"x\"\n`include \"e\"\n`endif",
       .includes = {"e"}},
      {.name = "second else has no effect",
       .text = "`ifdef NO\n`else\n`include \"a\"\n`else\n`include \"b\"\n`endif",
       .includes = {"a", "b"}},
      {.name = "second else after a taken branch has no effect",
       .text = "`define X\n`ifdef X\n`else\n`include \"a\"\n`else\n`include \"b\"\n`endif",
       .includes = {}},
      {.name = "endif pops only one frame",
       .text = "`ifdef NO\n`ifdef NO\n`endif\n`include \"a\"\n`endif\n`include \"b\"",
       .includes = {"b"}},
  });
}

// Ifdef drops the rest of its logical line, backslash continuations included, without looking for
// comments, so a block comment opener there hides nothing below. Else and endif take only their
// own word, and text behind them runs in the new state.
TEST(ConditionalTest, LinesOfConditionalDirectives) {
  // Inside a skipped region other directives lose their whole line. An endif behind an inactive
  // include is therefore not seen: the frame stays open and y is skipped. In active text a word
  // such as IFDEF or timescale takes only itself, and the include behind it is recorded.
  expect_rows({
      {.name = "name stops at dollar, rest of line consumed",
       .text = "`define FOO\n`ifdef FOO$BAR `include \"hidden\"\n`include \"a\"\n`endif",
       .includes = {"a"}},
      {.name = "line comment after the name yields nothing",
       .text = "`ifdef FOO // `include \"c\"\n`include \"x\"\n`else\n`include \"y\"\n`endif",
       .includes = {"y"}},
      {.name = "block comment opened on the ifdef line does not hide later lines",
       .text = "`define FOO\n`ifdef FOO /*\n`include \"a\"\n*/ `endif\n`include \"b\"",
       .includes = {"a", "b"}},
      {.name = "backslash continues the ifdef line",
       .text = "`define FOO\n`ifdef FOO \\\n`include \"hidden\"\n`include \"a\"\n`endif",
       .includes = {"a"}},
      {.name = "backslash CR LF continues the ifdef line",
       .text = "`define FOO\n`ifdef FOO \\\r\n`include \"hidden\"\n`include \"a\"\n`endif",
       .includes = {"a"}},
      {.name = "include after endif on the same line runs after the pop",
       .text = "`ifdef NO\n`endif `include \"a\"",
       .includes = {"a"}},
      {.name = "endif after an inactive include is consumed with its line",
       .text = "`ifdef NO\n`include \"x\" `endif\n`include \"y\"",
       .includes = {},
       .stack = std::vector<ConditionalFrame>{off_frame}},
      {.name = "text after else runs in the new state",
       .text = "`ifdef NO\n`else `include \"a\"\n`endif",
       .includes = {"a"}},
      {.name = "capital IFDEF has no effect when active",
       .text = "`IFDEF X\n`include \"a\"",
       .includes = {"a"}},
      {.name = "capital IFDEF line is consumed when inactive",
       .text = "`ifdef NO\n`IFDEF `endif\n`include \"a\"\n`endif\n`include \"b\"",
       .includes = {"b"}},
      {.name = "timescale arguments are tokenized when active",
       .text = "`timescale 1ns/1ps `include \"a\"",
       .includes = {"a"}},
      {.name = "timescale line is consumed when inactive",
       .text = "`ifdef NO\n`timescale 1ns/1ps `endif\n`include \"a\"\n`endif\n`include \"b\"",
       .includes = {"b"}},
      {.name = "macro use has no effect when active",
       .text = "`define M\n`M `include \"a\"",
       .includes = {"a"}},
      {.name = "conditionals in comments and strings are ignored",
       .text = "// `ifdef NO\n/* `ifdef NO */ \"`ifdef NO\" `include \"a\"",
       .includes = {"a"}},
  });
}

TEST(ConditionalTest, IsActiveFollowsTheTopFrame) {
  Scanner s;
  EXPECT_TRUE(s.is_active());
  s.conditionals.push_back({true, true, false});
  EXPECT_TRUE(s.is_active());
  s.conditionals.push_back(off_frame);
  EXPECT_FALSE(s.is_active());
}

TEST(ConditionalTest, HandlersDrivenDirectly) {
  Scanner s;
  s.reset(" X rest\nnext");
  s.macros.insert("X", "1");
  // The argument true asks for the ifndef sense, so the defined X gives an off frame.
  s.handle_ifdef(true);
  ASSERT_EQ(s.conditionals.size(), 1u);
  EXPECT_EQ(s.conditionals[0], off_frame);
  EXPECT_EQ(s.pos, 8u);
  EXPECT_EQ(s.line, 2);
  s.handle_else();
  EXPECT_EQ(s.conditionals[0], (ConditionalFrame{true, false, true}));
  EXPECT_EQ(s.pos, 8u);
  s.handle_endif();
  EXPECT_TRUE(s.conditionals.empty());
  // An endif with nothing open has to leave the empty stack alone.
  s.handle_endif();
  EXPECT_TRUE(s.conditionals.empty());
}

TEST(ConditionalTest, ThousandDeepNestingIsTrackedExactly) {
  std::string text = "`define A\n";
  // Levels 0 to 499 are active, level 500 is off, and the 499 levels inside it are off although A
  // is defined. The first 500 endifs remove levels 999 down to 500, so middle is active again; 499
  // more leave only level 0 around outer.
  for (int i = 0; i < 1000; ++i) text += (i == 500 ? "`ifdef NO\n" : "`ifdef A\n");
  text += "`include \"deep\"\n";
  for (int i = 0; i < 500; ++i) text += "`endif\n";
  text += "`include \"middle\"\n";
  for (int i = 0; i < 499; ++i) text += "`endif\n";
  text += "`include \"outer\"\n`endif\n`include \"top\"\n";
  const Scanner s = scanned(text);
  EXPECT_EQ(s.includes, (std::vector<std::string>{"middle", "outer", "top"}));
  EXPECT_TRUE(s.conditionals.empty());
}

TEST(ConditionalTest, MillionDeepNestingNeedsNoRecursion) {
  constexpr int depth = 1'000'000;
  std::string text = "`define A\n";
  // Each level needs 9 bytes for its ifdef line and 7 for its endif line, so this holds both
  // halves of the text without reallocation.
  text.reserve(depth * 17 + 64);
  for (int i = 0; i < depth; ++i) text += "`ifdef A\n";
  text += "`include \"deep\"\n";
  Scanner s = scanned(text);
  EXPECT_EQ(s.includes, std::vector<std::string>{"deep"});
  ASSERT_EQ(s.conditionals.size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(s.conditionals.back(), (ConditionalFrame{true, true, false}));

  for (int i = 0; i < depth; ++i) text += "`endif\n";
  text += "`include \"top\"\n";
  s = scanned(text);
  EXPECT_EQ(s.includes, (std::vector<std::string>{"deep", "top"}));
  EXPECT_TRUE(s.conditionals.empty());
}

}  // namespace
}  // namespace hdlix
