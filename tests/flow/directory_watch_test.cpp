#include "flow/directory_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/built_document.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using namespace built;
using testing::TempTree;

TEST(DirectoryWatchTest, AnIncludeDirectoryLinkSwitchedIsAnotherDirectory) {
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

TEST(DirectoryWatchTest, AnAbsentDirectoryUnderAWatchedOneIsCoveredUnlessALinkStandsOnTheWay) {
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

TEST(DirectoryWatchTest, ADirectoryBehindALinkThatGetsItsTargetIsSeen) {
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

}  // namespace
}  // namespace hdlix::flow
