#include "flow/update_decision.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "flow/kept_records.h"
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

// The decision as it stands on the state read whole into records: every list copied, every
// directory made a record, then compared and stat'ed one by one.
Verdict decided_from_whole_state(const std::string& text, const FlowOptions& options) {
  Verdict verdict;
  BuildState state;
  long long version = 0;
  std::size_t opening = 0;
  std::string_view walk;
  switch (read_build_state(text, state, version, &opening, &walk)) {
    case StateReading::Whole:
      break;
    case StateReading::Absent:
      verdict.reason = "no build state kept (written by another command, or cut short)";
      return verdict;
    case StateReading::Damaged:
      verdict.reason = "cut short or damaged";
      return verdict;
    case StateReading::UnknownVersion:
      verdict.reason = "unknown version";
      return verdict;
  }
  verdict.reason = options_change(state.options, options);
  if (!verdict.reason.empty()) return verdict;
  KeptRecords records;
  EXPECT_FALSE(walk.empty());
  if (!records.first_changed_in_list(walk, state.started, std::nullopt, verdict.reason)) {
    verdict.reason = "cut short or damaged";
  }
  if (!verdict.reason.empty()) return verdict;
  verdict.reason = search_change(state);
  verdict.up_to_date = verdict.reason.empty();
  return verdict;
}

// Random trees of include directories, folders probed in each, links that lead nowhere and
// names found nowhere, each edited at random the ways that can change a search or leave it
// alone: the decision taken from the state's text, however much of the state the caller
// wants back, is the one taken from the whole state's records, and what it hands back is
// that state.
TEST(UpdateDecisionTest, TheDecisionOnTheStatesTextIsTheOneOnItsWholeRecords) {
  std::mt19937 random(231218);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  using Edit = std::function<void(TempTree&, std::mt19937&)>;
  const auto inc = [](std::size_t i) { return "i" + std::to_string(i); };
  const auto header = [](std::size_t k) {
    return (k % 3 == 0 ? "sub/h" : "h") + std::to_string(k) + ".vh";
  };
  struct EditCase {
    const char* name;
    Edit edit;
  };
  const std::vector<EditCase> edits = {
      {"nothing", [](TempTree&, std::mt19937&) {}},
      {"a shadowing header created",
       [&](TempTree& t, std::mt19937& r) { t.write(inc(r() % 3) + "/" + header(r() % 8), ""); }},
      {"a header deleted",
       [&](TempTree&, std::mt19937& r) {
         for (std::size_t tries = 0; tries < 24; ++tries) {
           if (std::filesystem::remove(inc(r() % 3) + "/" + header(r() % 8))) return;
         }
       }},
      {"the targets of links that led nowhere made",
       [](TempTree& t, std::mt19937&) {
         for (int k = 0; k < 8; ++k) t.write("made/h" + std::to_string(k) + ".vh", "");
       }},
      {"a folder created where a name was not found, its parent's time put back",
       [&](TempTree& t, std::mt19937& r) {
         const std::string dir = inc(r() % 3);
         std::filesystem::create_directories(dir + "/sub");
         t.set_mtime(dir, base);
       }},
      {"a header made in a folder that was not there, the parent's time put back",
       [&](TempTree& t, std::mt19937& r) {
         const std::string dir = inc(r() % 3);
         t.write(dir + "/sub/h" + std::to_string(3 * (r() % 3)) + ".vh", "");
         t.set_mtime(dir + "/sub", base);
         t.set_mtime(dir, base);
       }},
      {"a directory's permissions changed",
       [&](TempTree&, std::mt19937& r) {
         std::filesystem::permissions(inc(r() % 3), std::filesystem::perms::others_read,
                                      std::filesystem::perm_options::remove);
       }},
      {"a link made in an include directory",
       [&](TempTree&, std::mt19937& r) {
         std::error_code ignored;
         std::filesystem::create_symlink("../top0.sv", inc(r() % 3) + "/" + header(r() % 8),
                                         ignored);
       }},
      {"a header edited",
       [&](TempTree& t, std::mt19937& r) {
         const std::string path = inc(r() % 3) + "/" + header(r() % 8);
         if (std::filesystem::exists(path)) t.set_mtime(path, base + 7);
       }},
      {"a name found nowhere made",
       [](TempTree& t, std::mt19937& r) {
         t.write("i2/gen" + std::to_string(r() % 2) + ".vh", "");
       }},
  };
  for (int round = 0; round < 120; ++round) {
    TempTree tree;
    // Three include directories, each holding some of eight headers, a third in a folder, and
    // now and then a link to a header not made yet.
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t k = 0; k < 8; ++k) {
        if (pick(3) == 0) tree.write(inc(i) + "/" + header(k), "");
      }
      if (const std::size_t k = pick(8); pick(3) == 0 && k % 3 != 0) {
        std::error_code taken;
        std::filesystem::create_symlink("../made/h" + std::to_string(k) + ".vh",
                                        inc(i) + "/" + header(k), taken);
      }
      tree.write(inc(i) + "/keep", "");
    }
    tree.write("made/keep", "");
    FlowOptions options = options_of({}, {"i0", "i1", "i2"});
    for (std::size_t r = 0; r < 1 + pick(3); ++r) {
      std::string text;
      for (std::size_t n = pick(5); n > 0; --n) text += "`include \"" + header(pick(8)) + "\"\n";
      if (pick(4) == 0) text += "`include \"gen" + std::to_string(pick(2)) + ".vh\"\n";
      tree.write("top" + std::to_string(r) + ".sv", text);
      options.roots.push_back("top" + std::to_string(r) + ".sv");
    }
    settle(tree);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      if (!entry.is_directory() && !entry.is_symlink()) {
        tree.set_mtime(std::filesystem::relative(entry.path(), tree.root()).string(), base);
      }
    }
    Built run;
    build(run, options);
    const EditCase& edit = edits[pick(edits.size())];
    SCOPED_TRACE(std::to_string(round) + ": " + edit.name);
    edit.edit(tree, random);
    FlowOptions now = options;
    if (pick(10) == 0) std::swap(now.incdirs[0], now.incdirs[pick(2) + 1]);
    if (pick(12) == 0) now.roots.pop_back();
    const Verdict expected = decided_from_whole_state(run.document, now);
    BuildState whole_read;
    long long version = 0;
    ASSERT_EQ(read_build_state(run.document, whole_read, version), StateReading::Whole);
    for (const Kept wanted : {Kept::Whole, Kept::Unresolved}) {
      Context context;
      BuildState state;
      StateRead read;
      const Verdict verdict = decide_update(run.document, now, std::nullopt, Records::AsNeeded,
                                            context, &state, &read, wanted);
      EXPECT_EQ(verdict.up_to_date, expected.up_to_date);
      EXPECT_EQ(verdict.reason, expected.reason);
      EXPECT_FALSE(verdict.loaded);
      if (verdict.up_to_date) {
        EXPECT_EQ(state.unresolved, whole_read.unresolved);
        if (wanted == Kept::Whole) {
          EXPECT_EQ(state.options, whole_read.options);
          EXPECT_EQ(state.directories, whole_read.directories);
        }
      } else {
        // A caller that goes on from the state gets all of it.
        ASSERT_TRUE(read.whole);
        EXPECT_EQ(read.state.options, whole_read.options);
        EXPECT_EQ(read.state.directories, whole_read.directories);
        EXPECT_EQ(read.state.links, whole_read.links);
      }
    }
  }
}

}  // namespace
}  // namespace hdlix::flow
