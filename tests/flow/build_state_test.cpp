// The build state kept with a document: its form (a last member the library's reader stops
// at, cut or damaged anywhere means not trusted) and the decision built on it.
#include "flow/build_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "hdlix.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using testing::TempTree;

constexpr std::int64_t base = 1600000000;
// Builds in these tests start long after every file was dated.
constexpr timespec started_late{base + 1000, 500};

struct Built {
  Context context;
  SearchWatch watch;
  std::string library_document;
  std::string document;
  BuildState state;
};

void build(Built& run, const FlowOptions& options, timespec started = started_late) {
  set_up_context(options, run.context);
  run.context.options.search_watch = &run.watch;
  ASSERT_EQ(run.context.build(), 0) << run.context.error;
  run.library_document = run.context.get_json();
  run.state = capture_build_state(options, run.watch, started);
  run.document = write_document_with_state(run.library_document, run.state);
}

// The verdict on document under options, as a later call that loads it would give.
Verdict decide(const std::string& document, const FlowOptions& options,
               std::optional<double> reference = std::nullopt) {
  Context loaded;
  EXPECT_EQ(loaded.load_json(document), 0);
  return decide_up_to_date(document, loaded.db, options, reference);
}

FlowOptions options_of(std::vector<std::string> roots, std::vector<std::string> incdirs = {},
                       std::vector<MacroOption> macros = {}) {
  FlowOptions options;
  options.roots = std::move(roots);
  options.incdirs = std::move(incdirs);
  options.macros = std::move(macros);
  return options;
}

// Every directory of the tree dated long ago, as a tree that nobody is editing looks.
void settle(TempTree& tree) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    if (entry.is_directory() && !entry.is_symlink()) {
      tree.set_mtime(std::filesystem::relative(entry.path(), tree.root()).string(), base);
    }
  }
  tree.set_mtime(".", base);
}

TEST(BuildStateTest, TheLibraryLoadsTheDocumentWithItsStateUnchanged) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n`include \"nowhere.vh\"\n", base},
                {"inc/a.vh", "", base}};
  Built run;
  build(run, options_of({"top.sv"}, {"inc"}));
  ASSERT_NE(run.document, run.library_document);
  hdlix_context* plain = hdlix_create();
  hdlix_context* with_state = hdlix_create();
  ASSERT_EQ(hdlix_load_json(plain, run.library_document.c_str()), 0);
  ASSERT_EQ(hdlix_load_json(with_state, run.document.c_str()), 0);
  EXPECT_STREQ(hdlix_get_json(with_state), hdlix_get_json(plain));
  hdlix_destroy(plain);
  hdlix_destroy(with_state);
  // The state comes after the library's last member.
  EXPECT_LT(run.document.find("\"file_info\""), run.document.find("\"hdlix_build_state\""));
}

TEST(BuildStateTest, ReadsBackWhatItWrote) {
  TempTree tree{{"rtl/top.sv", "`include \"sub/a.vh\"\n`include \"gone.vh\"\n", base},
                {"inc/sub/a.vh", "", base}};
  std::filesystem::create_symlink("nowhere", "inc/gone.vh");
  FlowOptions options = options_of({"rtl/top.sv"}, {"no_such_dir", "inc"},
                                   {{"WIDTH", "8", false}, {"a\"b\\c", "", true}});
  options.library_dirs = {"lib"};
  options.library_files = {"cells.v"};
  options.library_extensions = {".v", ".sv"};
  options.all_branches = true;
  options.units = true;
  options.tops = {"top", "other"};
  Built run;
  build(run, options);
  BuildState read;
  long long version = 0;
  ASSERT_EQ(read_build_state(run.document, read, version), StateReading::Whole);
  EXPECT_EQ(read.started.tv_sec, started_late.tv_sec);
  EXPECT_EQ(read.started.tv_nsec, started_late.tv_nsec);
  EXPECT_EQ(read.options.roots, options.roots);
  EXPECT_EQ(read.options.incdirs, options.incdirs);
  ASSERT_EQ(read.options.macros.size(), 2u);
  EXPECT_EQ(read.options.macros[1].name, "a\"b\\c");
  EXPECT_TRUE(read.options.macros[1].undefine);
  EXPECT_EQ(read.options.library_extensions, options.library_extensions);
  EXPECT_TRUE(read.options.all_branches);
  EXPECT_TRUE(read.options.units);
  EXPECT_EQ(read.options.tops, options.tops);
  // For sub/a.vh the directory holding the last component is asked, present or not.
  // gone.vh then asks every directory the search holds by then.
  std::vector<std::string> paths;
  std::vector<bool> present;
  for (const DirectoryState& dir : read.directories) {
    paths.push_back(dir.path);
    present.push_back(dir.present);
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{"no_such_dir/sub", "inc/sub", "no_such_dir", "inc", "rtl"}));
  EXPECT_EQ(present, (std::vector<bool>{false, true, false, true, true}));
  EXPECT_EQ(read.directories, run.state.directories);
  EXPECT_EQ(read.links, (std::vector<std::string>{"inc/gone.vh"}));
  EXPECT_EQ(read.unresolved,
            (std::vector<std::pair<std::string, std::string>>{{"rtl/top.sv", "gone.vh"}}));
}

TEST(BuildStateTest, ADocumentCutAnywhereOrWithAByteChangedIsNotTrusted) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"a.vh", "", base}};
  Built run;
  build(run, options_of({"top.sv"}, {"."}));
  BuildState read;
  long long version = 0;
  for (std::size_t cut = 0; cut < run.document.size(); ++cut) {
    const StateReading reading = read_build_state(run.document.substr(0, cut), read, version);
    EXPECT_NE(reading, StateReading::Whole) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < run.document.size(); ++at) {
    std::string damaged = run.document;
    damaged[at] ^= 0x01;
    EXPECT_NE(read_build_state(damaged, read, version), StateReading::Whole) << "byte " << at;
  }
  EXPECT_EQ(read_build_state(run.library_document, read, version), StateReading::Absent);
  EXPECT_EQ(read_build_state(run.document + "\n", read, version), StateReading::Damaged);
}

TEST(BuildStateTest, AStateOfAnotherVersionIsNamed) {
  const std::string text =
      "{\"root_files\": [], \"file_info\": {}, \"hdlix_build_state\": {\"version\": 7, "
      "\"future\": 1}}";
  BuildState read;
  long long version = 0;
  EXPECT_EQ(read_build_state(text, read, version), StateReading::UnknownVersion);
  EXPECT_EQ(version, 7);
  Context loaded;
  ASSERT_EQ(loaded.load_json(text), 0);
  EXPECT_EQ(decide_up_to_date(text, loaded.db, {}, std::nullopt).reason,
            "build state of version 7, this hdlix keeps version 2");
}

TEST(BuildStateTest, OnlyTheLibrarysOpeningOrAPrefixOfItLooksLikeADocument) {
  EXPECT_TRUE(looks_like_document(""));
  EXPECT_TRUE(looks_like_document("{\"root_f"));
  EXPECT_TRUE(looks_like_document("{\"root_files\": [{\"name\": "));
  EXPECT_FALSE(looks_like_document("module top; endmodule\n"));
  EXPECT_FALSE(looks_like_document("[]"));
  EXPECT_FALSE(looks_like_document("{\"other\": 1}"));
}

// One change to a tree built with -I early -I late, and the reason the next call gives.
struct ChangeCase {
  const char* name;
  std::function<void(TempTree&)> change;
  FlowOptions options;  // of the next call
  std::string reason;   // empty: still up to date
};

TEST(BuildStateTest, EveryChangeThatCouldAlterTheBuildIsNamed) {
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

// The compiler is kept by name, and a build under one compiler is not up to date for another;
// under its own, the directories its search asked (the current one among them) are watched.
TEST(BuildStateTest, TheCompilerIsKeptAndComparedByName) {
  for (const Compiler compiler : {Compiler::None, Compiler::Verilator, Compiler::Icarus}) {
    SCOPED_TRACE(static_cast<int>(compiler));
    TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"inc/keep", "", base}};
    settle(tree);
    FlowOptions options = options_of({"top.sv"}, {"inc"});
    options.compiler = compiler;
    Built run;
    build(run, options);
    BuildState read;
    long long version = 0;
    ASSERT_EQ(read_build_state(run.document, read, version), StateReading::Whole);
    EXPECT_EQ(read.options.compiler, compiler);
    EXPECT_TRUE(decide(run.document, options).up_to_date);
    FlowOptions other = options;
    other.compiler = compiler == Compiler::Verilator ? Compiler::Icarus : Compiler::Verilator;
    EXPECT_EQ(decide(run.document, other).reason, "--compiler changed");
  }
}

TEST(BuildStateTest, AnIncludeDirectoryLinkSwitchedIsAnotherDirectory) {
  TempTree tree{
      {"top.sv", "`include \"a.vh\"\n", base}, {"v1/a.vh", "", base}, {"v2/a.vh", "", base}};
  std::filesystem::create_directory_symlink("v1", "inc");
  settle(tree);
  Built run;
  build(run, options_of({"top.sv"}, {"inc"}));
  ASSERT_TRUE(decide(run.document, run.state.options).up_to_date);
  std::filesystem::remove("inc");
  std::filesystem::create_directory_symlink("v2", "inc");
  EXPECT_EQ(decide(run.document, run.state.options).reason,
            "directory 'inc' is another directory now");
}

TEST(BuildStateTest, AnAbsentDirectoryUnderAWatchedOneIsCoveredUnlessALinkStandsOnTheWay) {
  // Searched in inc, lnk (a link to made), closed (a file), gone and the root's ".": none.vh
  // asks all five, sub/deep/b.vh and dang/c.vh their subdirectories. An absent one is covered
  // when its nearest existing ancestor is kept by its time and has no entry at all where the
  // path goes on: not a file (closed), not a link that leads nowhere (inc/dang).
  TempTree tree{{"top.sv",
                 "`include \"a.vh\"\n`include \"none.vh\"\n`include \"sub/deep/b.vh\"\n"
                 "`include \"dang/c.vh\"\n",
                 base},
                {"inc/a.vh", "", base},
                {"closed", "", base},
                {"made/keep", "", base}};
  std::filesystem::create_directory_symlink("made", "lnk");
  std::filesystem::create_directory_symlink("../nowhere", "inc/dang");
  settle(tree);
  Built run;
  const FlowOptions options = options_of({"top.sv"}, {"inc", "lnk", "closed", "gone"});
  build(run, options);
  std::vector<std::pair<std::string, bool>> covered;
  for (const DirectoryState& dir : run.state.directories) {
    if (!dir.present) covered.emplace_back(dir.path, dir.covered);
  }
  EXPECT_EQ(covered, (std::vector<std::pair<std::string, bool>>{{"closed", false},
                                                                {"gone", true},
                                                                {"inc/sub/deep", true},
                                                                {"lnk/sub/deep", true},
                                                                {"closed/sub/deep", false},
                                                                {"gone/sub/deep", true},
                                                                {"./sub/deep", true},
                                                                {"inc/dang", false},
                                                                {"lnk/dang", true},
                                                                {"closed/dang", false},
                                                                {"gone/dang", true},
                                                                {"./dang", true}}));
  // A covered directory that appears shows through its ancestor.
  ASSERT_TRUE(decide(run.document, options).up_to_date);
  tree.write("made/sub/deep/b.vh", "");
  EXPECT_EQ(decide(run.document, options).reason, "directory 'lnk' changed");
}

TEST(BuildStateTest, ADirectoryBehindALinkThatGetsItsTargetIsSeen) {
  // The link stands where the search goes on, so its target appearing changes no time kept.
  TempTree tree{
      {"top.sv", "`include \"sub/b.vh\"\n", base}, {"inc/keep", "", base}, {"made/keep", "", base}};
  std::filesystem::create_directory_symlink("../made/sub", "inc/sub");
  settle(tree);
  Built run;
  const FlowOptions options = options_of({"top.sv"}, {"inc"});
  build(run, options);
  ASSERT_TRUE(decide(run.document, options).up_to_date);
  tree.write("made/sub/b.vh", "");
  tree.set_mtime("made", base);
  EXPECT_EQ(decide(run.document, options).reason, "directory 'inc/sub' appeared");
}

TEST(BuildStateTest, TimesTooCloseToTheStartAreNotTrusted) {
  struct Row {
    const char* name;
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::string reason;  // empty: trusted
  };
  const std::string too_close =
      "'top.sv' was modified too close to the build's start to be trusted";
  const std::string after = "'top.sv' is dated after the build started";
  // The build started at base + 1000 s + 500 ns.
  const Row rows[] = {
      {"fine time just before", base + 1000, 499, ""},
      {"fine time at the start", base + 1000, 500, too_close},
      {"fine time after", base + 1001, 1, after},
      {"whole second two before", base + 998, 0, ""},
      {"whole second one before", base + 999, 0, too_close},
      {"whole second of the start", base + 1000, 0, too_close},
      {"whole second after", base + 1001, 0, after},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree{{"top.sv", "", base}};
    tree.set_mtime("top.sv", row.seconds, row.nanoseconds);
    settle(tree);
    Built run;
    build(run, options_of({"top.sv"}));
    const Verdict verdict = decide(run.document, run.state.options);
    EXPECT_EQ(verdict.up_to_date, row.reason.empty());
    EXPECT_EQ(verdict.reason, row.reason);
  }
}

TEST(BuildStateTest, AReferenceTimeIsAppliedAsTheLibrarysCheckDoes) {
  TempTree tree{{"top.sv", "", base + 10}};
  settle(tree);
  Built run;
  build(run, options_of({"top.sv"}));
  EXPECT_TRUE(decide(run.document, run.state.options, base + 10.0).up_to_date);
  EXPECT_EQ(decide(run.document, run.state.options, base + 9.5).reason,
            "'top.sv' is newer than the reference time");
}

}  // namespace
}  // namespace hdlix::flow
