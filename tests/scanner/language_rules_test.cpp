/*
 * Compares the includes recorded under the scanner's default reading with those recorded once the
 * LanguageRules switches are on. A scanner gets its macros and rules in scanned_with, then is
 * reset and run; expect_rows does this twice for each text. Further tests cover the rules one by
 * one, macros that refer to themselves, macros supplied before the scan, and the final position.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scanner/scan_support.h"
#include "scanner/scanner.h"

namespace hdlix {
namespace {

// The language's rules that the layer above turns on, each row run with the rules off (the
// library's reading) and on. Both columns are spelled out, so a rule that leaks into the
// library's reading fails as surely as one that does nothing.
struct Row {
  const char* name;
  std::string text;
  std::vector<std::string> library;
  std::vector<std::string> language;
};

constexpr LanguageRules all_rules{.conditional_line_continues = true,
                                  .includes_in_macros = true,
                                  .include_name_on_later_line = true};

// Macros go in before reset and have to survive it. Inserting them here does not raise
// including_macros, so uses of a predefined macro with an include in its body would need that
// count set as well.
Scanner scanned_with(std::string text, LanguageRules rules,
                     const std::vector<std::pair<std::string, std::string>>& predefined = {}) {
  Scanner s;
  for (const auto& [name, value] : predefined) s.macros.insert(name, value);
  s.language = rules;
  s.reset(std::move(text));
  s.run();
  return s;
}

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the include lists are compared, because several texts end with a conditional still open
    // under the library's reading.
    EXPECT_EQ(scanned_with(row.text, LanguageRules{}).includes, row.library);
    EXPECT_EQ(scanned_with(row.text, all_rules).includes, row.language);
  }
}

// By default ifdef FOO drops the rest of its line and the endif with it, so the region stays open
// and a.vh is lost. With the rule on, that endif is read, the region closes and a.vh is recorded.
TEST(LanguageRulesTest, ConditionalDirectivesLeaveTheRestOfTheirLine) {
  // A skipped include or macro use also gives up only itself, so an endif behind it counts. A
  // define is the exception, because what follows its name is body text: the endif behind define X
  // must not close the region.
  expect_rows({
      {.name = "endif after code on the ifdef's line",
       .text = "`ifdef FOO wire w; `endif\n`include \"a.vh\"\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "include and endif on the ifndef's line",
       .text = "`ifndef SYNTHESIS `include \"a.vh\" `endif\n`include \"b.vh\"\n",
       .library = {"b.vh"},
       .language = {"a.vh", "b.vh"}},
      {.name = "a dead include on one line does not take the endif with it",
       .text = "`define SYNTHESIS\n`ifndef SYNTHESIS `include \"a.vh\" `endif `include \"b.vh\"\n",
       .library = {},
       .language = {"b.vh"}},
      {.name = "elsif and else on lines of their own branches",
       .text = "`ifdef FOO\n`elsif BAR `include \"a.vh\"\n`else `include \"b.vh\"\n`endif\n",
       .library = {"b.vh"},
       .language = {"b.vh"}},
      {.name = "elsif that selects its branch reads on",
       .text = "`define BAR\n`ifdef FOO\n`elsif BAR `include \"a.vh\"\n`endif\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "elsif after else reads on as well",
       .text = "`ifdef X\n`else\n`elsif Y `include \"a.vh\"\n`endif\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "a macro use in a dead region keeps the endif behind it",
       .text = "`ifdef FOO `MACRO `endif `include \"a.vh\"\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "a dead define still takes its whole line",
       .text = "`ifdef FOO\n`define X `endif\n`include \"a.vh\"\n`endif\n`include \"b.vh\"\n",
       .library = {"b.vh"},
       .language = {"b.vh"}},
  });
}

// A name written in the body is recorded at the define and not again at the use, so a.vh appears
// once. A name passed as an argument is known only at the use and is recorded there.
TEST(LanguageRulesTest, IncludesInMacroBodies) {
  // Arguments are not matched to parameters: INCF has one, yet all three quoted strings of its use
  // are recorded. The quoted closing parenthesis does not end the list, and the escaped quote does
  // not end its string and keeps its backslash.
  expect_rows({
      {.name = "a quoted include counts where the macro is defined",
       .text = "`define INC_A `include \"a.vh\"\n`INC_A\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "and even without a use in this file, for the files that can see it",
       .text = "`define INC_A `include <a.vh>\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "a parameter's quoted argument counts where the macro is used",
       .text = "`define INCF(f) `include f\n`INCF(\"b.vh\")\n`INCF( \"c.vh\" )\n",
       .library = {},
       .language = {"b.vh", "c.vh"}},
      {.name = "every quoted argument of a use, through parentheses and a quoted one",
       .text = "`define INCF(f) `include f\n`INCF((\"b.vh\"), \")\", \"\\\"x\")\n"
               "`include \"c.vh\"\n",
       .library = {"c.vh"},
       .language = {"b.vh", ")", "\\\"x", "c.vh"}},
      {.name = "a body spread over continued lines",
       .text = "`define TWO(f) \\\n  `include \"a.vh\" \\\n  `include f\n`TWO(\"b.vh\")\n",
       .library = {},
       .language = {"a.vh", "b.vh"}},
      {.name = "a macro that uses an including macro",
       .text = "`define INCF(f) `include f\n`define OUTER(g) `INCF(g)\n`OUTER(\"d.vh\")\n",
       .library = {},
       .language = {"d.vh"}},
      {.name = "an include named by a macro whose text is a quoted name",
       .text = "`define HDR \"e.vh\"\n`include `HDR\n`include \"f.vh\"\n",
       .library = {"f.vh"},
       .language = {"e.vh", "f.vh"}},
      {.name = "a macro's quoted name inside another macro's include",
       .text = "`define HDR \"e.vh\"\n`define INC_HDR `include `HDR\n`INC_HDR\n",
       .library = {},
       .language = {"e.vh"}},
      {.name = "a macro naming an include that is not a quoted name is not followed",
       .text = "`define HDR e.vh\n`include `HDR\n`include `UNDEFINED\n",
       .library = {},
       .language = {}},
      {.name = "a define in a dead region counts nowhere",
       .text = "`ifdef NEVER\n`define INC_A `include \"a.vh\"\n`endif\n`INC_A\n",
       .library = {},
       .language = {}},
      {.name = "the argument list of a use in a dead region is not read",
       .text = "`define INCF(f) `include f\n`ifdef NEVER\n`INCF(\"b.vh\")\n`endif\n",
       .library = {},
       .language = {}},
  });
}

// By default the directive ends on its own line, and the quoted name below is an ordinary string.
// With the rule the search crosses line ends and blank lines, and has to stop quietly when the
// text runs out.
TEST(LanguageRulesTest, IncludeNameOnALaterLine) {
  expect_rows({
      {.name = "the name on the next line",
       .text = "`include\n  \"a.vh\"\n`include \"b.vh\"\n",
       .library = {"b.vh"},
       .language = {"a.vh", "b.vh"}},
      {.name = "an angle-bracketed name after blank lines",
       .text = "`include\r\n\r\n<a.vh>\n",
       .library = {},
       .language = {"a.vh"}},
      {.name = "an include with no name at the end of the text",
       .text = "`include\n\n",
       .library = {},
       .language = {}},
  });
}

// Each rule alone, on a text where only that rule makes a difference.
TEST(LanguageRulesTest, EachRuleIsItsOwnSetting) {
  const std::string text =
      "`ifdef FOO wire w; `endif\n`include\n\"a.vh\"\n`define INC_B `include \"b.vh\"\n";
  // With the conditional rule alone the region closes, but the name is still on a later line and
  // the macro body is not looked into, so the second list is empty for another reason than the
  // first.
  const std::vector<std::pair<LanguageRules, std::vector<std::string>>> cases = {
      {LanguageRules{}, {}},
      {LanguageRules{.conditional_line_continues = true}, {}},
      {LanguageRules{.conditional_line_continues = true, .include_name_on_later_line = true},
       {"a.vh"}},
      {all_rules, {"a.vh", "b.vh"}},
  };
  for (const auto& [rules, includes] : cases) {
    EXPECT_EQ(scanned_with(text, rules).includes, includes);
  }
  // Without the conditional rule the whole file after the ifdef is dead, whatever else is on.
  EXPECT_EQ(scanned_with(
                text, LanguageRules{.includes_in_macros = true, .include_name_on_later_line = true})
                .includes,
            std::vector<std::string>{});
}

// Macros that use themselves or each other are looked into once per use, and the scan ends.
TEST(LanguageRulesTest, MacrosThatUseThemselvesAreFollowedOncePerUse) {
  // Looking into LOOP meets LOOP again in its own body. That inner use must not be followed, or
  // the search would not end, and g.vh must not be added twice; h.vh shows that the scan goes on.
  const Scanner self = scanned_with(
      "`define LOOP(f) `LOOP(f) `include f\n`LOOP(\"g.vh\")\n`include \"h.vh\"\n", all_rules);
  EXPECT_EQ(self.includes, (std::vector<std::string>{"g.vh", "h.vh"}));
  // B has no include of its own and reaches one only through A, while A leads back to B. Either
  // starting point records its argument once.
  const Scanner pair = scanned_with(
      "`define A(f) `B(f) `include f\n`define B(f) `A(f) `B(f)\n`B(\"g.vh\")\n`A(\"h.vh\")\n",
      all_rules);
  EXPECT_EQ(pair.includes, (std::vector<std::string>{"g.vh", "h.vh"}));
}

// A use is looked into only while some macro has an include in its body: the file's own
// defines count themselves, and whoever gives macros before the file counts those.
TEST(LanguageRulesTest, UsesAreLookedIntoOnlyWhenAMacroIncludes) {
  for (const std::uint32_t counted : {0u, 1u}) {
    Scanner s;
    // The insert does not count the body as an including one, so the test sets including_macros
    // itself: at 0 the use is passed over, at 1 it yields r.vh.
    s.macros.insert("INCF", "`include f");
    s.language = all_rules;
    s.including_macros = counted;
    s.reset("`INCF(\"r.vh\")\n");
    s.run();
    EXPECT_EQ(s.includes,
              counted == 0 ? std::vector<std::string>{} : std::vector<std::string>{"r.vh"});
  }
  const Scanner own = scanned_with("`define INCF(f) `include f\n`INCF(\"r.vh\")\n", all_rules);
  EXPECT_EQ(own.including_macros, 1u);
  EXPECT_EQ(own.includes, std::vector<std::string>{"r.vh"});
}

// A macro predefined for every file, as -D gives it, can name an include too.
TEST(LanguageRulesTest, PredefinedMacroNamesAnInclude) {
  const Scanner s = scanned_with("`include `HDR\n", all_rules, {{"HDR", "\"p.vh\""}});
  EXPECT_EQ(s.includes, std::vector<std::string>{"p.vh"});
}

// The lines the rules read on are counted like any other.
TEST(LanguageRulesTest, PositionsStayRight) {
  Scanner s = scanned_with("`ifdef A x `endif\n`include\n\"a.vh\" y\nz", all_rules);
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(s.column, 2);
  EXPECT_TRUE(s.conditionals.empty());
}

}  // namespace
}  // namespace hdlix
