// A build with a SearchWatch: which directories decided each search, which names resolved
// nowhere, and that watching changes nothing of the build itself.
#include "build/search_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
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

// Which directories a watched build must name, on random trees: for every name searched, the
// directory each include directory joins with the name's folder, from the first include
// directory up to the one where the name was found; for a name found nowhere, up to the last
// one the build had by then, which lies between the given ones and all of them at the end.
// Names of one folder share their directories, so a directory missing here would be one that
// a search asked and the watch forgot.
TEST(SearchWatchTest, NamesEveryDirectoryEachSearchAskedOnRandomTrees) {
  const Strings folders = {"", "sub/", "sub/deep/", "other/"};
  const Strings places = {"inc1", "inc2", "inc3", "rtl", "inc1/sub", "inc2/sub/deep", "inc3/other"};
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TempTree tree;
    const auto random_name = [&] {
      return folders[rng() % folders.size()] + "h" + std::to_string(rng() % 9) + ".vh";
    };
    std::map<std::string, Strings> names_of;
    const auto write = [&](const std::string& path) {
      Strings names;
      std::string text;
      for (std::uint32_t i = rng() % 6; i > 0; --i) {
        names.push_back(random_name());
        text += "`include \"" + names.back() + "\"\n";
      }
      tree.write(path, text);
      names_of[path] = names;
    };
    write("rtl/top.sv");
    for (int i = 0; i < 25; ++i) {
      const std::string& folder = folders[rng() % folders.size()];
      write(places[rng() % places.size()] + "/" + folder + "h" + std::to_string(rng() % 9) + ".vh");
    }
    // A random order of include directories, some absent, one given twice.
    Strings given = {"inc1", "inc2", "inc3", "gone", "inc2"};
    std::shuffle(given.begin(), given.end(), rng);
    Watched run;
    run.context.options.all_branches = true;
    build(run, given, {"rtl/top.sv"});
    ASSERT_EQ(run.result, 0) << run.context.error;
    const Strings& incdirs = run.context.incdirs;
    const auto asked = [&](std::size_t position, const std::string& name) {
      const std::string candidate = incdirs[position] + "/" + name;
      const std::size_t last = candidate.rfind('/');
      return last == 0 ? std::string("/") : candidate.substr(0, last);
    };
    std::set<std::string> at_least;
    std::set<std::string> at_most;
    for (const auto& [path, record] : run.context.db.file_info) {
      const auto names = names_of.find(path);
      ASSERT_NE(names, names_of.end()) << path;
      for (const std::string& name : names->second) {
        // Found nowhere by some search of the file, the name may still be found in a directory
        // the build added later; only a name never reported missing was found where the final
        // list finds it.
        const bool missing = std::find(run.watch.unresolved.begin(), run.watch.unresolved.end(),
                                       std::pair(path, name)) != run.watch.unresolved.end();
        std::size_t found = incdirs.size();
        for (std::size_t p = 0; !missing && p < incdirs.size() && found == incdirs.size(); ++p) {
          if (std::filesystem::is_regular_file(incdirs[p] + "/" + name)) found = p;
        }
        ASSERT_TRUE(missing || found < incdirs.size()) << path << ": " << name;
        const std::size_t last = found == incdirs.size() ? found - 1 : found;
        for (std::size_t p = 0; p <= last; ++p) {
          at_most.insert(asked(p, name));
          if (found != incdirs.size() || p < given.size()) at_least.insert(asked(p, name));
        }
      }
    }
    const std::set<std::string> watched(run.watch.directories.begin(), run.watch.directories.end());
    EXPECT_EQ(watched.size(), run.watch.directories.size()) << "a directory named twice";
    for (const std::string& dir : at_least) EXPECT_EQ(watched.count(dir), 1u) << dir;
    for (const std::string& dir : watched) EXPECT_EQ(at_most.count(dir), 1u) << dir;
  }
}

}  // namespace
}  // namespace hdlix
