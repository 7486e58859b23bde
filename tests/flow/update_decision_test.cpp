#include "flow/update_decision.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/built_document.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using namespace built;
using testing::TempTree;

// One change to a tree built with -I early -I late, and the reason the next call gives.
struct ChangeCase {
  const char* name;
  std::function<void(TempTree&)> change;
  FlowOptions options;  // of the next call
  std::string reason;   // empty: still up to date
};

TEST(UpdateDecisionTest, EveryChangeThatCouldAlterTheBuildIsNamed) {
  const FlowOptions built_with = options_of({"top.sv"}, {"early", "late"});
  const std::vector<ChangeCase> cases = {
      {"nothing", [](TempTree&) {}, built_with, ""},
      {"header edited", [](TempTree& t) { t.set_mtime("late/a.vh", base + 5, 1); }, built_with,
       "'late/a.vh' changed"},
      {"header replaced by an older file",
       [](TempTree& t) {
         t.write("other.vh", "");
         t.set_mtime("other.vh", base - 100);
         std::filesystem::rename("other.vh", "late/a.vh");
       },
       built_with, "'late/a.vh' changed"},
      {"header removed", [](TempTree&) { std::filesystem::remove("late/a.vh"); }, built_with,
       "'late/a.vh' is gone"},
      {"a header that shadows it", [](TempTree& t) { t.write("early/a.vh", ""); }, built_with,
       "directory 'early' changed"},
      {"a missing include created", [](TempTree& t) { t.write("late/gen.vh", ""); }, built_with,
       "directory 'late' changed"},
      {"a missing subdirectory created",
       [](TempTree& t) {
         t.write("early/sub/b.vh", "");
         t.set_mtime("early", base);
       },
       built_with, "directory 'early/sub' appeared"},
      {"include directories reordered", [](TempTree&) {}, options_of({"top.sv"}, {"late", "early"}),
       "the include directories changed"},
      {"an include directory dropped", [](TempTree&) {}, options_of({"top.sv"}, {"late"}),
       "the include directories changed"},
      {"a macro predefined", [](TempTree&) {},
       options_of({"top.sv"}, {"early", "late"}, {{"X", "", false}}),
       "the predefined macros changed"},
      {"another root", [](TempTree&) {}, options_of({"top.sv", "late/a.vh"}, {"early", "late"}),
       "the root files changed"},
      {"a compiler named", [](TempTree&) {},
       [] {
         FlowOptions options = options_of({"top.sv"}, {"early", "late"});
         options.compiler = Compiler::Icarus;
         return options;
       }(),
       "--compiler changed"},
      // Neither leaves a trace in the directory's modification time.
      {"the target of a link that led nowhere made",
       [](TempTree& t) { t.write("made/gen.vh", ""); }, built_with,
       "link 'early/gen.vh' leads to a file now"},
      {"a searched directory closed",
       [](TempTree&) {
         std::filesystem::permissions("early", std::filesystem::perms::others_read,
                                      std::filesystem::perm_options::remove);
       },
       built_with, "directory 'early' changed its permissions, owner or attributes"},
      {"design units turned on", [](TempTree&) {},
       [&] {
         FlowOptions units = built_with;
         units.units = true;
         return units;
       }(),
       "--units changed"},
      {"a top named", [](TempTree&) {},
       [&] {
         FlowOptions top = built_with;
         top.tops = {"top"};
         return top;
       }(),
       "the top units changed"},
  };
  for (const ChangeCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree tree{
        {"top.sv", "`include \"a.vh\"\n`include \"gen.vh\"\n`include \"sub/b.vh\"\n", base},
        {"late/a.vh", "", base},
        {"early/keep", "", base},
        {"made/keep", "", base}};
    std::filesystem::create_symlink("../made/gen.vh", "early/gen.vh");
    settle(tree);
    Built run;
    build(run, built_with);
    const Verdict before = decide(run.document, built_with);
    ASSERT_TRUE(before.up_to_date) << before.reason;
    // What the decision stands on holds for the library's own check too.
    EXPECT_EQ(run.context.check_up_to_date(static_cast<double>(started_late.tv_sec)), 1);
    row.change(tree);
    const Verdict after = decide(run.document, row.options);
    EXPECT_EQ(after.up_to_date, row.reason.empty());
    EXPECT_EQ(after.reason, row.reason);
  }
}

TEST(UpdateDecisionTest, AReferenceTimeIsAppliedAsTheLibrarysCheckDoes) {
  TempTree tree{{"top.sv", "", base + 10}};
  settle(tree);
  Built run;
  build(run, options_of({"top.sv"}));
  EXPECT_TRUE(decide(run.document, run.state.options, base + 10.0).up_to_date);
  EXPECT_EQ(decide(run.document, run.state.options, base + 9.5).reason,
            "'top.sv' is newer than the reference time");
}

// The one question both commands ask: the text decides alone when it is in the writer's form,
// the library's reader loads it otherwise (or when the records are wanted), and a text the
// reader refuses is never up to date.
TEST(UpdateDecisionTest, LoadsTheDocumentOnlyWhenItsTextCannotDecideAlone) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"inc/a.vh", "", base}};
  settle(tree);
  Built run;
  const FlowOptions options = options_of({"top.sv"}, {"inc"});
  build(run, options);
  // The same records with a blank the writer never writes: the library's reader takes it.
  std::string spaced = run.library_document;
  spaced.insert(spaced.find("\"file_info\""), " ");
  const std::string respaced = write_document_with_state(spaced, run.state);
  const std::string cut = run.document.substr(0, run.document.size() / 2);
  struct Row {
    const char* name;
    std::string text;
    Records records;
    bool up_to_date;
    bool loaded;
    bool unreadable;
    std::string reason;
  };
  const std::string damaged = "cut short or damaged";
  const Row rows[] = {
      {"the writer's form", run.document, Records::AsNeeded, true, false, false, ""},
      {"the writer's form, records wanted", run.document, Records::Loaded, true, true, false, ""},
      {"another form", respaced, Records::AsNeeded, true, true, false, ""},
      {"a blank before the brace", write_document_with_state(" " + run.library_document, run.state),
       Records::AsNeeded, true, true, false, ""},
      {"cut short", cut, Records::AsNeeded, false, false, false, damaged},
      // The library's reader takes what it can of a cut document.
      {"cut short, records wanted", cut, Records::Loaded, false, true, false, damaged},
      {"empty", "", Records::AsNeeded, false, false, true, "empty"},
      {"not a document", "module top; endmodule\n", Records::AsNeeded, false, false, true, "empty"},
      {"the library's document alone", run.library_document, Records::AsNeeded, false, false, false,
       "no build state kept (written by another command, or cut short)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Context context;
    BuildState state;
    const Verdict verdict =
        decide_update(row.text, options, std::nullopt, row.records, context, &state);
    EXPECT_EQ(verdict.up_to_date, row.up_to_date) << verdict.reason;
    EXPECT_EQ(verdict.loaded, row.loaded);
    EXPECT_EQ(verdict.unreadable, row.unreadable);
    EXPECT_EQ(verdict.reason, row.reason);
    // The context holds records exactly when the text was loaded; the kept state comes back
    // only when up to date.
    EXPECT_EQ(context.db.file_info.count("top.sv"), verdict.loaded ? 1u : 0u);
    EXPECT_EQ(state.directories,
              verdict.up_to_date ? run.state.directories : std::vector<DirectoryState>{});
  }
}

}  // namespace
}  // namespace hdlix::flow
