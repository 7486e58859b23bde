// The check's flat index over a database's records.
#include "build/record_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hdlix {
namespace {

// Many similar paths, so that probe runs collide and wrap; paths that are prefixes of one
// another, the empty path and one holding a 0 byte must each find only their own record.
TEST(RecordIndexTest, FindsExactlyTheStoredPathsAndClearsEveryMark) {
  RecordIndex::Records records;
  for (int i = 0; i < 3000; ++i) {
    records["rtl/include/layer_" + std::to_string(i % 7) + "/file_" + std::to_string(i) + ".vh"]
        .visited = true;
  }
  for (const std::string& path :
       std::vector<std::string>{"", "a", "a/", "a/b.vh", std::string("a\0b", 3)}) {
    records[path].visited = true;
  }
  RecordIndex index;
  EXPECT_FALSE(index.active());
  index.build(records);
  ASSERT_TRUE(index.active());
  for (auto& [path, record] : records) {
    EXPECT_EQ(index.find(path), &record) << path;
    EXPECT_FALSE(record.visited) << path;
  }
  for (const std::string& path :
       std::vector<std::string>{"a/b", "A", "a/b.vh ", "rtl/include/layer_0/file_3000.vh",
                                std::string("a\0c", 3), std::string("a\0", 2)}) {
    EXPECT_EQ(index.find(path), nullptr) << path;
  }
  index.drop();
  EXPECT_FALSE(index.active());
}

TEST(RecordIndexTest, AnEmptyDatabaseFindsNothing) {
  RecordIndex::Records records;
  RecordIndex index;
  index.build(records);
  EXPECT_EQ(index.find(""), nullptr);
  EXPECT_EQ(index.find("a.sv"), nullptr);
}

}  // namespace
}  // namespace hdlix
