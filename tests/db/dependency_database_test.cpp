/*
 * Checks the store that maps a path to its FileInfo and keeps a separate list of root records.
 * Each test fills its own DependencyDatabase through get_or_insert or add_root, or leaves it
 * empty, and reads the result back through find and the public members file_info and root_files.
 */
#include "db/dependency_database.h"

#include <gtest/gtest.h>

namespace hdlix {
namespace {

TEST(DependencyDatabaseTest, FindOnAnEmptyDatabaseYieldsNothingAndInsertsNothing) {
  DependencyDatabase db;
  EXPECT_EQ(db.find(""), nullptr);
  EXPECT_EQ(db.find("a.sv"), nullptr);
  EXPECT_TRUE(db.file_info.empty());
}

TEST(DependencyDatabaseTest, GetOrInsertCreatesOneDefaultEntryAndReturnsItAgain) {
  DependencyDatabase db;
  FileInfo& first = db.get_or_insert("a.vh");
  // The new entry's name is still empty: the key is not copied into it, so a caller sets name
  // itself.
  EXPECT_EQ(first, FileInfo{});
  first.timestamp = 3.5;
  first.includes.emplace_back("b.vh");
  FileInfo& second = db.get_or_insert("a.vh");
  // The addresses are compared, so a second call that returned an equal copy would not pass.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.timestamp, 3.5);
  EXPECT_EQ(db.file_info.size(), 1u);
  ASSERT_NE(db.find("a.vh"), nullptr);
  EXPECT_EQ(db.find("a.vh")->includes, std::vector<std::string>{"b.vh"});
}

TEST(DependencyDatabaseTest, KeysCompareByExactBytes) {
  DependencyDatabase db;
  // The explicit length keeps the bytes after the 0; a plain literal would end at "a", the key
  // looked up at the end to show nothing was cut there.
  const std::string keys[] = {"a/b.vh", "./a/b.vh", "a//b.vh", "A/b.vh", std::string("a\0b", 3),
                              ""};
  for (const auto& key : keys) db.get_or_insert(key).name = key;
  EXPECT_EQ(db.file_info.size(), std::size(keys));
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    ASSERT_NE(db.find(key), nullptr);
    EXPECT_EQ(db.find(key)->name, key);
  }
  EXPECT_EQ(db.find("a"), nullptr);
}

TEST(DependencyDatabaseTest, ClearEmptiesRootsAndRecords) {
  DependencyDatabase db;
  db.clear();
  EXPECT_TRUE(db.root_files.empty());
  db.get_or_insert("a.sv").name = "a.sv";
  db.add_root(*db.find("a.sv"));
  db.clear();
  EXPECT_TRUE(db.root_files.empty());
  EXPECT_TRUE(db.file_info.empty());
  EXPECT_EQ(db.find("a.sv"), nullptr);
}

TEST(DependencyDatabaseTest, RootRecordsAreCopiesIndependentOfTheMap) {
  DependencyDatabase db;
  FileInfo& stored = db.get_or_insert("top.sv");
  stored = FileInfo{"top.sv", 1.0, false, {"a.vh"}};
  db.add_root(stored);
  // Changes the map's record after add_root has taken its copy.
  db.find("top.sv")->visited = true;
  db.find("top.sv")->includes.clear();
  ASSERT_EQ(db.root_files.size(), 1u);
  EXPECT_FALSE(db.root_files[0].visited);
  EXPECT_EQ(db.root_files[0].includes, std::vector<std::string>{"a.vh"});
}

TEST(DependencyDatabaseTest, AddRootKeepsOrderAndRepeats) {
  DependencyDatabase db;
  db.add_root(FileInfo{"b.sv", 0.0, false, {}});
  db.add_root(FileInfo{"a.sv", 0.0, false, {}});
  db.add_root(FileInfo{"b.sv", 0.0, false, {}});
  ASSERT_EQ(db.root_files.size(), 3u);
  EXPECT_EQ(db.root_files[0].name, "b.sv");
  EXPECT_EQ(db.root_files[1].name, "a.sv");
  EXPECT_EQ(db.root_files[2].name, "b.sv");
}

}  // namespace
}  // namespace hdlix
