// The update after edits that needs no search: its document and state must be, byte for byte,
// those a full build started at the same moment writes, and every edit that could change a
// search must leave the update to the full build.
#include "flow/edit_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "flow/build_state.h"
#include "flow/directory_watch.h"
#include "flow/kept_scans.h"
#include "flow/update_decision.h"
#include "support/built_document.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using built::base;
using built::options_of;
using testing::TempTree;

// Builds start well after every file's change time, so that their kept scans are trusted by
// the next build as they are on a tree nobody has touched for a while.
timespec started_at(int step) {
  static const time_t origin = [] {
    timespec now{0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  }();
  return timespec{origin + 100 + 100 * step, 250};
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document a full build under options, started at started, writes after the build that
// wrote earlier (empty for none): what the command's own rebuild does.
std::string full_build(const FlowOptions& options, timespec started, const std::string& earlier,
                       const OutputListing& outputs = {}) {
  Context context;
  SearchWatch watch;
  ScanKeeper keeper;
  BuildState before;
  long long version = 0;
  if (!earlier.empty() &&
      read_build_state_with_scans(earlier, before, version) == StateReading::Whole &&
      same_scan_options(before.options, options)) {
    keeper.recall_from(std::move(before.scans), seconds_of(before.started));
  }
  set_up_context(options, context);
  context.options.search_watch = &watch;
  context.options.scan_memory = &keeper;
  EXPECT_EQ(context.build(), 0) << context.error;
  BuildState state =
      capture_build_state(options, watch, started, outputs.listed, outputs.own_names);
  state.scans = std::move(keeper.records);
  return write_document_with_state(context.get_json(), state);
}

// The edited document, or empty when the update leaves it to the full build.
std::string edited(const std::string& earlier, const FlowOptions& options, timespec started,
                   const OutputListing& outputs = {},
                   const std::vector<std::string>& written = {}) {
  EditedDocument out;
  if (!update_after_edits(earlier, options, started, outputs, written, out)) return {};
  return out.text;
}

const FlowOptions tree_options = options_of({"top.sv", "other.sv"}, {"early", "late"});

// top.sv includes a.vh (in late), sub/b.vh (in early) and e.vh, which includes a link that
// leads nowhere; a.vh includes c.vh and a name found nowhere; other.sv includes a.vh and,
// behind a macro, d.vh.
void make_tree(TempTree& tree) {
  // Behind a link, in a directory that no search asks.
  tree.write("made/other.sv", "`include \"a.vh\"\n`ifdef D\n`include \"d.vh\"\n`endif\n");
  std::filesystem::create_symlink("made/other.sv", "other.sv");
  tree.write("late/a.vh", "`include \"c.vh\"\n`include \"nowhere.vh\"\n");
  tree.write("early/sub/b.vh", "// b\n");
  tree.write("late/c.vh", "// c\n");
  tree.write("late/d.vh", "// d\n");
  std::filesystem::create_symlink("../made/gen.vh", "late/link.vh");
  tree.write("late/e.vh", "`include \"link.vh\"\n");
  tree.write(
      "top.sv",
      "`include \"a.vh\"\n`include \"sub/b.vh\"\n`include \"e.vh\"\nmodule top; endmodule\n");
  for (const char* file : {"top.sv", "made/other.sv", "late/a.vh", "early/sub/b.vh", "late/c.vh",
                           "late/d.vh", "late/e.vh"}) {
    tree.set_mtime(file, base);
  }
  built::settle(tree);
}

struct EditCase {
  const char* name;
  std::function<void(TempTree&)> edit;
  bool without_search;  // whether the update may do without the full build
};

TEST(EditUpdateTest, EachEditGivesTheFullBuildsDocumentOrIsLeftToIt) {
  const std::vector<EditCase> cases = {
      {"nothing changed", [](TempTree&) {}, true},
      {"a header touched", [](TempTree& t) { t.set_mtime("late/a.vh", base + 5, 7); }, true},
      {"a root touched", [](TempTree& t) { t.set_mtime("top.sv", base + 5); }, true},
      {"two headers edited, their includes kept",
       [](TempTree& t) {
         t.write("late/a.vh", "// new\n`include \"c.vh\"\n`include \"nowhere.vh\" // x\n");
         t.set_mtime("late/a.vh", base + 9);
         t.write("late/c.vh", "// c, longer now\n");
         t.set_mtime("late/c.vh", base + 9, 500);
       },
       true},
      // The build reads only the active includes.
      {"an include behind a macro nobody defines added",
       [](TempTree& t) {
         t.write("late/c.vh", "`ifdef NEVER\n`include \"d.vh\"\n`endif\n");
         t.set_mtime("late/c.vh", base + 9);
       },
       true},
      {"rewritten with its time put back",
       [](TempTree& t) {
         t.write("late/c.vh", "`include \"d.vh\"\n");
         t.set_mtime("late/c.vh", base);
       },
       false},
      {"an include removed",
       [](TempTree& t) {
         t.write("late/a.vh", "`include \"c.vh\"\n");
         t.set_mtime("late/a.vh", base + 9);
       },
       false},
      {"a header that shadows one, its directory's time put back",
       [](TempTree& t) {
         t.write("early/c.vh", "");
         t.set_mtime("early", base);
       },
       false},
      {"a header that shadows one", [](TempTree& t) { t.write("early/a.vh", ""); }, false},
      {"a header removed", [](TempTree&) { std::filesystem::remove("late/d.vh"); }, false},
      {"a missing include made", [](TempTree& t) { t.write("late/nowhere.vh", ""); }, false},
      {"a new directory where a folder was searched",
       [](TempTree&) { std::filesystem::create_directories("late/sub"); }, false},
      {"the link that led nowhere now leads to a file",
       [](TempTree& t) { t.write("made/gen.vh", ""); }, false},
      {"the file behind a root's link replaced by another of the same time",
       [](TempTree& t) {
         t.write("made/next.sv", "`include \"a.vh\"\n`ifdef D\n`include \"d.vh\"\n`endif\n");
         t.set_mtime("made/next.sv", base);
         std::filesystem::rename("made/next.sv", "made/other.sv");
       },
       true},
      {"the file behind a root's link replaced by another that includes more",
       [](TempTree& t) {
         t.write("made/next.sv", "`include \"a.vh\"\n`include \"d.vh\"\n");
         t.set_mtime("made/next.sv", base);
         std::filesystem::rename("made/next.sv", "made/other.sv");
       },
       false},
      {"a root moved next to where it was",
       [](TempTree&) {
         std::filesystem::rename("top.sv", "moved.sv");
         std::filesystem::rename("moved.sv", "top.sv");
       },
       false},
      {"a header edited and another removed",
       [](TempTree& t) {
         t.set_mtime("late/c.vh", base + 3);
         std::filesystem::remove("early/sub/b.vh");
       },
       false},
  };
  for (const EditCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    make_tree(tree);
    const std::string first = full_build(tree_options, started_at(0), "");
    row.edit(tree);
    const std::string expected = full_build(tree_options, started_at(1), first);
    const std::string got = edited(first, tree_options, started_at(1));
    if (row.without_search) {
      EXPECT_EQ(got, expected);
    } else {
      EXPECT_EQ(got, "");
    }
  }
}

TEST(EditUpdateTest, AnEditedFileIsReadAgainAndTheRestRecalled) {
  TempTree tree;
  make_tree(tree);
  const std::string first = full_build(tree_options, started_at(0), "");
  tree.write("late/c.vh", "// c, edited\n");
  tree.set_mtime("late/c.vh", base + 4);
  EditedDocument out;
  ASSERT_TRUE(update_after_edits(first, tree_options, started_at(1), {}, {}, out));
  EXPECT_EQ(out.reread, std::vector<std::string>{"late/c.vh"});
  EXPECT_EQ(out.text, full_build(tree_options, started_at(1), first));
  EXPECT_EQ(out.state.unresolved, (std::vector<std::pair<std::string, std::string>>{
                                      {"late/a.vh", "nowhere.vh"}, {"late/e.vh", "link.vh"}}));
}

TEST(EditUpdateTest, WhatTheEarlierBuildsStateCannotVouchForIsLeftToTheFullBuild) {
  TempTree tree;
  make_tree(tree);
  const std::string first = full_build(tree_options, started_at(0), "");
  tree.set_mtime("late/c.vh", base + 4);
  FlowOptions units = tree_options;
  units.units = true;
  FlowOptions macro = tree_options;
  macro.macros.push_back(MacroOption{"D", "", false});
  const std::string cut = first.substr(0, first.size() - 3);
  struct Row {
    const char* name;
    std::string document;
    FlowOptions options;
    OutputListing outputs;
    std::vector<std::string> written;
  };
  const std::vector<Row> rows = {
      {"a document without a state",
       first.substr(0, first.find(", \"hdlix_build_state\"")) + "}",
       tree_options,
       {},
       {}},
      {"a state cut short", cut, tree_options, {}, {}},
      {"another macro predefined", first, macro, {}, {}},
      {"design units", first, units, {}, {}},
      {"an output the earlier call did not write", first, tree_options, {{"deps.json"}, {}}, {}},
      {"a recorded file to be written", first, tree_options, {}, {"late/a.vh"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EditedDocument out;
    EXPECT_FALSE(update_after_edits(row.document, row.options, started_at(1), row.outputs,
                                    row.written, out));
  }
}

TEST(EditUpdateTest, ADirectoryWrittenIntoIsKeptByItsListingAsTheFullBuildKeepsIt) {
  TempTree tree;
  make_tree(tree);
  // The document lives in a searched directory: writing it moves that directory's time.
  const auto outputs = [] {
    return OutputListing{{"deps.json"}, {list_directory("late", {"deps.json"})}};
  };
  const OutputListing before = outputs();
  const std::string first = full_build(tree_options, started_at(0), "", before);
  tree.write("late/deps.json", first);
  tree.set_mtime("late/a.vh", base + 6);
  const OutputListing now = outputs();
  const std::string expected = full_build(tree_options, started_at(1), first, now);
  EXPECT_EQ(edited(first, tree_options, started_at(1), now, {"late/deps.json"}), expected);
  // Without the listing the directory would be kept by a time the write has moved.
  EXPECT_EQ(edited(first, tree_options, started_at(1), {{"deps.json"}, {}}, {}), "");
  // Another file made there is a change of its entries.
  tree.write("late/new.vh", "");
  EXPECT_EQ(edited(first, tree_options, started_at(1), outputs(), {"late/deps.json"}), "");
}

TEST(EditUpdateTest, PathsTheDocumentEscapesArePatchedWhereTheyStand) {
  TempTree tree;
  // A quote and a backslash in a root's name and in an include directory's.
  const FlowOptions options = options_of({"we\"ird.sv", "plain.sv"}, {"odd\\dir", "late"});
  tree.write("we\"ird.sv", "`include \"a.vh\"\n`include \"b.vh\"\n");
  tree.write("plain.sv", "`include \"b.vh\"\n");
  tree.write("odd\\dir/a.vh", "`include \"b.vh\"\n");
  tree.write("late/b.vh", "");
  for (const char* file : {"we\"ird.sv", "plain.sv", "odd\\dir/a.vh", "late/b.vh"}) {
    tree.set_mtime(file, base);
  }
  built::settle(tree);
  const std::string first = full_build(options, started_at(0), "");
  tree.set_mtime("we\"ird.sv", base + 3, 3);
  tree.set_mtime("odd\\dir/a.vh", base + 4);
  tree.set_mtime("late/b.vh", base + 5);
  EditedDocument out;
  ASSERT_TRUE(update_after_edits(first, options, started_at(1), {}, {}, out));
  EXPECT_EQ(out.reread, (std::vector<std::string>{"we\"ird.sv", "odd\\dir/a.vh", "late/b.vh"}));
  EXPECT_EQ(out.text, full_build(options, started_at(1), first));
}

// Random trees and random edits, each update made both ways from the same earlier document.
TEST(EditUpdateTest, RandomEditsGiveTheFullBuildsDocument) {
  constexpr int headers = 14;
  const std::vector<std::string> dirs = {"i0", "i1", "i2", "i1/s", "i2/s"};
  const FlowOptions options =
      options_of({"r0.sv", "r1.sv"}, {"i0", "i1", "i2"}, {{"F", "", false}});
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto text = [&] {
      std::string out;
      for (int i = pick(5); i > 0; --i) {
        const std::string name =
            (pick(3) == 0 ? "s/" : "") + std::string("h") + std::to_string(pick(headers)) + ".vh";
        switch (pick(4)) {
          case 0:
            out += "`ifdef F\n`include \"" + name + "\"\n`endif\n";
            break;
          case 1:
            out += "`ifndef F\n`include \"" + name + "\"\n`endif\n";
            break;
          default:
            out += "`include \"" + name + "\"\n";
        }
      }
      return out + "// body " + std::to_string(pick(1000)) + "\n";
    };
    const auto header = [&] {
      return dirs[pick(static_cast<int>(dirs.size()))] + "/h" + std::to_string(pick(headers)) +
             ".vh";
    };
    TempTree tree;
    std::int64_t clock = base;
    const auto write = [&](const std::string& path, const std::string& content) {
      tree.write(path, content);
      tree.set_mtime(path, ++clock, pick(2) == 0 ? 0 : 123456789);
    };
    write("r0.sv", text());
    write("r1.sv", text());
    for (int i = 0; i < 24; ++i) write(header(), text());
    built::settle(tree);
    std::string document = full_build(options, started_at(0), "");
    int edited_steps = 0;
    for (int step = 1; step <= 10; ++step) {
      SCOPED_TRACE(step);
      // Each step one kind of edit; those that keep every file's names, most often.
      const int kind = pick(8);
      for (int n = pick(3) + 1; n > 0; --n) {
        const std::string path = pick(5) == 0 ? "r" + std::to_string(pick(2)) + ".sv" : header();
        if (!std::filesystem::exists(path)) continue;
        if (kind <= 3) {
          tree.set_mtime(path, ++clock);
        } else if (kind == 4) {
          // The same directives, another body.
          std::string content = read_all(path);
          content += "// more\n";
          write(path, content);
        } else if (kind == 5) {
          write(path, text());
        } else if (kind == 6) {
          write(header(), text());
        } else if (path.ends_with(".vh")) {
          // A root removed fails both builds alike.
          std::filesystem::remove(path);
        }
      }
      const timespec started = started_at(step);
      const std::string expected = full_build(options, started, document);
      const std::string got = edited(document, options, started);
      if (kind <= 4) {
        EXPECT_EQ(got, expected);
      } else if (!got.empty()) {
        EXPECT_EQ(got, expected);
      }
      edited_steps += got.empty() ? 0 : 1;
      document = got.empty() ? expected : got;
    }
    EXPECT_GT(edited_steps, 0);
  }
}

}  // namespace
}  // namespace hdlix::flow
