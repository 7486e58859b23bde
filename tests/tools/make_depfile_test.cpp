// The depfile the command line writes for Make and Ninja: how each path is escaped or refused,
// and the rule written over a database.
#include "hdlix/make_depfile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix::cli {
namespace {

using namespace std::string_literals;

// One case of a path that can be written. The path holds the raw bytes, escaped is the exact text
// expected for them, and name only labels a failure.
struct EscapeRow {
  const char* name;
  std::string path;
  std::string escaped;
};

TEST(DepfileEscapeTest, SpecialBytesAreEscapedSoBothToolsReadThePathBack) {
  // The literals double each backslash once more for C++. In "one backslash before a space" the
  // path holds 1 backslash, so 2*1+1 = 3 come out, spelled as six here; with 2 in the path, 5 come
  // out, spelled as ten.
  const EscapeRow rows[] = {
      {.name = "plain path", .path = "rtl/inc/defs.vh", .escaped = "rtl/inc/defs.vh"},
      {.name = "space", .path = "my dir/a.vh", .escaped = "my\\ dir/a.vh"},
      {.name = "two spaces", .path = "a  b.vh", .escaped = "a\\ \\ b.vh"},
      {.name = "leading space", .path = " a.vh", .escaped = "\\ a.vh"},
      {.name = "trailing space", .path = "a.vh ", .escaped = "a.vh\\ "},
      // 2N+1 backslashes and a space read as N backslashes and a space.
      {.name = "one backslash before a space", .path = "a\\ b.vh", .escaped = "a\\\\\\ b.vh"},
      {.name = "two backslashes before a space",
       .path = "a\\\\ b.vh",
       .escaped = "a\\\\\\\\\\ b.vh"},
      {.name = "three backslashes before a space",
       .path = "a\\\\\\ b.vh",
       .escaped = "a\\\\\\\\\\\\\\ b.vh"},
      {.name = "backslashes not before a space stay single",
       .path = "a\\b\\\\c.vh",
       .escaped = "a\\b\\\\c.vh"},
      {.name = "hash", .path = "a#1.vh", .escaped = "a\\#1.vh"},
      {.name = "leading hash", .path = "#a.vh", .escaped = "\\#a.vh"},
      {.name = "dollar", .path = "a$b.vh", .escaped = "a$$b.vh"},
      {.name = "two dollars", .path = "$$.vh", .escaped = "$$$$.vh"},
      {.name = "colon", .path = "c:/a.vh", .escaped = "c\\:/a.vh"},
      {.name = "every escape at once", .path = "a b#c$d:e.vh", .escaped = "a\\ b\\#c$$d\\:e.vh"},
      {.name = "a leading '(' is plain", .path = "(x).vh", .escaped = "(x).vh"},
      {.name = "a ')' is plain", .path = "a).vh", .escaped = "a).vh"},
      {.name = "punctuation neither tool reads specially",
       .path = "a+b,c@d{e}!-~.vh",
       .escaped = "a+b,c@d{e}!-~.vh"},
      {.name = "UTF-8",
       .path = "caf\xC3\xA9/\xE2\x82\xAC.vh",
       .escaped = "caf\xC3\xA9/\xE2\x82\xAC.vh"},
      {.name = "bytes that are not UTF-8", .path = "a\xFF\x80.vh", .escaped = "a\xFF\x80.vh"},
  };
  for (const EscapeRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Text already in the output shows that the escaped path is appended to it, not written over
    // it.
    std::string out = "before ";
    std::string error;
    EXPECT_TRUE(escape_for_depfile(row.path, out, error)) << error;
    EXPECT_EQ(out, "before " + row.escaped);
    EXPECT_EQ(error, "");
  }
}

// One case of a path that must be refused. The path is a std::string so that it can carry a NUL
// byte, and only a part of the message is compared.
struct RefusalRow {
  const char* name;
  std::string path;
  // A part of the reason that only this rule gives.
  std::string reason;
};

TEST(DepfileEscapeTest, PathsTheToolsCannotReadAlikeAreRefused) {
  // A vector rather than an array, because the loop below adds more rows. The NUL row needs its s
  // suffix: built from a plain literal, the path would end at "a" and hold no control byte.
  std::vector<RefusalRow> rows = {
      {.name = "empty", .path = "", .reason = "the path is empty"},
      {.name = "leading tilde", .path = "~/a.vh", .reason = "leading '~'"},
      {.name = "leading tilde and user", .path = "~me/a.vh", .reason = "leading '~'"},
      {.name = "archive member", .path = "lib.a(m.o)", .reason = "archive member"},
      {.name = "open parenthesis alone", .path = "a(b.vh", .reason = "archive member"},
      {.name = "second parenthesis after a leading one",
       .path = "(a)(b).vh",
       .reason = "archive member"},
      {.name = "line feed", .path = "a\nb.vh", .reason = "control byte"},
      {.name = "carriage return", .path = "a.vh\r", .reason = "control byte"},
      {.name = "tab", .path = "a\tb.vh", .reason = "control byte"},
      {.name = "NUL", .path = "a\0b.vh"s, .reason = "control byte"},
      {.name = "escape", .path = "\x1B.vh", .reason = "control byte"},
      {.name = "DEL", .path = "a\x7F.vh", .reason = "control byte"},
      {.name = "backslash before hash", .path = "a\\#b.vh", .reason = "backslash before '#'"},
      {.name = "backslash before dollar", .path = "a\\$b.vh", .reason = "backslash before '$'"},
      {.name = "backslash before colon", .path = "a\\:b.vh", .reason = "backslash before ':'"},
      {.name = "two backslashes before hash",
       .path = "a\\\\#b.vh",
       .reason = "backslash before '#'"},
      {.name = "trailing backslash", .path = "a.vh\\", .reason = "backslash at the end"},
      {.name = "trailing colon", .path = "a.vh:", .reason = "':' at the end"},
  };
  // Each byte gets a row of its own; ';' gives the path "a;b.vh" and the reason "do not read ';'
  // alike". Looping over a std::string leaves out the terminating NUL that the bare literal would
  // add as one more byte.
  for (const char c : std::string("\"&'*;<>?[]^`|%=")) {
    rows.push_back({.name = "a byte one of them reads specially",
                    .path = "a"s + c + "b.vh",
                    .reason = "do not read '"s + c + "' alike"});
  }
  for (const RefusalRow& row : rows) {
    // The path is part of the label because the rows added by the loop all share one name.
    SCOPED_TRACE(std::string(row.name) + ": " + row.path);
    std::string out;
    std::string error;
    EXPECT_FALSE(escape_for_depfile(row.path, out, error));
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    // Position 0 means that the message starts with these words, not just that it contains them.
    EXPECT_EQ(error.find("cannot write '"), 0u) << error;
    // One line for stderr, whatever bytes the path holds.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// The line feed in the path shows up in the message as the four characters \x0A, which keeps the
// message on one line.
TEST(DepfileEscapeTest, ARefusedPathIsNamedAsPeopleCanReadIt) {
  std::string out;
  std::string error;
  ASSERT_FALSE(escape_for_depfile("inc/a\nb.vh", out, error));
  EXPECT_EQ(error,
            "cannot write 'inc/a\\x0Ab.vh' into a depfile: a control byte has no escape that Make "
            "and Ninja share");
}

// Builds a database record with a fixed timestamp. The order of the includes matters, since the
// expected rules list files in the order they are met.
FileInfo record(std::string name, std::vector<std::string> includes) {
  FileInfo info;
  info.name = std::move(name);
  info.timestamp = 1700000000.0;
  info.includes = std::move(includes);
  return info;
}

// Two roots; the second is also included by a header, one header sits in a directory with a
// space and includes its way back into the first, and the second root's include was met before.
DependencyDatabase two_roots() {
  DependencyDatabase db;
  const std::vector<FileInfo> records = {
      record("top.sv", {"a.vh", "my dir/b.vh"}),
      record("a.vh", {"c.vh", "my dir/b.vh"}),
      record("c.vh", {"sub.sv"}),
      record("sub.sv", {"c.vh"}),
      record("my dir/b.vh", {"a.vh"}),
  };
  // Each record is stored under its own name, so that an include, which is only a name, leads to
  // the record with that file's own includes.
  for (const FileInfo& info : records) db.get_or_insert(info.name) = info;
  // The roots are picked by position: 0 is top.sv and 3 is sub.sv. Reordering the records above
  // would change which files are roots.
  db.add_root(records[0]);
  db.add_root(records[3]);
  return db;
}

// Each file's includes are followed before its next sibling: top.sv leads to a.vh, then c.vh, then
// sub.sv, whose c.vh is already listed. Only then comes a.vh's second include, my dir/b.vh. Level
// by level, my dir/b.vh would have come before c.vh. The second root adds nothing, as it was met
// on the way.
TEST(MakeDepfileTest, OneRuleNamesEveryFileOnceInIncludeOrder) {
  std::string out;
  std::string error;
  ASSERT_TRUE(write_make_depfile(two_roots(), "obj dir/top$1.o", false, out, error)) << error;
  EXPECT_EQ(out,
            "obj\\ dir/top$$1.o: top.sv \\\n"
            "  a.vh \\\n"
            "  c.vh \\\n"
            "  sub.sv \\\n"
            "  my\\ dir/b.vh\n");
}

TEST(MakeDepfileTest, FileListsFollowTheFilesEachOnce) {
  std::string out;
  std::string error;
  // Four lists add two lines: a.vh is already a prerequisite as a header, and the second files.f
  // repeats the first.
  const std::vector<std::string> lists = {"files.f", "a.vh", "nested/more.f", "files.f"};
  ASSERT_TRUE(write_make_depfile(two_roots(), "top.o", false, out, error, lists)) << error;
  EXPECT_EQ(out,
            "top.o: top.sv \\\n"
            "  a.vh \\\n"
            "  c.vh \\\n"
            "  sub.sv \\\n"
            "  my\\ dir/b.vh \\\n"
            "  files.f \\\n"
            "  nested/more.f\n");
}

// Every header and list gets a rule of its own, spelled as among the prerequisites; the roots
// get none, also a root that a header includes.
TEST(MakeDepfileTest, EmptyRulesForEveryFileButTheRoots) {
  std::string out;
  std::string error;
  // Passing true asks for the empty rules. Of the six prerequisites, top.sv and sub.sv are roots,
  // which leaves four rules, each after a blank line.
  ASSERT_TRUE(write_make_depfile(two_roots(), "top.o", true, out, error, {"my list.f"})) << error;
  EXPECT_EQ(out,
            "top.o: top.sv \\\n"
            "  a.vh \\\n"
            "  c.vh \\\n"
            "  sub.sv \\\n"
            "  my\\ dir/b.vh \\\n"
            "  my\\ list.f\n"
            "\n"
            "a.vh:\n"
            "\n"
            "c.vh:\n"
            "\n"
            "my\\ dir/b.vh:\n"
            "\n"
            "my\\ list.f:\n");
}

// Empty rules are asked for here too, but the one file is a root, so the output ends after the
// first rule with no blank line.
TEST(MakeDepfileTest, ARootWithNoIncludesIsTheOnlyPrerequisite) {
  DependencyDatabase db;
  db.get_or_insert("top.sv") = record("top.sv", {});
  db.add_root(record("top.sv", {}));
  std::string out;
  std::string error;
  ASSERT_TRUE(write_make_depfile(db, "top.o", true, out, error)) << error;
  EXPECT_EQ(out, "top.o: top.sv\n");
}

// A path that cannot be written fails the whole depfile: nothing is appended, and the message
// names that path, whether it is the target, a header or a list.
TEST(MakeDepfileTest, OneUnwritablePathWritesNothing) {
  DependencyDatabase with_bad_header = two_roots();
  // c.vh is reached through top.sv and a.vh, so the bad name turns up only after good paths have
  // been met. The ';' is what gets it refused, and it needs no record of its own.
  with_bad_header.get_or_insert("c.vh").includes.emplace_back("evil;rm.vh");
  struct Row {
    const char* name;
    // Points at one of the databases local to this test, which outlive the rows.
    const DependencyDatabase* db;
    std::string target;
    std::vector<std::string> lists;
    std::string named;
  };
  const DependencyDatabase good = two_roots();
  // Each row has a single bad path: a target ending in ':', a header with ';' or a list with '|'.
  const Row rows[] = {
      {.name = "target", .db = &good, .target = "top.o:", .lists = {}, .named = "'top.o:'"},
      {.name = "header",
       .db = &with_bad_header,
       .target = "top.o",
       .lists = {},
       .named = "'evil;rm.vh'"},
      {.name = "list", .db = &good, .target = "top.o", .lists = {"a|b.f"}, .named = "'a|b.f'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The failure must be the same whether or not empty rules are asked for.
    for (const bool empty_rules : {false, true}) {
      // Text put there beforehand would reveal a partial rule as well as a cleared output.
      std::string out = "kept";
      std::string error;
      EXPECT_FALSE(write_make_depfile(*row.db, row.target, empty_rules, out, error, row.lists));
      EXPECT_EQ(out, "kept");
      EXPECT_NE(error.find(row.named), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace hdlix::cli
