// The include search with directory listings against the same search with plain stats: every
// tree gives the same document, the same include-directory growth, the same cache, message
// and watched directories. And the listing itself: exact where it claims to be, declined
// where names may match other bytes.
#include "build/search_listings.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "build/file_system.h"
#include "build/search_watch.h"
#include "corpus_generator.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;
using Strings = std::vector<std::string>;

struct Outcome {
  int result = 0;
  std::string json;
  std::string error;
  Strings incdirs;
  IncludeCache include_cache;
  SearchWatch watch;
};

// Set-up beyond the lists, such as a compiler's search; empty for the library's own.
using SetUp = std::function<void(Context&)>;

Outcome build_once(const Strings& incdirs, const Strings& roots, bool listed, bool watched,
                   const SetUp& set_up) {
  Outcome outcome;
  Context context;
  if (set_up) set_up(context);
  context.options.list_search_directories = listed;
  if (watched) context.options.search_watch = &outcome.watch;
  for (const auto& dir : incdirs) context.add_incdir(dir);
  for (const auto& root : roots) context.add_root_file(root);
  outcome.result = context.build();
  outcome.json = context.get_json();
  outcome.error = context.error;
  outcome.incdirs = context.incdirs;
  outcome.include_cache = context.include_cache;
  return outcome;
}

void expect_listing_changes_nothing(const Strings& incdirs, const Strings& roots,
                                    const SetUp& set_up = {}) {
  // A watched search forms every candidate; an unwatched one skips most before that.
  const Outcome unwatched = build_once(incdirs, roots, true, false, set_up);
  const Outcome listed = build_once(incdirs, roots, true, true, set_up);
  const Outcome plain = build_once(incdirs, roots, false, true, set_up);
  EXPECT_EQ(unwatched.json, plain.json);
  EXPECT_EQ(unwatched.incdirs, plain.incdirs);
  EXPECT_EQ(unwatched.include_cache, plain.include_cache);
  EXPECT_EQ(listed.result, plain.result);
  EXPECT_EQ(listed.json, plain.json);
  EXPECT_EQ(listed.error, plain.error);
  EXPECT_EQ(listed.incdirs, plain.incdirs);
  EXPECT_EQ(listed.include_cache, plain.include_cache);
  EXPECT_EQ(listed.watch.directories, plain.watch.directories);
  EXPECT_EQ(listed.watch.unresolved, plain.watch.unresolved);
  EXPECT_EQ(listed.watch.links, plain.watch.links);
}

// A compiler's search as the two compilers make it: one tries suffixes after the name, passes
// over directories and takes the bare name for the empty entry; the other tries the name alone.
const std::vector<std::pair<const char*, SetUp>> compiler_searches = {
    {"suffixes, files only, the empty entry bare",
     [](Context& context) {
       context.options.grow_incdirs = false;
       context.options.absolute_names_as_written = true;
       CompilerSearch& search = context.options.compiler_search.emplace();
       search.suffixes = {".v", ".sv"};
       search.directories_resolve = false;
       search.empty_incdir_is_current = true;
     }},
    {"the name alone",
     [](Context& context) {
       context.options.grow_incdirs = false;
       context.options.absolute_names_as_written = true;
       context.options.compiler_search.emplace();
     }},
};

Strings names_of(const DirectoryNames& names) {
  Strings result;
  for (const std::uint32_t offset : names.offsets) result.emplace_back(names.bytes.data() + offset);
  std::sort(result.begin(), result.end());
  return result;
}

TEST(SearchListingTest, GeneratedTreesGiveTheSameBuildWithAndWithoutListings) {
  struct Shape {
    const char* what;
    std::vector<std::pair<const char*, const char*>> knobs;
  };
  const std::vector<Shape> shapes = {
      {"defaults", {}},
      {"subdirectories and a chain", {{"subdir-share", "0.6"}, {"chain", "30"}}},
      {"many include and source directories",
       {{"incdirs", "40"}, {"source-dirs", "25"}, {"missing-share", "0.05"}}},
      {"OpenTitan-shaped: common headers, names with folders in many directories",
       {{"incdirs", "40"},
        {"source-dirs", "25"},
        {"subdir-share", "0.3"},
        {"subdir-names", "12"},
        {"common-headers", "3"}}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TempTree tree;
    bench::CorpusOptions options;
    options.files = 300;
    options.average_size = 600;
    for (const auto& [name, value] : shape.knobs) {
      ASSERT_TRUE(bench::set_corpus_option(options, name, value)) << name;
    }
    bench::Corpus corpus;
    std::string error;
    ASSERT_TRUE(bench::write_corpus("corpus", options, corpus, error)) << error;
    Strings incdirs;
    for (const auto& dir : corpus.incdirs) incdirs.push_back("corpus/" + dir);
    Strings roots;
    for (const auto& root : corpus.roots) roots.push_back("corpus/" + root);
    expect_listing_changes_nothing(incdirs, roots);
    for (const auto& [what, set_up] : compiler_searches) {
      SCOPED_TRACE(what);
      expect_listing_changes_nothing(incdirs, roots, set_up);
    }
  }
}

// Every way a name or a directory escapes a plain entry lookup, side by side with names that
// the listing decides: absolute names, ".", "..", empty components, an empty or rooted
// directory, trailing separators, links, directories as names, names that exist only below a
// subdirectory, names found nowhere, and a directory that can be searched but not listed.
TEST(SearchListingTest, NamesAndDirectoriesTheListingCannotDecideGiveTheSameBuild) {
  TempTree tree{
      {"rtl/top.sv",
       "`include \"a.vh\"\n`include \"./b.vh\"\n`include \"../inc2/c.vh\"\n"
       "`include \"sub/d.vh\"\n`include \"sub//e.vh\"\n`include \"nowhere.vh\"\n"
       "`include \"/etc/hostname\"\n`include \"sub\"\n`include \"\"\n`include \"link.vh\"\n"
       "`include \"dangling.vh\"\n`include \"locked/f.vh\"\n`include \"g.vh\"\n"
       "`include \"deep/h.vh\"\n`include \"sub/\"\n`include \"sub/.\"\n`include \"sub/..\"\n"
       "`include \"sub/missing/e.vh\"\n`include \"b.vh/x\"\n`include \"sub/../b.vh\"\n"
       "`include \"deep/sub/e.vh\"\n`include \"linkdir/e.vh\"\n"},
      {"inc1/sub/d.vh", "`include \"e.vh\"\n"},
      {"inc2/a.vh", "`include \"sub/e.vh\"\n"},
      {"inc2/b.vh", ""},
      {"inc2/c.vh", "`include \"deep/h.vh\"\n"},
      {"inc2/sub/e.vh", "`include \"a.vh\"\n"},
      {"inc2/target.vh", "`include \"b.vh\"\n"},
      {"inc3/locked/f.vh", "`include \"g.vh\"\n"},
      {"inc3/locked/g.vh", ""},
      {"inc3/deep/h.vh", "`include \"c.vh\"\n"},
  };
  std::filesystem::create_symlink("target.vh", "inc2/link.vh");
  std::filesystem::create_symlink("gone.vh", "inc1/dangling.vh");
  std::filesystem::create_symlink("sub", "inc2/linkdir");
  std::filesystem::create_symlink("../inc2/sub", "inc3/deep/sub");
  ::chmod("inc3/locked", 0111);
  const Strings incdirs = {"inc1", "inc2/", "", "./inc3", "inc1/../inc2", "no_such_dir"};
  expect_listing_changes_nothing(incdirs, {"rtl/top.sv"});
  expect_listing_changes_nothing({"/", "inc3/locked"}, {"rtl/top.sv", "inc2/a.vh"});
  // Suffixed names: a header written without its extension, found in a later directory.
  std::string top;
  ASSERT_TRUE(read_whole_file("rtl/top.sv", top));
  tree.write("inc3/noext.sv", "");
  tree.write("inc2/dangling.vh.v", "");
  tree.write("rtl/top.sv",
             "`include \"noext\"\n`include \"dangling.vh\"\n`include \"sub\"\n"
             "`include \"sub/e\"\n`include \"locked/f.vh\"\n`include \"x/\"\n" +
                 top);
  for (const auto& [what, set_up] : compiler_searches) {
    SCOPED_TRACE(what);
    expect_listing_changes_nothing(incdirs, {"rtl/top.sv"}, set_up);
    expect_listing_changes_nothing({"/", "inc3/locked"}, {"rtl/top.sv", "inc2/a.vh"}, set_up);
  }
  ::chmod("inc3/locked", 0755);
}

// The hostile shapes of the hardening suite, small enough to build twice here: names of any
// bytes, one header included many times, include cycles, and roots that are not files.
TEST(SearchListingTest, HostileTreesGiveTheSameBuildWithAndWithoutListings) {
  TempTree tree{{"top.sv", ""}};
  std::string top;
  for (const std::string name : {"sp ace.vh", "quo\"te.vh", "back\\slash.vh", "tab\t.vh",
                                 "\x01\x7f\xff.vh", "d\xc3\xa9j\xc3\xa0.vh", "UPPER.vh"}) {
    tree.write("inc/" + name, "`include \"top.sv\"\n`include \"upper.vh\"\n");
    top += "`include \"" + name + "\"\n";
  }
  for (int i = 0; i < 200; ++i) top += "`include \"UPPER.vh\"\n`include \"upper.vh\"\n";
  top += "`include \"inc\"\n`include \"fifo\"\n";
  tree.write("top.sv", top);
  ASSERT_EQ(::mkfifo("inc/fifo", 0644), 0);
  expect_listing_changes_nothing({"inc"}, {"top.sv", "inc", "inc/fifo", "missing.sv"});
}

// As root every directory can be listed, so the search then runs as nobody in a child. The
// directory after it holds the same names, and the first name, found there, has both listed
// before the others are searched: the one that cannot be listed still comes first.
TEST(SearchListingTest, ADirectoryThatCanBeSearchedButNotListedStillResolves) {
  TempTree tree{{"top.sv", "`include \"other.vh\"\n`include \"f.vh\"\n`include \"sub/g.vh\"\n"},
                {"inc/locked/f.vh", ""},
                {"inc/locked/sub/g.vh", ""},
                {"inc/open/other.vh", ""},
                {"inc/open/f.vh", ""},
                {"inc/open/sub/g.vh", ""}};
  ::chmod(tree.root().c_str(), 0755);
  ::chmod("inc/locked", 0111);
  const auto resolves = [] {
    DirectoryNames names;
    if (list_directory_exactly("inc/locked", names)) return 2;
    Context context;
    context.add_incdir("inc/locked");
    context.add_incdir("inc/open");
    context.add_root_file("top.sv");
    if (context.build() != 0) return 3;
    const Strings expected = {"inc/open/other.vh", "inc/locked/f.vh", "inc/locked/sub/g.vh"};
    return context.db.find("top.sv")->includes == expected ? 0 : 4;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(resolves(), 0);
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      ::_exit(resolves());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: could not become nobody; 2: the locked directory was listed; 3: the build failed;
    // 4: the names did not resolve into it.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ::chmod("inc/locked", 0755);
}

// The directories listed so far are skipped through an index of their entries; a search must
// still end in the first directory in order where the candidate exists: behind a directory
// that holds the first component but not the rest, at a directory that no listing decides
// (the empty string, which roots the candidate), in directories appended during the build,
// and for a name that failed before the list grew. A directory listed twice is one listing.
TEST(SearchListingTest, SkippedDirectoriesLeaveTheFirstHitInOrder) {
  if (!path_exists("/proc/version")) GTEST_SKIP() << "no /proc/version to find from the root";
  TempTree tree{
      {"rtl/top.sv",
       "`include \"late.vh\"\n`include \"sub/x.vh\"\n`include \"late.vh\"\n"
       "`include \"proc/version\"\n`include \"twice.vh\"\n`include \"deep/y.vh\"\n"
       "`include \"sub/other.vh\"\n"},
      {"inc1/sub/other.vh", ""},
      {"inc1/proc/other.vh", ""},
      {"inc2/proc/version", ""},
      {"inc2/sub/x.vh", "`include \"leaf.vh\"\n"},
      {"inc2/sub/late.vh", ""},
      {"inc2/sub/leaf.vh", ""},
      {"inc2/sub/deep/y.vh", "`include \"other.vh\"\n"},
      {"inc3/twice.vh", ""},
      {"inc3/other.vh", ""},
  };
  const Strings incdirs = {"inc1", "", "inc2", "inc3", "inc3"};
  Context context;
  for (const auto& dir : incdirs) context.add_incdir(dir);
  context.add_root_file("rtl/top.sv");
  ASSERT_EQ(context.build(), 0);
  EXPECT_EQ(context.db.find("rtl/top.sv")->includes,
            (Strings{"inc2/sub/x.vh", "inc2/sub/late.vh", "/proc/version", "inc3/twice.vh",
                     "inc2/sub/deep/y.vh", "inc1/sub/other.vh"}));
  EXPECT_EQ(context.db.find("inc2/sub/x.vh")->includes, Strings{"inc2/sub/leaf.vh"});
  EXPECT_EQ(context.db.find("inc2/sub/deep/y.vh")->includes, Strings{"inc3/other.vh"});
  EXPECT_EQ(context.incdirs, (Strings{"inc1", "", "inc2", "inc3", "inc3", "rtl", "inc2/sub",
                                      "/proc", "inc2/sub/deep", "inc1/sub"}));
  expect_listing_changes_nothing(incdirs, {"rtl/top.sv"});
}

TEST(SearchListingTest, ASecondBuildOnTheSameContextListsAgain) {
  TempTree tree{{"top.sv", "`include \"late.vh\"\n"}, {"inc/other.vh", ""}};
  Context context;
  context.add_incdir("inc");
  context.add_root_file("top.sv");
  ASSERT_EQ(context.build(), 0);
  EXPECT_EQ(context.include_cache.count("late.vh"), 0u);
  tree.write("inc/late.vh", "");
  ASSERT_EQ(context.build(), 0);
  EXPECT_EQ(context.include_cache.at("late.vh"), "inc/late.vh");
  EXPECT_EQ(context.db.find("top.sv")->includes, Strings{"inc/late.vh"});
}

TEST(SearchListingTest, ListsTheEntriesOfAnOrdinaryDirectory) {
  TempTree tree{{"dir/a.vh", ""}, {"dir/sub/b.vh", ""}, {"dir/.hidden", ""}};
  std::filesystem::create_symlink("nowhere", "dir/dangling");
  DirectoryNames names;
  ASSERT_TRUE(list_directory_exactly("dir", names));
  EXPECT_EQ(names_of(names), (Strings{".", "..", ".hidden", "a.vh", "dangling", "sub"}));
  ASSERT_TRUE(list_directory_exactly("dir/", names));
  EXPECT_EQ(names_of(names), (Strings{".", "..", ".hidden", "a.vh", "dangling", "sub"}));
}

TEST(SearchListingTest, DeclinesWhatItCannotListExactly) {
  TempTree tree{{"dir/a.vh", ""}};
  const std::string with_nul("dir\0x", 5);
  // /proc compares names its own way; nothing says its entries are plain bytes.
  for (const std::string& dir : {std::string(), with_nul, std::string("/proc")}) {
    DirectoryNames names;
    EXPECT_FALSE(list_directory_exactly(dir, names)) << dir;
  }
}

// No stat below a path that leads nowhere, or through a file, can succeed: such a listing is
// exactly empty.
TEST(SearchListingTest, ListsNothingWhereThereIsNoDirectory) {
  TempTree tree{{"file.vh", ""}};
  for (const char* dir : {"missing", "missing/deeper", "file.vh", "file.vh/sub"}) {
    DirectoryNames names;
    names.offsets.push_back(0);
    EXPECT_TRUE(list_directory_exactly(dir, names)) << dir;
    EXPECT_TRUE(names.offsets.empty()) << dir;
  }
}

TEST(SearchListingTest, ProbesDecideOnlyPlainComponents) {
  struct Row {
    const char* name;
    const char* component;
    bool usable;
    const char* leaf;
    bool leaf_usable;
  };
  const std::vector<Row> rows = {
      {"a.vh", "a.vh", true, "", false},
      {"sub/a.vh", "sub", true, "a.vh", true},
      {"sub//a.vh", "sub", true, "a.vh", true},
      {"sub/deep/a.vh", "sub", true, "a.vh", true},
      {"sub/../a.vh", "sub", true, "a.vh", true},
      {"sub/", "sub", true, "", false},
      {"sub/.", "sub", true, ".", false},
      {"sub/..", "sub", true, "..", false},
      {"/abs/a.vh", "", false, "a.vh", false},
      {"./a.vh", ".", false, "a.vh", false},
      {"../a.vh", "..", false, "a.vh", false},
      {"", "", false, "", false},
      {".", ".", false, "", false},
      {"...", "...", true, "", false},
  };
  for (const Row& row : rows) {
    const SearchListings::Probe probe = SearchListings::probe_for(row.name);
    EXPECT_EQ(probe.component, row.component) << row.name;
    EXPECT_EQ(probe.usable, row.usable) << row.name;
    EXPECT_EQ(probe.leaf, row.leaf) << row.name;
    EXPECT_EQ(probe.leaf_usable, row.leaf_usable) << row.name;
  }
}

// A directory that folds case finds "A.VH" for "a.vh" by stat although no entry has those
// bytes: its listing must be declined. Only root can mount one, and only on a kernel with
// case folding.
TEST(SearchListingTest, ACaseFoldingDirectoryIsNotListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a case-folding file system needs root";
  TempTree tree;
  std::filesystem::create_directory("mnt");
  if (::mount("none", "mnt", "tmpfs", 0, "casefold") != 0) {
    GTEST_SKIP() << "this kernel cannot mount a case-folding tmpfs (built without Unicode "
                    "case folding)";
  }
  std::filesystem::create_directory("mnt/folded");
  // The flag can be set only on an empty directory.
  const bool folded = std::system("chattr +F mnt/folded 2>/dev/null") == 0;
  if (folded) {
    tree.write("mnt/folded/A.VH", "");
    tree.write("top.sv", "`include \"a.vh\"\n");
    DirectoryNames names;
    EXPECT_FALSE(list_directory_exactly("mnt/folded", names));
    expect_listing_changes_nothing({"mnt/folded"}, {"top.sv"});
  }
  ::umount("mnt");
  if (!folded) GTEST_SKIP() << "the case-folding flag could not be set on a directory";
}

}  // namespace
}  // namespace hdlix
