// The views of a built database: the list of paths, the include tree, the Graphviz graph and
// the way a path is shown to people.
#include "hdlix/dependency_views.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"

namespace hdlix::cli {
namespace {

using namespace std::string_literals;

// Sets only the name and the includes, the fields these tests vary; the rest keep their defaults.
FileInfo record(std::string name, std::vector<std::string> includes) {
  FileInfo info;
  info.name = std::move(name);
  info.includes = std::move(includes);
  return info;
}

// Stores each record under its name and makes the first `roots` of them roots, in order.
DependencyDatabase database(const std::vector<FileInfo>& records, std::size_t roots) {
  // The map and the list of roots are filled apart, so a record beyond the first `roots` is in the
  // map without being a root. roots must not exceed the number of records.
  DependencyDatabase db;
  for (const FileInfo& info : records) db.get_or_insert(info.name) = info;
  for (std::size_t i = 0; i < roots; ++i) db.add_root(records[i]);
  return db;
}

// The name only labels a failure. The path is a std::string, not a C string, so that it can hold a
// NUL byte.
struct DisplayRow {
  const char* name;
  std::string path;
  std::string shown;
};

// Valid UTF-8 passes unchanged, while a control byte or a byte outside a valid sequence becomes \x
// and two upper-case digits. The rows sit on both sides of the limits: ED 9F BF is U+D7FF and
// passes, ED A0 80 would be U+D800 and does not; F4 8F BF BF is U+10FFFF and passes, F4 90 80 80
// lies one above. Escaping goes byte by byte, so in E2 C3 A9 only E2 is escaped and the pair after
// it is still shown as a character.
TEST(DisplayPathTest, ControlBytesAndBytesThatAreNotUtf8AreShownAsHex) {
  const DisplayRow rows[] = {
      {.name = "plain", .path = "rtl/a b#$.vh", .shown = "rtl/a b#$.vh"},
      {.name = "tab", .path = "a\tb", .shown = "a\\x09b"},
      {.name = "line feed", .path = "a\nb", .shown = "a\\x0Ab"},
      {.name = "NUL", .path = "a\0b"s, .shown = "a\\x00b"},
      {.name = "terminal escape", .path = "\x1B[31m.vh", .shown = "\\x1B[31m.vh"},
      {.name = "unit separator", .path = "\x1F", .shown = "\\x1F"},
      {.name = "DEL", .path = "a\x7F", .shown = "a\\x7F"},
      {.name = "two-byte sequence", .path = "caf\xC3\xA9", .shown = "caf\xC3\xA9"},
      {.name = "three-byte sequence", .path = "\xE2\x82\xAC", .shown = "\xE2\x82\xAC"},
      {.name = "last code point below the surrogates",
       .path = "\xED\x9F\xBF",
       .shown = "\xED\x9F\xBF"},
      {.name = "four-byte sequence", .path = "\xF0\x9F\x98\x80", .shown = "\xF0\x9F\x98\x80"},
      {.name = "highest code point", .path = "\xF4\x8F\xBF\xBF", .shown = "\xF4\x8F\xBF\xBF"},
      {.name = "lone continuation byte", .path = "a\x80", .shown = "a\\x80"},
      {.name = "byte never in UTF-8", .path = "\xFF\xFE", .shown = "\\xFF\\xFE"},
      {.name = "overlong two-byte slash", .path = "\xC0\xAF", .shown = "\\xC0\\xAF"},
      {.name = "overlong C1 lead", .path = "\xC1\xBF", .shown = "\\xC1\\xBF"},
      {.name = "overlong three-byte", .path = "\xE0\x80\xAF", .shown = "\\xE0\\x80\\xAF"},
      {.name = "surrogate", .path = "\xED\xA0\x80", .shown = "\\xED\\xA0\\x80"},
      {.name = "overlong four-byte", .path = "\xF0\x8F\xBF\xBF", .shown = "\\xF0\\x8F\\xBF\\xBF"},
      {.name = "beyond the highest code point",
       .path = "\xF4\x90\x80\x80",
       .shown = "\\xF4\\x90\\x80\\x80"},
      {.name = "lead byte past F4", .path = "\xF5\x80\x80\x80", .shown = "\\xF5\\x80\\x80\\x80"},
      {.name = "sequence cut by the end", .path = "a\xE2\x82", .shown = "a\\xE2\\x82"},
      {.name = "sequence cut by a plain byte", .path = "\xE2\x82x", .shown = "\\xE2\\x82x"},
      {.name = "sequence cut by a new lead", .path = "\xE2\xC3\xA9", .shown = "\\xE2\xC3\xA9"},
  };
  for (const DisplayRow& row : rows) {
    // Names the row in a failure, as the expectation does not stop the loop.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(display_path(row.path), row.shown);
  }
}

// The first root, everything below it depth first in the records' order, then the next root
// not met yet; a file is listed once however often and from wherever it is included, and an
// include cycle ends.
DependencyDatabase diamond_with_cycle() {
  // Two cycles are built in: c.vh and b.vh include each other, and b.vh leads back to top.sv. The
  // second root, other.sv, includes the first one.
  return database(
      {record("top.sv", {"a.vh", "b.vh", "a.vh"}), record("other.sv", {"d.vh", "top.sv"}),
       record("a.vh", {"c.vh"}), record("b.vh", {"c.vh", "top.sv"}), record("c.vh", {"b.vh"}),
       record("d.vh", {})},
      2);
}

// From top.sv the walk goes down through a.vh and c.vh to b.vh, whose own includes have both been
// met, so b.vh comes after c.vh although top.sv names it second. The second root then adds only
// itself and d.vh.
TEST(PathListTest, EachPathOnceInTheOrderADepthFirstWalkMeetsThem) {
  const DependencyDatabase db = diamond_with_cycle();
  EXPECT_EQ(files_in_include_order(db),
            (std::vector<std::string>{"top.sv", "a.vh", "c.vh", "b.vh", "other.sv", "d.vh"}));
  std::string out;
  std::string error;
  ASSERT_TRUE(write_list(db, '\n', out, error)) << error;
  EXPECT_EQ(out, "top.sv\na.vh\nc.vh\nb.vh\nother.sv\nd.vh\n");
  out.clear();
  ASSERT_TRUE(write_list(db, '\0', out, error)) << error;
  // The s suffix keeps the length of the literal, NUL bytes included; as a plain C string it would
  // end after "top.sv".
  EXPECT_EQ(out, "top.sv\0a.vh\0c.vh\0b.vh\0other.sv\0d.vh\0"s);
}

// A hand-made document may hold a root that has no record in the map, or name an include that
// has none: the root's own record gives its includes, and the include is listed without any.
TEST(PathListTest, RecordsMissingFromTheMapAreStillListed) {
  // Only a.vh is in the map. top.sv exists just as a root and is added twice, yet must be listed
  // once.
  DependencyDatabase db;
  db.get_or_insert("a.vh") = record("a.vh", {"gone.vh"});
  db.add_root(record("top.sv", {"a.vh"}));
  db.add_root(record("top.sv", {"a.vh"}));
  EXPECT_EQ(files_in_include_order(db), (std::vector<std::string>{"top.sv", "a.vh", "gone.vh"}));
  EXPECT_TRUE(files_in_include_order(DependencyDatabase()).empty());
}

// Generated designs nest includes deeper than a thread's stack would take as recursion.
TEST(PathListTest, AChainDeeperThanTheStackIsWalked) {
  constexpr int depth = 300000;
  DependencyDatabase db;
  // Each file includes the next, and the last name, h300000, is included but has no record. The
  // list therefore holds depth + 1 files, and the file at index i is h followed by i.
  for (int i = 0; i < depth; ++i) {
    const std::string name = "h" + std::to_string(i);
    db.get_or_insert(name) = record(name, {"h" + std::to_string(i + 1)});
  }
  db.add_root(*db.find("h0"));
  const std::vector<std::string> order = files_in_include_order(db);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(depth + 1));
  EXPECT_EQ(order[1], "h1");
  EXPECT_EQ(order[depth], "h" + std::to_string(depth));
}

// A path holding the byte that ends each path cannot be shown; a line break is fine with NUL.
TEST(PathListTest, APathHoldingTheTerminatorIsRefused) {
  // The same database is refused with one terminator and written with the other, so the refusal
  // depends on the terminator and not on the path alone.
  const DependencyDatabase with_line_break =
      database({record("top.sv", {"a\nb.vh"}), record("a\nb.vh", {})}, 1);
  std::string out;
  std::string error;
  EXPECT_FALSE(write_list(with_line_break, '\n', out, error));
  // The message shows the path in its escaped form, so it stays on one line itself.
  EXPECT_EQ(error,
            "the path 'a\\x0Ab.vh' holds a line break, which a list of lines cannot show; use "
            "--null");
  out.clear();
  ASSERT_TRUE(write_list(with_line_break, '\0', out, error)) << error;
  EXPECT_EQ(out, "top.sv\0a\nb.vh\0"s);

  // Without the s suffix the name would be cut to "a" and there would be nothing to refuse.
  const DependencyDatabase with_nul =
      database({record("top.sv", {"a\0b.vh"s}), record("a\0b.vh"s, {})}, 1);
  out.clear();
  EXPECT_FALSE(write_list(with_nul, '\0', out, error));
  // error still holds the first message when the call is made, so this also checks that it is
  // replaced and not added to.
  EXPECT_EQ(error,
            "the path 'a\\x00b.vh' holds the byte that ends each path, which the list cannot show");
}

// top.sv under b.vh is a cycle because it is still open above. The second a.vh and the b.vh under
// r2.sv point back to where their includes were printed, even across roots. c.vh is repeated
// without a mark, as it has no includes to look up. Names not found follow the recorded includes,
// in quotes.
TEST(IncludeTreeTest, RepeatsCyclesAndMissingNamesAreMarked) {
  const DependencyDatabase db = database(
      {record("top.sv", {"a.vh", "b.vh", "a.vh"}), record("r2.sv", {"b.vh", "c.vh", "d.vh"}),
       record("a.vh", {"c.vh"}), record("b.vh", {"top.sv"}), record("c.vh", {}),
       record("d.vh", {"e\x01.vh"}), record("e\x01.vh", {})},
      2);
  // Each pair is the including file and the name it asked for. The two entries of a.vh stand apart
  // on purpose in the expected tree's terms: both must be gathered under it, in this order.
  const UnresolvedIncludes unresolved = {
      {"a.vh", "gone.vh"}, {"top.sv", "missing\x1B.vh"}, {"a.vh", "lost.vh"}};
  EXPECT_EQ(write_tree(db, unresolved),
            "top.sv\n"
            "|-- a.vh\n"
            "|   |-- c.vh\n"
            "|   |-- \"gone.vh\" (not found)\n"
            "|   `-- \"lost.vh\" (not found)\n"
            "|-- b.vh\n"
            "|   `-- top.sv (cycle)\n"
            "|-- a.vh (see above)\n"
            "`-- \"missing\\x1B.vh\" (not found)\n"
            "r2.sv\n"
            "|-- b.vh (see above)\n"
            "|-- c.vh\n"
            "`-- d.vh\n"
            "    `-- e\\x01.vh\n");
}

// Under a last child the branch line stops; under any other it goes on.
TEST(IncludeTreeTest, DeepLevelsIndentUnderTheirBranch) {
  // Each level adds four columns. a.vh has a sibling after it and gives its children "|   "; a1.vh
  // is a last child and adds four spaces, so a2.vh starts behind "|       ". b.vh is the last
  // child of the root, so no line runs beside its children.
  const DependencyDatabase db =
      database({record("top.sv", {"a.vh", "b.vh"}), record("a.vh", {"a1.vh"}),
                record("a1.vh", {"a2.vh"}), record("a2.vh", {}), record("b.vh", {"b1.vh", "b2.vh"}),
                record("b1.vh", {"x.vh"}), record("b2.vh", {}), record("x.vh", {})},
               1);
  EXPECT_EQ(write_tree(db),
            "top.sv\n"
            "|-- a.vh\n"
            "|   `-- a1.vh\n"
            "|       `-- a2.vh\n"
            "`-- b.vh\n"
            "    |-- b1.vh\n"
            "    |   `-- x.vh\n"
            "    `-- b2.vh\n");
}

// The root's own record supplies gone.vh, which is printed plainly because it is a recorded
// include, if one without a record. nowhere.vh comes from the list of unresolved names and gets
// the quotes and the mark.
TEST(IncludeTreeTest, ARootWithoutARecordAndAnIncludeWithoutOne) {
  DependencyDatabase db;
  db.add_root(record("top.sv", {"gone.vh"}));
  EXPECT_EQ(write_tree(db, {{"top.sv", "nowhere.vh"}}),
            "top.sv\n"
            "|-- gone.vh\n"
            "`-- \"nowhere.vh\" (not found)\n");
  EXPECT_EQ(write_tree(DependencyDatabase()), "");
}

// A large tree reaches the sink in several pieces that together are the whole tree, and a sink
// that refuses a piece stops the writing.
TEST(IncludeTreeTest, ALargeTreeGoesOutInPiecesUntilTheSinkRefuses) {
  DependencyDatabase db;
  std::string expected;
  for (int i = 0; i < 4000; ++i) {
    const std::string root = "rtl/root_" + std::to_string(i) + ".sv";
    const std::string header = "include/header_" + std::to_string(i) + ".vh";
    db.get_or_insert(root) = record(root, {header});
    db.add_root(record(root, {header}));
    expected.append(root).append("\n`-- ").append(header).append("\n");
  }
  // Makes sure the tree is big enough for the test to mean something. A root and its header take
  // 36 bytes plus twice the digits of i, 173780 bytes in all, against a bound of 131072.
  ASSERT_GT(expected.size(), 2 * 65536u);

  std::vector<std::string> pieces;
  EXPECT_TRUE(write_tree(db, {}, [&pieces](std::string_view piece) {
    // Copies the piece, so the comparison does not depend on how long the view stays valid.
    pieces.emplace_back(piece);
    return true;
  }));
  EXPECT_GT(pieces.size(), 1u);
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  EXPECT_EQ(joined, expected);

  int calls = 0;
  EXPECT_FALSE(write_tree(db, {}, [&calls](std::string_view) {
    ++calls;
    return false;
  }));
  // One call shows that nothing more is offered after the first refusal.
  EXPECT_EQ(calls, 1);
}

// top.sv names the first header twice but gets one edge to it, and the edge back from that header
// is kept. Nodes are numbered as they are first met, and roots have a double border.
TEST(DotGraphTest, OneNodePerFileOneEdgePerDistinctInclude) {
  const DependencyDatabase db =
      database({record("top.sv", {"in\"c\\a.vh", "t\x01.vh", "in\"c\\a.vh"}),
                record("in\"c\\a.vh", {"top.sv"}), record("t\x01.vh", {}),
                record("second.sv", {"t\x01.vh"})},
               1);
  // A copy, so db keeps its single root. There second.sv is in the map but reached from no root,
  // and has no node; as a root it becomes n3 and shares n2.
  DependencyDatabase two_roots = db;
  two_roots.add_root(*db.find("second.sv"));
  // The control byte is first shown as \x01, and then its backslash is doubled for the DOT string.
  // The C++ literal doubles both again, hence four backslashes. The quote in the other name is
  // escaped for DOT as well.
  EXPECT_EQ(write_dot(db),
            "digraph includes {\n"
            "  node [shape=box];\n"
            "  n0 [label=\"top.sv\", peripheries=2];\n"
            "  n1 [label=\"in\\\"c\\\\a.vh\"];\n"
            "  n2 [label=\"t\\\\x01.vh\"];\n"
            "  n0 -> n1;\n"
            "  n0 -> n2;\n"
            "  n1 -> n0;\n"
            "}\n");
  EXPECT_EQ(write_dot(two_roots),
            "digraph includes {\n"
            "  node [shape=box];\n"
            "  n0 [label=\"top.sv\", peripheries=2];\n"
            "  n1 [label=\"in\\\"c\\\\a.vh\"];\n"
            "  n2 [label=\"t\\\\x01.vh\"];\n"
            "  n3 [label=\"second.sv\", peripheries=2];\n"
            "  n0 -> n1;\n"
            "  n0 -> n2;\n"
            "  n1 -> n0;\n"
            "  n3 -> n2;\n"
            "}\n");
}

// The frame and the node defaults are written even without files, so the output is still a
// complete graph.
TEST(DotGraphTest, AnEmptyDatabaseIsAnEmptyGraph) {
  EXPECT_EQ(write_dot(DependencyDatabase()), "digraph includes {\n  node [shape=box];\n}\n");
}

}  // namespace
}  // namespace hdlix::cli
