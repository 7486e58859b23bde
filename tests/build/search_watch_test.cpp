// A build with a SearchWatch: which directories decided each search, which names resolved
// nowhere, and that watching changes nothing of the build itself.
#include "build/search_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

struct Watched {
  Context context;
  SearchWatch watch;
  int result = 0;
};

void build(Watched& run, const Strings& incdirs, const Strings& roots) {
  for (const auto& dir : incdirs) run.context.add_incdir(dir);
  for (const auto& root : roots) run.context.add_root_file(root);
  run.context.options.search_watch = &run.watch;
  run.result = run.context.build();
}

TEST(SearchWatchTest, RecordsEveryDirectoryAskedInOrderAndTheNamesFoundNowhere) {
  TempTree tree{{"rtl/top.sv",
                 "`include \"a.vh\"\n`include \"sub/b.vh\"\n`include \"gone.vh\"\n"
                 "`include \"a.vh\"\n`include \"gone.vh\"\n"},
                {"inc2/a.vh", "`include \"gone.vh\"\n"},
                {"inc1/sub/b.vh", ""}};
  Watched run;
  build(run, {"inc1", "inc2"}, {"rtl/top.sv"});
  ASSERT_EQ(run.result, 0);
  // Depth first: a.vh asks inc1 then inc2 (found), and its own gone.vh asks every directory
  // the list holds by then (rtl, the root's, included) before top.sv's next name sub/b.vh
  // asks inc1/sub (found).
  EXPECT_EQ(run.watch.directories, (Strings{"inc1", "inc2", "rtl", "inc1/sub"}));
  EXPECT_EQ(run.watch.unresolved, (Pairs{{"inc2/a.vh", "gone.vh"}, {"rtl/top.sv", "gone.vh"}}));
}

TEST(SearchWatchTest, RecordsTheLinksThatLedNowhereEachOnce) {
  TempTree tree{{"top.sv",
                 "`include \"a.vh\"\n`include \"b.vh\"\n`include \"loop.vh\"\n"
                 "`include \"none.vh\"\n`include \"a.vh\"\n"},
                {"inc2/a.vh", ""},
                {"inc2/b.vh", ""},
                {"inc1/keep", ""}};
  // A target still to be made, one that exists, and a loop stat cannot follow.
  std::filesystem::create_symlink("../gen/a.vh", "inc1/a.vh");
  std::filesystem::create_symlink("../inc2/b.vh", "inc1/b.vh");
  std::filesystem::create_symlink("loop.vh", "inc1/loop.vh");
  Watched run;
  build(run, {"inc1", "inc2"}, {"top.sv"});
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.watch.links, (Strings{"inc1/a.vh", "inc1/loop.vh"}));
  const FileInfo* top = run.context.db.find("top.sv");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->includes, (Strings{"inc2/a.vh", "inc1/b.vh", "inc2/a.vh"}));
}

// A compiler's search tries suffixes and may pass over directories, but a candidate whose
// link leads nowhere is watched as in the library's own search, suffixed ones included, and a
// name opened as written likewise: a target made later would change what resolves.
TEST(SearchWatchTest, RecordsTheLinksThatLedNowhereUnderEverySearch) {
  TempTree tree{{"top.sv",
                 "`include \"a\"\n`include \"b\"\n`include \"dir\"\n"
                 "`include \"none\"\n"},
                {"inc2/a.v", ""},
                {"inc2/b.sv", ""},
                {"inc1/dir/keep", ""},
                {"inc2/dir.v", ""}};
  std::filesystem::create_symlink("../gen/a", "inc1/a");
  std::filesystem::create_symlink("../gen/b.v", "inc1/b.v");
  std::filesystem::create_symlink("../gen/abs.vh", "abs.vh");
  const std::string absolute = (tree.root() / "abs.vh").string();
  tree.write("top.sv",
             "`include \"a\"\n`include \"b\"\n`include \"dir\"\n"
             "`include \"none\"\n`include \"" +
                 absolute + "\"\n");
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "with listings" : "plain stats");
    Watched run;
    run.context.options.list_search_directories = listed;
    run.context.options.grow_incdirs = false;
    run.context.options.absolute_names_as_written = true;
    CompilerSearch& search = run.context.options.compiler_search.emplace();
    search.suffixes = {".v", ".sv"};
    search.directories_resolve = false;
    build(run, {"inc1", "inc2"}, {"top.sv"});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.watch.links, (Strings{"inc1/a", "inc1/b.v", absolute}));
    EXPECT_EQ(run.context.db.find("top.sv")->includes,
              (Strings{"inc2/a.v", "inc2/b.sv", "inc2/dir.v"}));
    EXPECT_EQ(run.watch.directories, (Strings{"inc1", "inc2", tree.root().string()}));
  }
}

TEST(SearchWatchTest, NamesTheRootDirectoryForAnEmptyIncludeDirectory) {
  TempTree tree{{"top.sv", "`include \"no_such_header_anywhere.vh\"\n"}};
  Watched run;
  build(run, {""}, {"top.sv"});
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.watch.directories, (Strings{"/", "."}));
  EXPECT_EQ(run.watch.unresolved, (Pairs{{"top.sv", "no_such_header_anywhere.vh"}}));
}

TEST(SearchWatchTest, WatchingLeavesTheDocumentAsItIs) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n`include \"missing.vh\"\n"},
                {"inc/a.vh", "`include \"top.sv\"\n"}};
  Context plain;
  plain.add_incdir("inc");
  plain.add_root_file("top.sv");
  ASSERT_EQ(plain.build(), 0);
  Watched run;
  build(run, {"inc"}, {"top.sv"});
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.context.get_json(), plain.get_json());
  EXPECT_EQ(run.context.incdirs, plain.incdirs);
}

}  // namespace
}  // namespace hdlix
