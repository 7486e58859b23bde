/*
 * Tests Context directly, reading and seeding its lists, database and message as plain members.
 * Each test makes its own Context, so nothing carries over between them. Together they require
 * that the lists keep entries exactly as added, that the JSON follows the database, and that a
 * failed load empties it.
 */
#include "api/context.h"

#include <gtest/gtest.h>

namespace hdlix {
namespace {

TEST(ContextTest, ListsKeepOrderDuplicatesAndEmptyEntries) {
  Context ctx;
  EXPECT_EQ(ctx.add_incdir("inc"), 0);
  EXPECT_EQ(ctx.add_incdir(""), 0);
  EXPECT_EQ(ctx.add_incdir("inc"), 0);
  EXPECT_EQ(ctx.add_root_file("b.sv"), 0);
  EXPECT_EQ(ctx.add_root_file(""), 0);
  EXPECT_EQ(ctx.add_root_file("b.sv"), 0);
  EXPECT_EQ(ctx.incdirs, (std::vector<std::string>{"inc", "", "inc"}));
  EXPECT_EQ(ctx.root_files, (std::vector<std::string>{"b.sv", "", "b.sv"}));
}

TEST(ContextTest, GetJsonWritesTheCurrentDatabaseEachTime) {
  Context ctx;
  EXPECT_EQ(ctx.get_json(), R"({"root_files": [], "file_info": {}})");
  ctx.db.get_or_insert("a.vh") = FileInfo{"a.vh", 2.0, false, {}};
  EXPECT_EQ(ctx.get_json(),
            R"({"root_files": [], "file_info": {"a.vh": {"name": "a.vh", "timestamp": 2.000000, )"
            R"("includes": []}}})");
}

TEST(ContextTest, FailedLoadSetsTheMessageAndEmptiesTheDatabase) {
  Context ctx;
  ctx.db.get_or_insert("a.vh");
  // An older message is planted to show that the load replaces it.
  ctx.error = "Failed to open file: x";
  EXPECT_EQ(ctx.load_json("   "), -1);
  EXPECT_EQ(ctx.error, "Failed to parse JSON");
  EXPECT_TRUE(ctx.db.file_info.empty());
  EXPECT_TRUE(ctx.db.root_files.empty());
}

}  // namespace
}  // namespace hdlix
