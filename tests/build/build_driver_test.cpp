// hdlix_build through the C interface, on real directory trees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build/build_test_support.h"
#include "hdlix.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::ContextPtr;
using testing::error_of;
using testing::expect_document;
using testing::make_context;
using testing::record;
using testing::TempTree;

// The tree has no directory inc, yet the build succeeds: a missing include directory is no error.
TEST(BuildTest, NoRootsGiveAnEmptyDatabase) {
  TempTree tree;
  ContextPtr ctx = make_context({"inc"}, {});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  EXPECT_STREQ(hdlix_get_json(ctx.get()), R"({"root_files": [], "file_info": {}})");
}

TEST(BuildTest, OneRootGivesTheWholeDocument) {
  TempTree tree{{"top.sv", "module top; endmodule\n"}};
  // A quarter of a second has an exact binary form, so the six decimals in the document come out
  // as .250000 with no rounding to allow for.
  tree.set_mtime("top.sv", 1700000000, 250000000);
  ContextPtr ctx = make_context({}, {"top.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  EXPECT_STREQ(hdlix_get_json(ctx.get()),
               R"({"root_files": [{"name": "top.sv", "timestamp": 1700000000.250000, )"
               R"("includes": []}], "file_info": {"top.sv": {"name": "top.sv", )"
               R"("timestamp": 1700000000.250000, "includes": []}}})");
}

// Only inc is given as an include directory; rtl/b_only.vh is found because the directory of a
// root is searched too. The shared header and what it includes have one record each, while both
// roots name it. Every file has its own time, so a record filled from the wrong file would show.
TEST(BuildTest, RootsShareTheHeadersTheyBothInclude) {
  TempTree tree{
      {"rtl/a.sv", "`include \"common.vh\"\n`include \"a_only.vh\"\nmodule a; endmodule\n", 101},
      {"rtl/b.sv", "`include \"common.vh\"\n`include \"b_only.vh\"\nmodule b; endmodule\n", 102},
      {"inc/common.vh", "`include \"types.vh\"\n", 103},
      {"inc/types.vh", "typedef int t;\n", 104},
      {"inc/a_only.vh", "", 105},
      {"rtl/b_only.vh", "", 106},
  };
  ContextPtr ctx = make_context({"inc"}, {"rtl/a.sv", "rtl/b.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  const FileInfo a = record("rtl/a.sv", 101, {"inc/common.vh", "inc/a_only.vh"});
  const FileInfo b = record("rtl/b.sv", 102, {"inc/common.vh", "rtl/b_only.vh"});
  expect_document(
      hdlix_get_json(ctx.get()), {a, b},
      {a, b, record("inc/common.vh", 103, {"inc/types.vh"}), record("inc/types.vh", 104, {}),
       record("inc/a_only.vh", 105, {}), record("rtl/b_only.vh", 106, {})});
}

// The root list keeps both entries, but file_info is keyed by path and so holds a single record.
TEST(BuildTest, ARootListedTwiceIsScannedOnceAndRecordedTwice) {
  TempTree tree{{"top.sv", "module top; endmodule\n", 1700000000}};
  ContextPtr ctx = make_context({}, {"top.sv", "top.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_STREQ(hdlix_get_json(ctx.get()),
               R"({"root_files": [{"name": "top.sv", "timestamp": 1700000000.000000, )"
               R"("includes": []}, {"name": "top.sv", "timestamp": 1700000000.000000, )"
               R"("includes": []}], "file_info": {"top.sv": {"name": "top.sv", )"
               R"("timestamp": 1700000000.000000, "includes": []}}})");
}

// The include of b.sv resolves through "." to ./b.sv, which is another string than the root
// b.sv, so the same file is recorded under both.
TEST(BuildTest, AnIncludeThroughTheCurrentDirectoryIsAnotherPathThanTheRoot) {
  TempTree tree{
      {"a.sv", "`include \"b.sv\"\n", 11}, {"b.sv", "`include \"c.vh\"\n", 12}, {"c.vh", "", 13}};
  ContextPtr ctx = make_context({}, {"a.sv", "b.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  const FileInfo a = record("a.sv", 11, {"./b.sv"});
  const FileInfo b = record("b.sv", 12, {"./c.vh"});
  expect_document(hdlix_get_json(ctx.get()), {a, b},
                  {a, b, record("./b.sv", 12, {"./c.vh"}), record("./c.vh", 13, {})});
}

TEST(BuildTest, ARootReachedEarlierUnderTheSamePathGetsACopyOfThatRecord) {
  TempTree tree{
      {"top.sv", "`include \"x.vh\"\n", 21}, {"x.vh", "`include \"y.vh\"\n", 22}, {"y.vh", "", 23}};
  // The second root is spelled "./x.vh" because that is the very string the include in top.sv
  // resolves to: ".", "/" and "x.vh" joined. Spelled "x.vh" it would be another path with a record
  // of its own, as in the test before.
  ContextPtr ctx = make_context({}, {"top.sv", "./x.vh"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  const FileInfo top = record("top.sv", 21, {"./x.vh"});
  const FileInfo x = record("./x.vh", 22, {"./y.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top, x}, {top, x, record("./y.vh", 23, {})});
}

TEST(BuildTest, AMissingRootStopsTheBuildWithThePartialDatabase) {
  TempTree tree{{"a.sv", "`include \"x.vh\"\n", 31},
                {"x.vh", "", 32},
                {"c.sv", "`include \"y.vh\"\n", 33},
                {"y.vh", "", 34}};
  // The bad root stands in the middle, to tell what was done before it from what was never
  // started: c.sv and y.vh exist but must not appear.
  ContextPtr ctx = make_context({}, {"a.sv", "missing.sv", "c.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), -1);
  EXPECT_EQ(error_of(ctx.get()), "Failed to open file: missing.sv");
  // The root that could not be opened leaves a record with time 0 and no includes in file_info,
  // but no entry among the root files.
  const FileInfo a = record("a.sv", 31, {"./x.vh"});
  expect_document(hdlix_get_json(ctx.get()), {a},
                  {a, record("./x.vh", 32, {}), record("missing.sv", 0, {})});

  tree.write("missing.sv", "");
  tree.set_mtime("missing.sv", 35);
  // The same context builds again. It starts over with the first root, and neither the message nor
  // the time 0 record of the failed build survives.
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  const FileInfo missing = record("missing.sv", 35, {});
  const FileInfo c = record("c.sv", 33, {"./y.vh"});
  expect_document(hdlix_get_json(ctx.get()), {a, missing, c},
                  {a, missing, c, record("./x.vh", 32, {}), record("./y.vh", 34, {})});
}

TEST(BuildTest, AnEmptyRootPathCannotBeOpened) {
  TempTree tree;
  ContextPtr ctx = make_context({}, {""});
  EXPECT_EQ(hdlix_build(ctx.get()), -1);
  // The message ends with the path, which is empty here, so it stops after the colon and space.
  // The record is likewise stored under the empty name.
  EXPECT_EQ(error_of(ctx.get()), "Failed to open file: ");
  EXPECT_STREQ(hdlix_get_json(ctx.get()),
               R"({"root_files": [], "file_info": {"": {"name": "", "timestamp": 0.000000, )"
               R"("includes": []}}})");
}

// Cached paths are used even after their files are gone: the opens then fail, yet the rest
// of the root is still scanned and only then does the build fail, naming the last failure.
TEST(BuildTest, FailedOpensInsideARootFailTheBuildOnlyAfterTheWholeRoot) {
  TempTree tree{{"top.sv", "`include \"x.vh\"\n`include \"y.vh\"\n`include \"z.vh\"\n", 41},
                {"x.vh", "", 42},
                {"y.vh", "", 43},
                {"z.vh", "", 44},
                {"second.sv", "", 45}};
  ContextPtr ctx = make_context({}, {"top.sv", "second.sv"});
  // This build has to succeed first, as it is what ties the three names to their paths. In a new
  // context the removed headers would not be found at all and would be left out of the includes
  // instead of failing to open.
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  std::filesystem::remove("x.vh");
  std::filesystem::remove("y.vh");
  EXPECT_EQ(hdlix_build(ctx.get()), -1);
  // The open of ./x.vh fails first and that of ./y.vh last, so the message names ./y.vh. The scan
  // still goes on to z.vh, which keeps its real time 44.
  EXPECT_EQ(error_of(ctx.get()), "Failed to open file: ./y.vh");
  // A root with a failed open inside it is not listed among the root files, although its own
  // record is complete. The build stops there, so second.sv is missing altogether.
  expect_document(hdlix_get_json(ctx.get()), {},
                  {record("top.sv", 41, {"./x.vh", "./y.vh", "./z.vh"}), record("./x.vh", 0, {}),
                   record("./y.vh", 0, {}), record("./z.vh", 44, {})});
}

TEST(BuildTest, ABuildClearsTheMessageOfAFailedLoad) {
  TempTree tree{{"top.sv", "", 51}};
  ContextPtr ctx = make_context({}, {"top.sv"});
  EXPECT_EQ(hdlix_load_json(ctx.get(), ""), -1);
  EXPECT_EQ(error_of(ctx.get()), "Failed to parse JSON");
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
}

// After the first build the list is inc, src (the root's directory), inc/sub (where sub/x.vh
// was found); the second build appends late (from the caller) and then other.
TEST(BuildTest, DirectoriesAddedByABuildAreSearchedByLaterBuildsInOrder) {
  TempTree tree{
      {"src/top.sv", "`include \"sub/x.vh\"\n", 61},
      {"inc/sub/x.vh", "`include \"y.vh\"\n`include \"z.vh\"\n", 62},
      {"inc/sub/y.vh", "", 63},
      {"src/y.vh", "", 64},
      {"inc/sub/z.vh", "", 65},
      {"other/second.sv", "`include \"w.vh\"\n`include \"v.vh\"\n", 66},
      {"late/w.vh", "", 67},
      {"inc/sub/w.vh", "", 68},
      {"other/w.vh", "", 69},
      {"late/v.vh", "", 70},
      {"other/v.vh", "", 71},
  };
  ContextPtr ctx = make_context({"inc"}, {"src/top.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  const FileInfo top = record("src/top.sv", 61, {"inc/sub/x.vh"});
  // When x.vh is scanned the list is already inc, src, inc/sub. So y.vh comes from src although
  // another lies right beside x.vh: the including file's own directory gets no preference. Only
  // inc/sub has z.vh.
  const FileInfo x = record("inc/sub/x.vh", 62, {"src/y.vh", "inc/sub/z.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top},
                  {top, x, record("src/y.vh", 64, {}), record("inc/sub/z.vh", 65, {})});

  ASSERT_EQ(hdlix_add_incdir(ctx.get(), "late"), 0);
  ASSERT_EQ(hdlix_add_root_file(ctx.get(), "other/second.sv"), 0);
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  // The list is now inc, src, inc/sub, late, other. All of the last three hold w.vh and inc/sub
  // comes first; v.vh is only in late and other, so late wins. The root's own directory is
  // searched last because it was added last.
  const FileInfo second = record("other/second.sv", 66, {"inc/sub/w.vh", "late/v.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top, second},
                  {top, x, second, record("src/y.vh", 64, {}), record("inc/sub/z.vh", 65, {}),
                   record("inc/sub/w.vh", 68, {}), record("late/v.vh", 70, {})});
}

TEST(BuildTest, AResolvedNameKeepsItsPathForLaterBuildsEvenWhenShadowed) {
  TempTree tree{{"top.sv", "`include \"x.vh\"\n`include \"late.vh\"\n", 81}, {"b/x.vh", "", 82}};
  ContextPtr ctx = make_context({"a", "b"}, {"top.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  // The name late.vh is found nowhere yet. It is left out of the includes, and the build still
  // succeeds.
  expect_document(hdlix_get_json(ctx.get()), {record("top.sv", 81, {"b/x.vh"})},
                  {record("top.sv", 81, {"b/x.vh"}), record("b/x.vh", 82, {})});

  // a/x.vh would now win a fresh search; a name that failed is searched for again.
  tree.write("a/x.vh", "");
  tree.set_mtime("a/x.vh", 83);
  tree.write("b/late.vh", "");
  tree.set_mtime("b/late.vh", 84);
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  const FileInfo top = record("top.sv", 81, {"b/x.vh", "b/late.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top},
                  {top, record("b/x.vh", 82, {}), record("b/late.vh", 84, {})});

  // A context without remembered paths searches a before b and so finds a/x.vh. This shows that
  // the result above came from the earlier build and not from the order of the directories.
  ContextPtr fresh = make_context({"a", "b"}, {"top.sv"});
  ASSERT_EQ(hdlix_build(fresh.get()), 0);
  const FileInfo fresh_top = record("top.sv", 81, {"a/x.vh", "b/late.vh"});
  expect_document(hdlix_get_json(fresh.get()), {fresh_top},
                  {fresh_top, record("a/x.vh", 83, {}), record("b/late.vh", 84, {})});
}

// Names and directories are joined with one "/" and nothing else: no separator is removed.
TEST(BuildTest, PathsAreJoinedAsWrittenWithSubdirectoriesAndTrailingSlashes) {
  TempTree tree{{"top.sv", "`include \"sub/x.vh\"\n`include \"/abs/a.vh\"\n", 91},
                {"inc/sub/x.vh", "`include \"y.vh\"\n", 92},
                {"inc/sub/y.vh", "", 93},
                {"inc/abs/a.vh", "", 94}};
  // The directory "inc/", the joining "/" and "sub/x.vh" give "inc//sub/x.vh". A leading slash in
  // a name does not make it absolute: "/abs/a.vh" becomes "inc///abs/a.vh". The doubled slash also
  // stays in the directory that x.vh adds to the list, hence "inc//sub/y.vh".
  ContextPtr ctx = make_context({"inc/"}, {"top.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  const FileInfo top = record("top.sv", 91, {"inc//sub/x.vh", "inc///abs/a.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top},
                  {top, record("inc//sub/x.vh", 92, {"inc//sub/y.vh"}),
                   record("inc//sub/y.vh", 93, {}), record("inc///abs/a.vh", 94, {})});
}

TEST(BuildTest, SelfIncludesCyclesAndRepeatsEachScanAFileOnce) {
  TempTree tree{{"self.sv", "`include \"self.sv\"\n", 101},
                {"top.sv", "`include \"a.vh\"\n`include \"a.vh\"\n", 102},
                {"a.vh", "`include \"b.vh\"\n", 103},
                {"b.vh", "`include \"a.vh\"\n", 104}};
  ContextPtr ctx = make_context({}, {"self.sv", "top.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  // The root self.sv and the included ./self.sv are two paths, so the file has two records. The
  // second names itself, and there the chain ends.
  const FileInfo self = record("self.sv", 101, {"./self.sv"});
  // The includes list repeats a name as often as the file does, but ./a.vh has one record. The
  // cycle between a.vh and b.vh ends when it comes back to that path.
  const FileInfo top = record("top.sv", 102, {"./a.vh", "./a.vh"});
  expect_document(hdlix_get_json(ctx.get()), {self, top},
                  {self, top, record("./self.sv", 101, {"./self.sv"}),
                   record("./a.vh", 103, {"./b.vh"}), record("./b.vh", 104, {"./a.vh"})});
}

TEST(BuildTest, AnIncludeNamingADirectoryIsRecordedWithoutIncludes) {
  TempTree tree{{"top.sv", "`include \"sub\"\n", 111}, {"sub/x.vh", "`include \"y.vh\"\n"}};
  // Set only after the tree is written, because creating x.vh inside the directory changes the
  // directory's own time.
  tree.set_mtime("sub", 112);
  ContextPtr ctx = make_context({}, {"top.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  // The include inside sub/x.vh must not show up: a directory counts as a file without includes,
  // and what lies in it is not looked at.
  const FileInfo top = record("top.sv", 111, {"./sub"});
  expect_document(hdlix_get_json(ctx.get()), {top}, {top, record("./sub", 112, {})});
}

// Each file starts with no macros: neither the includer's nor the included file's reach it.
TEST(BuildTest, MacrosNeverCrossFromOneFileToAnother) {
  TempTree tree{{"top.sv",
                 "`define FROM_TOP\n`include \"h.vh\"\n"
                 "`ifdef FROM_H\n`include \"c.vh\"\n`else\n`include \"d.vh\"\n`endif\n",
                 121},
                {"h.vh",
                 "`define FROM_H\n"
                 "`ifdef FROM_TOP\n`include \"a.vh\"\n`else\n`include \"b.vh\"\n`endif\n",
                 122},
                {"a.vh", "", 123},
                {"b.vh", "", 124},
                {"c.vh", "", 125},
                {"d.vh", "", 126}};
  ContextPtr ctx = make_context({}, {"top.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  // All four branch headers exist, so a macro that leaked would put ./a.vh or ./c.vh in the
  // document instead of merely losing a name that cannot be resolved.
  const FileInfo top = record("top.sv", 121, {"./h.vh", "./d.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top},
                  {top, record("./h.vh", 122, {"./b.vh"}), record("./b.vh", 124, {}),
                   record("./d.vh", 126, {})});
}

// A FIFO without a writer would block a plain open forever; it opens as a file with no bytes.
TEST(BuildTest, AFifoIsRecordedAsAFileWithNoBytes) {
  TempTree tree{{"top.sv", "`include \"pipe.vh\"\n", 131}};
  // One pipe is reached through an include and the other is a root, so both ways of opening a file
  // are covered.
  ASSERT_EQ(::mkfifo("pipe.vh", 0644), 0);
  ASSERT_EQ(::mkfifo("root_pipe.sv", 0644), 0);
  tree.set_mtime("pipe.vh", 132);
  tree.set_mtime("root_pipe.sv", 133);
  ContextPtr ctx = make_context({}, {"top.sv", "root_pipe.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  const FileInfo top = record("top.sv", 131, {"./pipe.vh"});
  const FileInfo root_pipe = record("root_pipe.sv", 133, {});
  expect_document(hdlix_get_json(ctx.get()), {top, root_pipe},
                  {top, root_pipe, record("./pipe.vh", 132, {})});
}

// The times of system devices are not the test's to set, so they are read from the file system.
// The result goes through as_written so that it can be compared with a time taken from the
// document.
double mtime_of(const char* path) {
  struct stat status {};
  EXPECT_EQ(::stat(path, &status), 0) << path;
  return testing::as_written(static_cast<double>(status.st_mtim.tv_sec) +
                             static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

// An empty include directory turns dev/zero into /dev/zero, a device that never ends. It is
// recorded without being read, and its directory /dev joins the search list.
TEST(BuildTest, ADeviceReachedThroughAnEmptyIncludeDirectoryIsNotRead) {
  TempTree tree{{"top.sv", "`include \"dev/zero\"\n`include \"null\"\n", 141}};
  // The empty directory, "/" and "dev/zero" join to "/dev/zero". With /dev on the list after that,
  // the plain name "null" resolves to /dev/null. The second root is then a path already recorded
  // and gets a copy of that record.
  ContextPtr ctx = make_context({""}, {"top.sv", "/dev/zero"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_get_error(ctx.get()), nullptr);
  const FileInfo top = record("top.sv", 141, {"/dev/zero", "/dev/null"});
  const FileInfo zero = record("/dev/zero", mtime_of("/dev/zero"), {});
  expect_document(hdlix_get_json(ctx.get()), {top, zero},
                  {top, zero, record("/dev/null", mtime_of("/dev/null"), {})});
}

// x.vh exists, but a name holding a 0 byte after it names another file, which does not.
TEST(BuildTest, AnIncludeNameHoldingAZeroByteResolvesNowhere) {
  TempTree tree;
  // The length is passed because a string built from the literal alone would end at its 0 byte.
  // The first line has 21 bytes, counting the 0 byte and the line feed, and the second has 16,
  // which makes 37.
  tree.write("top.sv", std::string("`include \"x.vh\0.bak\"\n`include \"x.vh\"\n", 37));
  tree.set_mtime("top.sv", 151);
  tree.write("x.vh", "");
  tree.set_mtime("x.vh", 152);
  ContextPtr ctx = make_context({}, {"top.sv"});
  EXPECT_EQ(hdlix_build(ctx.get()), 0);
  // One include is expected, from the second line. If the first name were cut off at its 0 byte,
  // ./x.vh would be listed twice.
  const FileInfo top = record("top.sv", 151, {"./x.vh"});
  expect_document(hdlix_get_json(ctx.get()), {top}, {top, record("./x.vh", 152, {})});
}

}  // namespace
}  // namespace hdlix
