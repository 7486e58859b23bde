#include "build/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "api/context.h"

namespace hdlix {
namespace {

using Dirs = std::vector<std::string>;

struct DirectoryCase {
  const char* name;
  std::string path;
  std::string expected;
};

TEST(DirectoryOfTest, TakesEverythingBeforeTheLastSeparator) {
  const DirectoryCase cases[] = {
      {.name = "nested", .path = "a/b/c.vh", .expected = "a/b"},
      {.name = "no separator", .path = "c.vh", .expected = "."},
      {.name = "empty path", .path = "", .expected = "."},
      {.name = "separator first", .path = "/c.vh", .expected = ""},
      {.name = "backslash", .path = "a\\c.vh", .expected = "a"},
      {.name = "backslash after slash", .path = "a/b\\c.vh", .expected = "a/b"},
      {.name = "slash after backslash", .path = "a\\b/c.vh", .expected = "a\\b"},
      {.name = "doubled slash kept", .path = "inc//x.vh", .expected = "inc/"},
      {.name = "dot prefix", .path = "./b.sv", .expected = "."},
      {.name = "trailing slash", .path = "inc/", .expected = "inc"},
      {.name = "zero byte is no separator",
       .path = std::string("a\0b/c", 5),
       .expected = std::string("a\0b", 3)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(directory_of(row.path), row.expected);
  }
}

TEST(AddIncdirIfAbsentTest, AppendsOnlyStringsNotYetInTheList) {
  Context ctx;
  ctx.add_incdir_if_absent("inc");
  ctx.add_incdir_if_absent(".");
  ctx.add_incdir_if_absent("inc");
  ctx.add_incdir_if_absent(".");
  ctx.add_incdir_if_absent("");
  ctx.add_incdir_if_absent("");
  EXPECT_EQ(ctx.incdirs, (Dirs{"inc", ".", ""}));
}

// Equal means the same bytes and the same length: no prefix, trailing separator, leading
// "./" or zero byte makes two strings the same directory.
TEST(AddIncdirIfAbsentTest, ComparesWholeStringsByteForByte) {
  Context ctx;
  ctx.add_incdir_if_absent("inc");
  ctx.add_incdir_if_absent("in");
  ctx.add_incdir_if_absent("inc2");
  ctx.add_incdir_if_absent("inc/");
  ctx.add_incdir_if_absent("./inc");
  ctx.add_incdir_if_absent("INC");
  ctx.add_incdir_if_absent(std::string_view("inc\0", 4));
  ctx.add_incdir_if_absent("inc");
  EXPECT_EQ(ctx.incdirs,
            (Dirs{"inc", "in", "inc2", "inc/", "./inc", "INC", std::string("inc\0", 4)}));
}

TEST(AddIncdirIfAbsentTest, SeesEntriesThatTheCallerAddedIncludingDuplicates) {
  Context ctx;
  ctx.add_incdir("a");
  ctx.add_incdir_if_absent("b");
  ctx.add_incdir("a");
  ctx.add_incdir("c");
  ctx.add_incdir_if_absent("a");
  ctx.add_incdir_if_absent("c");
  ctx.add_incdir_if_absent("b");
  EXPECT_EQ(ctx.incdirs, (Dirs{"a", "b", "a", "c"}));
}

// incdirs is an open field; whatever it holds when the test runs is what counts.
TEST(AddIncdirIfAbsentTest, FollowsTheListWhenItIsChangedDirectly) {
  Context ctx;
  ctx.add_incdir_if_absent("a");
  ctx.add_incdir_if_absent("b");
  ctx.incdirs.push_back("c");
  ctx.add_incdir_if_absent("c");
  EXPECT_EQ(ctx.incdirs, (Dirs{"a", "b", "c"}));

  ctx.incdirs = {"x"};
  ctx.add_incdir_if_absent("x");
  ctx.add_incdir_if_absent("a");
  EXPECT_EQ(ctx.incdirs, (Dirs{"x", "a"}));

  ctx.incdirs[0] = "y";
  ctx.add_incdir_if_absent("x");
  ctx.add_incdir_if_absent("y");
  EXPECT_EQ(ctx.incdirs, (Dirs{"y", "a", "x"}));
}

}  // namespace
}  // namespace hdlix
