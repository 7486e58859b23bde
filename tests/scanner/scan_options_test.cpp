/*
 * Tests how predefined macros and the all_branches setting change what a scan collects. Each case
 * builds a fresh Scanner through scanned_with, which applies both settings before the text runs,
 * and then looks at the includes, the macros or the conditional stack left behind. Where the
 * setting's own effect matters, the same text is scanned with it off and on.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scanner/conditional_frame.h"
#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

// The two settings the layer above the library turns on: macros that stand before a file's
// first byte, and all branches active. Each row's text names its includes after the branch
// they stand in.
struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> includes;
};

// The macros and the flag are set before reset, so these tests rely on reset leaving both alone.
// They must be in place before run, because conditionals are decided while the text is being read.
Scanner scanned_with(std::string text, bool all_branches,
                     const std::vector<std::pair<std::string, std::string>>& predefined = {}) {
  Scanner s;
  for (const auto& [name, value] : predefined) s.macros.insert(name, value);
  s.all_branches = all_branches;
  s.reset(std::move(text));
  s.run();
  return s;
}

TEST(AllBranchesTest, EveryBranchOfEveryConditionalIsFollowed) {
  // In the elsif row X is defined, so an ordinary scan would record only "x"; here all four
  // branches count. In the header row nothing in the text defines USE_FAST, yet "fast.vh" is still
  // collected.
  const std::vector<Row> rows = {
      {.name = "ifdef of an undefined name and its else",
       .text = "`ifdef VERILATOR\n`include \"dummy.svh\"\n`else\n`include \"standard.svh\"\n"
               "`endif\n`include \"after.svh\"",
       .includes = {"dummy.svh", "standard.svh", "after.svh"}},
      {.name = "elsif chain after a taken branch",
       .text = "`define X\n`ifdef X\n`include \"x\"\n`elsif Y\n`include \"y\"\n`elseif Z\n"
               "`include \"z\"\n`else\n`include \"e\"\n`endif",
       .includes = {"x", "y", "z", "e"}},
      {.name = "ifndef of a defined guard",
       .text = "`define G\n`ifndef G\n`include \"inner\"\n`endif",
       .includes = {"inner"}},
      {.name = "nested inside a branch that is never selected",
       .text = "`ifdef A\n`ifdef B\n`include \"ab\"\n`else\n`include \"a_not_b\"\n`endif\n"
               "`endif",
       .includes = {"ab", "a_not_b"}},
      {.name = "a header's macro that its includer tests",
       .text = "`include \"defs.vh\"\n`ifdef USE_FAST\n`include \"fast.vh\"\n`endif",
       .includes = {"defs.vh", "fast.vh"}},
      {.name = "an include named by a macro is still not followed",
       .text = "`ifdef A\n`include `HEADER\n`include \"b\"\n`endif",
       .includes = {"b"}},
      {.name = "includes in comments and strings stay unseen",
       .text = "`ifdef A\n// `include \"c\"\n\"`include \\\"s\\\"\"\n`endif",
       .includes = {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scanned_with(row.text, true).includes, row.includes);
  }
}

// Only the directives' effect changes: the conditional stack is what the defines select,
// so an unclosed conditional is left exactly as without the setting.
TEST(AllBranchesTest, ConditionalStackIsTheOneTheDefinesSelect) {
  const std::string text = "`define X\n`ifdef X\n`else\n`ifdef Y\n";
  const Scanner off = scanned_with(text, false);
  const Scanner on = scanned_with(text, true);
  // The outer conditional took its X branch and then met its else, so it is now inactive. The
  // inner one stands in that inactive part and tests the undefined Y, so nothing has been taken
  // there.
  const std::vector<ConditionalFrame> expected = {{false, true, true}, {false, false, false}};
  EXPECT_EQ(off.conditionals, expected);
  EXPECT_EQ(on.conditionals, expected);
}

// Defines and undefs in a branch that is never selected run too, as an active one would.
TEST(AllBranchesTest, DefinesInUnselectedBranchesRunAsIfActive) {
  // NEVER is undefined, so with the setting off the branch neither adds F nor removes KEEP. With
  // it on, both lines take effect and the two results are reversed.
  const std::string text = "`define KEEP\n`ifdef NEVER\n`define F(a) a\n`undef KEEP\n`endif";
  const Scanner off = scanned_with(text, false);
  EXPECT_FALSE(off.macros.contains("F"));
  EXPECT_TRUE(off.macros.contains("KEEP"));
  const Scanner on = scanned_with(text, true);
  EXPECT_TRUE(on.macros.contains("F"));
  EXPECT_FALSE(on.macros.contains("KEEP"));
}

TEST(PredefinedMacroTest, MacrosBeforeTheFirstByteSelectBranches) {
  const std::vector<std::pair<std::string, std::string>> verilator = {{"VERILATOR", "1"}};
  // The last row shows that a predefined macro is an ordinary table entry: once the text undefines
  // it, the following conditional no longer selects its branch.
  const std::vector<Row> rows = {
      {.name = "ifdef of a predefined name",
       .text = "`ifdef VERILATOR\n`include \"dummy.svh\"\n`else\n`include \"standard.svh\"\n"
               "`endif",
       .includes = {"dummy.svh"}},
      {.name = "ifndef of a predefined name",
       .text = "`ifndef VERILATOR\n`include \"standard.svh\"\n`endif",
       .includes = {}},
      {.name = "the file's own undef removes it",
       .text = "`undef VERILATOR\n`ifdef VERILATOR\n`include \"dummy.svh\"\n`endif",
       .includes = {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The setting stays off so that the macros alone decide; with it on, the first row would give
    // both includes.
    EXPECT_EQ(scanned_with(row.text, false, verilator).includes, row.includes);
  }
}

}  // namespace
}  // namespace hdlix
