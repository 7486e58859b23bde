// The settings of a build that only the layer above turns on to search as a compiler does:
// each off gives the library's answer, each on the compiler's, on one tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;
using Strings = std::vector<std::string>;

TempTree search_tree() {
  return TempTree{
      {"a.vh", "// current directory"},
      {"rtl/top.sv", ""},
      {"rtl/beside.vh", "// beside the root"},
      {"inc1/d.vh/keep", "// a directory named like a header"},
      {"inc1/sub/x.vh", "`include \"y.vh\"\n"},
      {"inc1/sub/y.vh", "// beside x.vh"},
      {"inc2/d.vh", "// the file"},
      {"inc2/q.v", "// found with a suffix"},
      {"inc2/q.sv", "// the later suffix"},
  };
}

struct Case {
  const char* name;
  std::function<void(Context&)> set;
  std::string include;
  std::string library;   // resolved with the setting off; empty: not found
  std::string compiler;  // with it on
};

TEST(CompilerSearchTest, EachSettingAgainstTheLibrarysSearch) {
  TempTree tree = search_tree();
  const std::string absolute = (tree.root() / "inc2/d.vh").string();
  const std::vector<Case> cases = {
      {.name = "an absolute name opened as written",
       .set = [](Context& c) { c.options.absolute_names_as_written = true; },
       .include = absolute,
       // The library joins it to each directory; the empty one makes it "//" and the name.
       .library = "/" + absolute,
       .compiler = absolute},
      {.name = "a suffix tried after the name itself",
       .set =
           [](Context& c) {
             c.options.compiler_search.emplace().suffixes = {".v", ".sv"};
           },
       .include = "q",
       .library = "",
       .compiler = "inc2/q.v"},
      {.name = "a directory named like the header passed over",
       .set = [](Context& c) { c.options.compiler_search.emplace().directories_resolve = false; },
       .include = "d.vh",
       .library = "inc1/d.vh",
       .compiler = "inc2/d.vh"},
      {.name = "the empty entry as the current directory, the name as written",
       .set =
           [](Context& c) { c.options.compiler_search.emplace().empty_incdir_is_current = true; },
       .include = "a.vh",
       .library = "",
       .compiler = "a.vh"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const bool on : {false, true}) {
      Context context;
      context.incdirs = {"inc1", "inc2", ""};
      if (on) row.set(context);
      EXPECT_EQ(context.resolve_include(row.include), on ? row.compiler : row.library);
    }
  }
}

// With the search kept to incdirs, neither a root's directory nor a found header's joins it:
// a header beside the root, or beside the header that includes it, is not found.
TEST(CompilerSearchTest, FixedSearchLeavesOutTheIncludersDirectories) {
  TempTree tree = search_tree();
  tree.write("rtl/top.sv", "`include \"beside.vh\"\n`include \"sub/x.vh\"\n");
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "growing" : "fixed");
    Context context;
    context.add_incdir("inc1");
    context.add_root_file("rtl/top.sv");
    context.options.grow_incdirs = grow;
    ASSERT_EQ(context.build(), 0) << context.error;
    const auto& files = context.db.file_info;
    ASSERT_TRUE(files.contains("rtl/top.sv"));
    ASSERT_TRUE(files.contains("inc1/sub/x.vh"));
    if (grow) {
      EXPECT_EQ(files.at("rtl/top.sv").includes, (Strings{"rtl/beside.vh", "inc1/sub/x.vh"}));
      EXPECT_EQ(files.at("inc1/sub/x.vh").includes, (Strings{"inc1/sub/y.vh"}));
      EXPECT_EQ(context.incdirs, (Strings{"inc1", "rtl", "inc1/sub"}));
    } else {
      EXPECT_EQ(files.at("rtl/top.sv").includes, (Strings{"inc1/sub/x.vh"}));
      EXPECT_EQ(files.at("inc1/sub/x.vh").includes, Strings{});
      EXPECT_EQ(context.incdirs, (Strings{"inc1"}));
    }
  }
}

// A macro given before every file whose body includes through a parameter counts in every
// file that uses it, one scanner serving them all.
TEST(CompilerSearchTest, APredefinedIncludingMacroCountsInEveryFile) {
  TempTree tree{{"top.sv", "`include \"mid.vh\"\n`INCF(\"a.vh\")\n"},
                {"mid.vh", "`INCF(\"b.vh\")\n"},
                {"a.vh", ""},
                {"b.vh", ""}};
  Context context;
  context.add_root_file("top.sv");
  context.options.predefined_macros.insert("INCF", "`include f");
  context.options.language_rules.includes_in_macros = true;
  ASSERT_EQ(context.build(), 0) << context.error;
  EXPECT_EQ(context.db.file_info.at("top.sv").includes, (Strings{"./mid.vh", "./a.vh"}));
  EXPECT_EQ(context.db.file_info.at("./mid.vh").includes, (Strings{"./b.vh"}));
}

// A missing absolute name is not searched for in the directories either.
TEST(CompilerSearchTest, AMissingAbsoluteNameIsNotFound) {
  TempTree tree = search_tree();
  Context context;
  context.incdirs = {"inc1", "inc2"};
  context.options.absolute_names_as_written = true;
  EXPECT_EQ(context.resolve_include("/no/such/dir/d.vh"), "");
  EXPECT_TRUE(context.include_cache.empty());
}

}  // namespace
}  // namespace hdlix
