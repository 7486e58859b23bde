// The check's graph over a database's records.
#include "build/record_index.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;
using Node = RecordIndex::Node;

// Many similar paths, so that probe runs collide and wrap; paths that are prefixes of one
// another, the empty path and one holding a 0 byte must each find only their own record.
TEST(RecordIndexTest, FindsExactlyTheStoredPathsAndClearsEveryMark) {
  RecordIndex::Records records;
  for (int i = 0; i < 3000; ++i) {
    records["rtl/include/layer_" + std::to_string(i % 7) + "/file_" + std::to_string(i) + ".vh"]
        .visited = true;
  }
  for (const std::string& path : std::vector<std::string>{"", "a", "a/", "a/b.vh", "abcdefgh",
                                                          "abcdefghi", std::string("a\0b", 3)}) {
    records[path].visited = true;
  }
  RecordIndex index;
  EXPECT_FALSE(index.active());
  index.build(records, 0.0);
  ASSERT_TRUE(index.active());
  for (auto& [path, record] : records) {
    const Node node = index.node_of(path);
    ASSERT_NE(node, RecordIndex::no_record) << path;
    EXPECT_EQ(&index.record(node), &record) << path;
    EXPECT_FALSE(record.visited) << path;
    EXPECT_FALSE(index.marked(node)) << path;
  }
  for (const std::string& path : std::vector<std::string>{
           "a/b", "A", "a/b.vh ", "abcdefgi", "abcdefghj", "rtl/include/layer_0/file_3000.vh",
           std::string("a\0c", 3), std::string("a\0", 2)}) {
    EXPECT_EQ(index.node_of(path), RecordIndex::no_record) << path;
  }
  index.drop();
  EXPECT_FALSE(index.active());
}

TEST(RecordIndexTest, AnEmptyDatabaseFindsNothing) {
  RecordIndex::Records records;
  RecordIndex index;
  index.build(records, 0.0);
  EXPECT_EQ(index.node_of(""), RecordIndex::no_record);
  EXPECT_EQ(index.node_of("a.sv"), RecordIndex::no_record);
}

// Each include names the node of the record stored under exactly its bytes, in the record's
// order and as often as the record lists it, or none; each file is unchanged only when it
// exists with a nonzero time no later than the reference.
TEST(RecordIndexTest, ResolvesEveryIncludeAndStatsEveryRecordedFile) {
  TempTree tree{{"top.sv", "", 100}, {"a.vh", "", 200}, {"b.vh", "", 0}};
  RecordIndex::Records records;
  records["top.sv"].includes = {"a.vh", "top.sv", "gone.vh", "a.vh", "./a.vh", "b.vh"};
  records["a.vh"].includes = {"top.sv", std::string("a.vh\0x", 6)};
  records["b.vh"];
  records["gone.vh"];
  records[std::string("a.vh\0x", 6)];

  RecordIndex index;
  index.build(records, 150.0);
  const Node top = index.node_of("top.sv");
  const Node a = index.node_of("a.vh");
  const Node b = index.node_of("b.vh");
  const Node gone = index.node_of("gone.vh");
  const Node nul = index.node_of(std::string("a.vh\0x", 6));
  const auto targets = [&index](Node node) {
    const auto [first, last] = index.includes(node);
    return std::vector<Node>(first, last);
  };
  EXPECT_EQ(targets(top), (std::vector<Node>{a, top, gone, a, RecordIndex::no_record, b}));
  EXPECT_EQ(targets(a), (std::vector<Node>{top, nul}));
  EXPECT_TRUE(targets(b).empty());

  EXPECT_TRUE(index.unchanged(top));
  EXPECT_FALSE(index.unchanged(a));     // newer than the reference
  EXPECT_FALSE(index.unchanged(b));     // time 0
  EXPECT_FALSE(index.unchanged(gone));  // no such file
  EXPECT_FALSE(index.unchanged(nul));   // the system would stat a.vh instead

  index.build(records, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(index.unchanged(index.node_of("a.vh")));

  index.mark(index.node_of("b.vh"));
  EXPECT_TRUE(index.marked(index.node_of("b.vh")));
  EXPECT_TRUE(records.at("b.vh").visited);
}

}  // namespace
}  // namespace hdlix
