// The steps of a build on a Context: reading, resolving and scanning one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/build_test_support.h"
#include "build/file_system.h"
#include "build/paths.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::record;
using testing::TempTree;
using Dirs = std::vector<std::string>;

// The read of one file as a build makes it, after the stat that gave the file's timestamp,
// into a buffer that still holds an earlier file's bytes. Empty when the read fails.
std::string read_source(Context& ctx, const std::string& path) {
  std::string text = "an earlier file";
  return ctx.read_source(path, file_status(path), text) ? text : std::string();
}

TEST(ReadSourceTest, ReturnsTheBytesAndLeavesAnEarlierMessage) {
  TempTree tree;
  tree.write("a.sv", std::string("a\r\n\0b", 5));
  Context ctx;
  ctx.error = "Failed to open file: earlier.sv";
  EXPECT_EQ(read_source(ctx, "a.sv"), std::string("a\r\n\0b", 5));
  EXPECT_EQ(ctx.error, "Failed to open file: earlier.sv");
}

TEST(ReadSourceTest, AFailedOpenReplacesTheMessage) {
  TempTree tree{{"empty.sv", ""}};
  Context ctx;
  ctx.error = "Failed to parse JSON";
  EXPECT_EQ(read_source(ctx, "missing.sv"), "");
  EXPECT_EQ(ctx.error, "Failed to open file: missing.sv");
  EXPECT_EQ(read_source(ctx, "other.sv"), "");
  EXPECT_EQ(ctx.error, "Failed to open file: other.sv");
  const std::string cut("empty.sv\0x", 10);
  EXPECT_EQ(read_source(ctx, cut), "");
  EXPECT_EQ(ctx.error, "Failed to open file: " + cut);
}

TEST(ReadSourceTest, AnEmptyFileOrADirectoryGivesNoBytesAndNoMessage) {
  TempTree tree{{"empty.sv", ""}, {"dir/a.vh", "x"}};
  Context ctx;
  EXPECT_EQ(read_source(ctx, "empty.sv"), "");
  EXPECT_EQ(read_source(ctx, "dir"), "");
  EXPECT_EQ(ctx.error, "");
}

TEST(ResolveIncludeTest, TheFirstDirectoryInOrderWinsAndIsRemembered) {
  TempTree tree{{"b/x.vh", ""}, {"c/x.vh", ""}};
  Context ctx;
  ctx.incdirs = {"a", "b", "c"};
  EXPECT_EQ(ctx.resolve_include("x.vh"), "b/x.vh");
  EXPECT_EQ(ctx.include_cache, (IncludeCache{{"x.vh", "b/x.vh"}}));
  EXPECT_EQ(ctx.incdirs, (Dirs{"a", "b", "c"}));
}

// Once resolved, the name is answered from the cache: no file is looked at again, not even
// when the file is gone or an earlier directory has gained one.
TEST(ResolveIncludeTest, ARememberedNameIsAnsweredWithoutLookingAtFiles) {
  TempTree tree{{"b/x.vh", ""}};
  Context ctx;
  ctx.incdirs = {"a", "b"};
  ASSERT_EQ(ctx.resolve_include("x.vh"), "b/x.vh");
  std::filesystem::remove("b/x.vh");
  tree.write("a/x.vh", "");
  EXPECT_EQ(ctx.resolve_include("x.vh"), "b/x.vh");
  ctx.incdirs.clear();
  EXPECT_EQ(ctx.resolve_include("x.vh"), "b/x.vh");
  // The key is the name as written: another spelling searches afresh.
  ctx.incdirs = {"a", "b"};
  EXPECT_EQ(ctx.resolve_include("./x.vh"), "a/./x.vh");
}

TEST(ResolveIncludeTest, ANameFoundNowhereIsDroppedAndSearchedAgainLater) {
  TempTree tree;
  Context ctx;
  ctx.incdirs = {"a", "b"};
  EXPECT_EQ(ctx.resolve_include("x.vh"), "");
  EXPECT_TRUE(ctx.include_cache.empty());
  tree.write("b/x.vh", "");
  EXPECT_EQ(ctx.resolve_include("x.vh"), "b/x.vh");
}

struct JoinCase {
  const char* name;
  Dirs incdirs;
  std::string include;
  std::string expected;
};

TEST(ResolveIncludeTest, JoinsDirectoryAndNameWithOneSlashAndNothingElse) {
  TempTree tree{{"inc/x.vh", ""}, {"inc/sub/y.vh", ""}, {"inc/abs/z.vh", ""}, {"w.vh", ""}};
  const std::string absolute_w = tree.root().string() + "/w.vh";
  const JoinCase cases[] = {
      {.name = "plain", .incdirs = {"inc"}, .include = "x.vh", .expected = "inc/x.vh"},
      {.name = "subdirectory",
       .incdirs = {"inc"},
       .include = "sub/y.vh",
       .expected = "inc/sub/y.vh"},
      {.name = "trailing slash", .incdirs = {"inc/"}, .include = "x.vh", .expected = "inc//x.vh"},
      {.name = "absolute name",
       .incdirs = {"inc"},
       .include = "/abs/z.vh",
       .expected = "inc//abs/z.vh"},
      {.name = "dot dot",
       .incdirs = {"inc/sub"},
       .include = "../x.vh",
       .expected = "inc/sub/../x.vh"},
      {.name = "empty directory",
       .incdirs = {""},
       .include = absolute_w.substr(1),
       .expected = absolute_w},
      {.name = "a directory is found", .incdirs = {"."}, .include = "inc", .expected = "./inc"},
      {.name = "zero byte",
       .incdirs = {"inc"},
       .include = std::string("x.vh\0y", 6),
       .expected = ""},
      {.name = "empty name finds the directory itself",
       .incdirs = {"inc"},
       .include = "",
       .expected = "inc/"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Context ctx;
    ctx.incdirs = row.incdirs;
    EXPECT_EQ(ctx.resolve_include(row.include), row.expected);
  }
}

// The memo answers with the stored record as it stands, without reading anything: here a
// record for a file that does not exist, marked visited, with includes nobody scanned.
TEST(ScanFileTest, AFileAlreadyRecordedIsReturnedAsStored) {
  TempTree tree;
  Context ctx;
  const FileInfo stored{"ghost.sv", 5.5, true, {"a.vh", "a.vh"}};
  ctx.db.get_or_insert("ghost.sv") = stored;
  EXPECT_EQ(ctx.scan_file("ghost.sv"), stored);
  EXPECT_EQ(ctx.error, "");
  EXPECT_EQ(ctx.db.file_info.size(), 1u);
}

TEST(ScanFileTest, AFileThatCannotBeOpenedKeepsItsPlaceholder) {
  TempTree tree;
  Context ctx;
  EXPECT_EQ(ctx.scan_file("missing.sv"), record("missing.sv", 0, {}));
  EXPECT_EQ(ctx.error, "Failed to open file: missing.sv");
  EXPECT_EQ(ctx.db.file_info.at("missing.sv"), record("missing.sv", 0, {}));
  EXPECT_TRUE(ctx.db.root_files.empty());
}

// Take incdirs holding only inc and a root top.sv including defs.vh, present both in inc and
// beside top.sv: the name resolves to inc/defs.vh, and inc is already listed.
TEST(ScanFileTest, TheRootsDirectoryIsSearchedAfterTheGivenOnes) {
  TempTree tree{
      {"top.sv", "`include \"defs.vh\"\n", 7}, {"defs.vh", "", 8}, {"inc/defs.vh", "", 9}};
  Context ctx;
  ctx.add_incdir("inc");
  ctx.add_root_file("top.sv");
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_EQ(ctx.incdirs, (Dirs{"inc", "."}));
  EXPECT_EQ(ctx.db.file_info.at("top.sv"), record("top.sv", 7, {"inc/defs.vh"}));
  EXPECT_EQ(ctx.db.file_info.at("inc/defs.vh"), record("inc/defs.vh", 9, {}));
  EXPECT_EQ(ctx.db.file_info.size(), 2u);
}

// Directories join in the order the files are reached; one already listed is not repeated.
TEST(ScanFileTest, EachIncludedFilesDirectoryJoinsTheListOnce) {
  TempTree tree{{"rtl/top.sv", "`include \"sub/x.vh\"\n`include \"b.vh\"\n`include \"c.vh\"\n"},
                {"inc/sub/x.vh", "`include \"deep/y.vh\"\n"},
                {"inc/sub/deep/y.vh", ""},
                {"inc/b.vh", ""},
                {"rtl/c.vh", ""}};
  Context ctx;
  ctx.add_incdir("inc");
  ctx.add_incdir("inc");
  ctx.add_root_file("rtl/top.sv");
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_EQ(ctx.incdirs, (Dirs{"inc", "inc", "rtl", "inc/sub", "inc/sub/deep"}));
  EXPECT_EQ(ctx.include_cache, (IncludeCache{{"sub/x.vh", "inc/sub/x.vh"},
                                             {"deep/y.vh", "inc/sub/deep/y.vh"},
                                             {"b.vh", "inc/b.vh"},
                                             {"c.vh", "rtl/c.vh"}}));
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_EQ(ctx.incdirs, (Dirs{"inc", "inc", "rtl", "inc/sub", "inc/sub/deep"}));
}

// One build reads file after file into the same storage: a file sees neither the macros nor
// the bytes of the file read before it. long.vh defines FROM_LONG, and past the length of
// short.vh its text holds an include that is live once the ifdef at its start is gone.
TEST(ScanFileTest, EachFileStartsWithoutTheMacrosAndBytesOfTheFileBefore) {
  const std::string short_text = "`ifdef FROM_LONG\n`include \"leak.vh\"\n`endif\n";
  const std::string long_text = "`define FROM_LONG\n`ifdef NEVER\n" + std::string(40, 'x') +
                                "\n`include \"tail.vh\"\n`endif\n";
  ASSERT_GT(long_text.size(), short_text.size() + 30);
  TempTree tree{{"top.sv", "`include \"long.vh\"\n`include \"short.vh\"\n", 1},
                {"long.vh", long_text, 2},
                {"short.vh", short_text, 3},
                {"leak.vh", "", 4},
                {"tail.vh", "", 5}};
  Context ctx;
  ctx.add_root_file("top.sv");
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_EQ(ctx.db.file_info.at("top.sv"), record("top.sv", 1, {"./long.vh", "./short.vh"}));
  EXPECT_EQ(ctx.db.file_info.at("./long.vh"), record("./long.vh", 2, {}));
  EXPECT_EQ(ctx.db.file_info.at("./short.vh"), record("./short.vh", 3, {}));
  EXPECT_EQ(ctx.db.file_info.size(), 3u);
}

// One scanner serves every root of a build, but the second root sees nothing of the first:
// not its macros, and not its bytes beyond its own end.
TEST(ScanFileTest, RootsShareTheStorageOfTheBuildButNotItsMacrosOrBytes) {
  TempTree tree{{"a.sv", "`define FROM_A\n`ifdef NEVER\n" + std::string(60, 'x') +
                             "\n`include \"tail.vh\"\n`endif\n"},
                {"b.sv", "`ifdef FROM_A\n`include \"leak.vh\"\n`endif\n"},
                {"leak.vh", ""},
                {"tail.vh", ""}};
  Context ctx;
  ctx.add_root_file("a.sv");
  ctx.add_root_file("b.sv");
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_TRUE(ctx.db.file_info.at("a.sv").includes.empty());
  EXPECT_TRUE(ctx.db.file_info.at("b.sv").includes.empty());
  EXPECT_EQ(ctx.db.file_info.size(), 2u);
}

// The predefined macros stand before every file's first byte: one file's undef or redefine of
// one hides it in that file only, and the next file sees the predefined set again.
TEST(ScanFileTest, EveryFileStartsFromThePredefinedMacros) {
  TempTree tree{{"top.sv", "`include \"undoes.vh\"\n`include \"tests.vh\"\n", 1},
                {"undoes.vh",
                 "`undef FAST\n`ifdef FAST\n`include \"leak_a.vh\"\n`endif\n"
                 "`define WIDE 2\n`undef WIDE\n`ifdef WIDE\n`include \"leak_b.vh\"\n`endif\n"
                 "`undef SLOW\n`define SLOW\n`ifdef SLOW\n`include \"slow.vh\"\n`endif\n",
                 2},
                {"tests.vh",
                 "`ifdef FAST\n`include \"fast.vh\"\n`endif\n"
                 "`ifdef WIDE\n`include \"wide.vh\"\n`endif\n"
                 "`ifdef SLOW\n`include \"slow_again.vh\"\n`endif\n",
                 3},
                {"leak_a.vh", ""},
                {"leak_b.vh", ""},
                {"slow.vh", "", 4},
                {"fast.vh", "", 5},
                {"wide.vh", "", 6},
                {"slow_again.vh", ""}};
  Context ctx;
  ctx.options.predefined_macros.insert("FAST", "1");
  ctx.options.predefined_macros.insert("WIDE", "1");
  ctx.add_root_file("top.sv");
  for (int build = 0; build < 2; ++build) {
    SCOPED_TRACE(build);
    ASSERT_EQ(ctx.build(), 0);
    EXPECT_EQ(ctx.db.file_info.at("./undoes.vh"), record("./undoes.vh", 2, {"./slow.vh"}));
    EXPECT_EQ(ctx.db.file_info.at("./tests.vh"),
              record("./tests.vh", 3, {"./fast.vh", "./wide.vh"}));
    EXPECT_EQ(ctx.db.file_info.size(), 6u);
    EXPECT_EQ(ctx.options.predefined_macros.size(), 2u);
    EXPECT_FALSE(ctx.options.predefined_macros.contains("SLOW"));
  }
}

TEST(ScanFileTest, ARootPathHoldingAZeroByteCannotBeOpened) {
  TempTree tree{{"top.sv", "", 3}};
  const std::string cut("top.sv\0.bak", 11);
  Context ctx;
  ctx.add_root_file(cut);
  EXPECT_EQ(ctx.build(), -1);
  EXPECT_EQ(ctx.error, "Failed to open file: " + cut);
  EXPECT_EQ(ctx.db.file_info.at(cut), record(cut, 0, {}));
  EXPECT_EQ(ctx.db.file_info.size(), 1u);
}

// What a context holds after a build, as the next build and check see it.
struct Built {
  int result = 0;
  std::string error;
  std::vector<FileInfo> roots;
  std::unordered_map<std::string, FileInfo> files;
  Dirs incdirs;
  IncludeCache include_cache;
};

Built state_of(const Context& ctx, int result) {
  return Built{result,           ctx.error,   ctx.db.root_files,
               ctx.db.file_info, ctx.incdirs, ctx.include_cache};
}

// The build by its plain steps: each root scanned on its own, with no listings and nothing
// remembered from one file's names to the next but the include cache. The build's own
// shortcuts (the names met, the cache asked only when it may know a name, the lookups asked
// of memory ahead) must leave exactly this.
Built build_by_plain_steps(Context& ctx) {
  ctx.db.clear();
  ctx.error.clear();
  for (const std::string& root : ctx.root_files) {
    if (ctx.options.grow_incdirs) ctx.add_incdir_if_absent(directory_of(root));
    FileInfo record = ctx.scan_file(root);
    if (!ctx.error.empty()) return state_of(ctx, -1);
    ctx.db.add_root(std::move(record));
  }
  return state_of(ctx, 0);
}

void expect_same(const Built& built, const Built& plain) {
  EXPECT_EQ(built.result, plain.result);
  EXPECT_EQ(built.error, plain.error);
  EXPECT_EQ(built.roots, plain.roots);
  EXPECT_EQ(built.files, plain.files);
  EXPECT_EQ(built.incdirs, plain.incdirs);
  EXPECT_EQ(built.include_cache, plain.include_cache);
}

// A name the cache learnt in an earlier build keeps its path even when a name new to this
// build comes first: the cache then holds more than this build has met, and must be asked.
TEST(BuildStepsTest, ACachedNameMetAfterANewOneKeepsItsPath) {
  TempTree tree{{"top.sv", "`include \"x.vh\"\n", 1}, {"inc1/x.vh", "", 2}};
  Context ctx;
  ctx.add_incdir("inc0");
  ctx.add_incdir("inc1");
  ctx.add_root_file("top.sv");
  ASSERT_EQ(ctx.build(), 0);
  tree.write("inc0/x.vh", "");
  tree.set_mtime("inc0/x.vh", 5);
  tree.write("inc0/new.vh", "");
  tree.set_mtime("inc0/new.vh", 3);
  tree.write("top.sv", "`include \"new.vh\"\n`include \"x.vh\"\n`include \"new.vh\"\n");
  tree.set_mtime("top.sv", 4);
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_EQ(ctx.db.file_info.at("top.sv"),
            record("top.sv", 4, {"inc0/new.vh", "inc1/x.vh", "inc0/new.vh"}));
  // The file the cache names is the one recorded, with its own time.
  EXPECT_EQ(ctx.db.file_info.at("inc1/x.vh"), record("inc1/x.vh", 2, {}));
  EXPECT_EQ(ctx.db.file_info.size(), 3u);
  EXPECT_EQ(ctx.include_cache, (IncludeCache{{"x.vh", "inc1/x.vh"}, {"new.vh", "inc0/new.vh"}}));
}

// Random trees edited between builds: headers appear in earlier include directories than the
// one that held them (which a cached name must not see), disappear, and change what they
// include; roots change theirs. A context that builds after every edit and one that takes
// the plain steps on the same tree hold the same state after each build.
TEST(BuildStepsTest, RepeatedBuildsOnEditedTreesLeaveWhatThePlainStepsLeave) {
  const std::vector<std::string> names = {"a.vh", "b.vh",     "c.vh",     "d.vh",    "e.vh",
                                          "f.vh", "sub/g.vh", "sub/h.vh", "never.vh"};
  const std::vector<std::string> dirs = {"inc0", "inc1", "inc2", "src"};
  constexpr int roots = 4;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](std::size_t n) {
      return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
    };
    const auto includes = [&](std::size_t most) {
      std::string text;
      for (std::size_t i = pick(most + 1); i > 0; --i) {
        text += "`include \"" + names[pick(names.size())] + "\"\n";
      }
      return text;
    };
    TempTree tree;
    for (int r = 0; r < roots; ++r) tree.write("src/r" + std::to_string(r) + ".sv", includes(5));
    std::vector<std::string> written;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      written.push_back(dirs[pick(dirs.size())] + "/" + names[i]);
      tree.write(written.back(), includes(3));
    }
    Context built;
    Context plain;
    for (Context* ctx : {&built, &plain}) {
      for (std::size_t d = 0; d + 1 < dirs.size(); ++d) ctx->add_incdir(dirs[d]);
      for (int r = 0; r < roots; ++r) ctx->add_root_file("src/r" + std::to_string(r) + ".sv");
    }
    for (int step = 0; step < 10; ++step) {
      SCOPED_TRACE(step);
      const int result = built.build();
      expect_same(state_of(built, result), build_by_plain_steps(plain));
      switch (pick(4)) {
        case 0:
        case 1:
          written.push_back(dirs[pick(dirs.size())] + "/" + names[pick(names.size() - 1)]);
          tree.write(written.back(), includes(3));
          break;
        case 2:
          std::filesystem::remove(written[pick(written.size())]);
          break;
        default:
          tree.write("src/r" + std::to_string(pick(roots)) + ".sv", includes(5));
          break;
      }
    }
  }
}

// The time recorded for a file is the one its stat gave before the read: a change made once
// its bytes are read shows at the next check, whichever time the change gives the file.
TEST(BuildStepsTest, AFileChangedAfterItsReadIsRecordedWithTheTimeBeforeIt) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n", 10}, {"inc/a.vh", "", 20}};
  Context ctx;
  ctx.add_incdir("inc");
  ctx.add_root_file("top.sv");
  ctx.options.code_reader = [&tree](const std::string& path, std::string_view, const CodeSpans&) {
    if (path == "inc/a.vh") {
      tree.write("inc/a.vh", "`include \"b.vh\"\n");
      tree.set_mtime("inc/a.vh", 30);
    }
  };
  ASSERT_EQ(ctx.build(), 0);
  EXPECT_EQ(ctx.db.file_info.at("inc/a.vh"), record("inc/a.vh", 20, {}));
  EXPECT_EQ(ctx.check_up_to_date(25), 0);
  EXPECT_EQ(ctx.check_up_to_date(30), 1);
}

}  // namespace
}  // namespace hdlix
