/*
 * Checks that lookups in a list of directory strings follow the list's present contents, even when
 * the caller changes it between calls. The table test passes one IncdirSet first the old list and
 * then the new one, so any state kept from the old list must not leak into the answer. The other
 * tests drive a Context through sequences of calls and direct edits of its open incdirs field.
 * They compare the complete list at the end, so a wrong order fails as well as a missing or
 * repeated entry.
 */
#include "build/incdir_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/context.h"

namespace hdlix {
namespace {

using Dirs = std::vector<std::string>;

struct EditCase {
  const char* name;
  Dirs before;  // the list the set has seen
  Dirs after;   // the list as the caller left it
  const char* dir;
  bool expected;
};

// Whatever the set took in before, it answers for the list it is given now.
TEST(IncdirSetTest, AnswersForTheListAsItIsNow) {
  // Rows that keep the length matter most, since the size gives no hint of a change. When {"a",
  // "b", "a"} becomes {"z", "b", "a"}, the copy of "a" at index 0 is gone but the one at index 2
  // remains, so the answer must still be true.
  const EditCase cases[] = {
      {.name = "appended", .before = {"a"}, .after = {"a", "b"}, .dir = "b", .expected = true},
      {.name = "replaced, same length, new entry",
       .before = {"a", "b", "c"},
       .after = {"x", "y", "z"},
       .dir = "x",
       .expected = true},
      {.name = "replaced, same length, old entry",
       .before = {"a", "b", "c"},
       .after = {"x", "y", "z"},
       .dir = "a",
       .expected = false},
      {.name = "edited in place, new value",
       .before = {"a", "b", "c"},
       .after = {"z", "b", "c"},
       .dir = "z",
       .expected = true},
      {.name = "edited in place, old value",
       .before = {"a", "b", "c"},
       .after = {"z", "b", "c"},
       .dir = "a",
       .expected = false},
      {.name = "first of two copies overwritten",
       .before = {"a", "b", "a"},
       .after = {"z", "b", "a"},
       .dir = "a",
       .expected = true},
      {.name = "replaced, longer, new entry",
       .before = {"a", "b", "c"},
       .after = {"x", "y", "z", "w"},
       .dir = "w",
       .expected = true},
      {.name = "replaced, longer, old entry",
       .before = {"a", "b", "c"},
       .after = {"x", "y", "z", "w"},
       .dir = "c",
       .expected = false},
      {.name = "replaced, shorter, kept entry",
       .before = {"a", "b", "c"},
       .after = {"c"},
       .dir = "c",
       .expected = true},
      {.name = "replaced, shorter, dropped entry",
       .before = {"a", "b", "c"},
       .after = {"c"},
       .dir = "a",
       .expected = false},
      {.name = "emptied", .before = {"a"}, .after = {}, .dir = "a", .expected = false},
      {.name = "the entry found last edited in place",
       .before = {"a", "b", "c"},
       .after = {"a", "b", "z"},
       .dir = "c",
       .expected = false},
      {.name = "the entry found last moved",
       .before = {"a", "b", "c"},
       .after = {"c", "a", "b"},
       .dir = "c",
       .expected = true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A fresh set for each row keeps one row's lists from influencing the next.
    IncdirSet set;
    // These lookups make the set take in the old list. They run in list order, so for {"a", "b",
    // "c"} the last entry found is "c", which the two "found last" rows rely on.
    for (const std::string& dir : row.before) EXPECT_TRUE(set.contains(row.before, dir));
    EXPECT_EQ(set.contains(row.after, row.dir), row.expected);
    // The answer that repaired the index holds at the next query too.
    EXPECT_EQ(set.contains(row.after, row.dir), row.expected);
    // The other entries must be found too, not just the one asked for. For the emptied list this
    // loop has no steps.
    for (const std::string& dir : row.after) EXPECT_TRUE(set.contains(row.after, dir));
  }
}

TEST(AddIncdirIfAbsentTest, AppendsOnlyStringsNotYetInTheList) {
  Context ctx;
  ctx.add_incdir_if_absent("inc");
  ctx.add_incdir_if_absent(".");
  ctx.add_incdir_if_absent("inc");
  ctx.add_incdir_if_absent(".");
  // The empty string counts as an entry like any other: the first call appends it and the second
  // finds it.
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
  // The explicit length of 4 keeps the zero byte; without it the view would end at "inc", which is
  // already listed.
  ctx.add_incdir_if_absent(std::string_view("inc\0", 4));
  ctx.add_incdir_if_absent("inc");
  EXPECT_EQ(ctx.incdirs,
            (Dirs{"inc", "in", "inc2", "inc/", "./inc", "INC", std::string("inc\0", 4)}));
}

TEST(AddIncdirIfAbsentTest, SeesEntriesThatTheCallerAddedIncludingDuplicates) {
  Context ctx;
  ctx.add_incdir("a");
  ctx.add_incdir_if_absent("b");
  // add_incdir appends without looking for a match, so the second "a" stays in the list.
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
  ctx.incdirs.emplace_back("c");
  ctx.add_incdir_if_absent("c");
  EXPECT_EQ(ctx.incdirs, (Dirs{"a", "b", "c"}));

  // "a" was added earlier but is no longer in the list, so it must be appended again, while "x" is
  // found.
  ctx.incdirs = {"x"};
  ctx.add_incdir_if_absent("x");
  ctx.add_incdir_if_absent("a");
  EXPECT_EQ(ctx.incdirs, (Dirs{"x", "a"}));

  // The length stays 2, yet "x" is now absent and goes to the end, and "y" is found at index 0.
  ctx.incdirs[0] = "y";
  ctx.add_incdir_if_absent("x");
  ctx.add_incdir_if_absent("y");
  EXPECT_EQ(ctx.incdirs, (Dirs{"y", "a", "x"}));
}

// A list of the same length as before shows no change by its size alone.
TEST(AddIncdirIfAbsentTest, FollowsAReplacementOrAnEditThatKeepsTheLength) {
  Context replaced;
  for (const char* dir : {"a", "b", "c"}) replaced.add_incdir_if_absent(dir);
  replaced.incdirs = {"x", "y", "z"};
  replaced.add_incdir_if_absent("x");
  replaced.add_incdir_if_absent("z");
  replaced.add_incdir_if_absent("a");
  replaced.add_incdir_if_absent("a");
  EXPECT_EQ(replaced.incdirs, (Dirs{"x", "y", "z", "a"}));

  Context edited;
  for (const char* dir : {"a", "b", "c"}) edited.add_incdir_if_absent(dir);
  edited.incdirs[0] = "z";
  edited.add_incdir_if_absent("z");
  edited.add_incdir_if_absent("b");
  edited.add_incdir_if_absent("a");
  // Asks again after "a" was appended, so the edited entry must still be found once the list has
  // grown.
  edited.add_incdir_if_absent("z");
  EXPECT_EQ(edited.incdirs, (Dirs{"z", "b", "c", "a"}));
}

}  // namespace
}  // namespace hdlix
