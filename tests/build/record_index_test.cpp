// The check's graph over a database's records.
#include "build/record_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/byte_hash.h"

namespace hdlix {
namespace {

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
  index.build(records);
  for (auto& [path, record] : records) {
    const Node node = index.node_of(path);
    ASSERT_NE(node, RecordIndex::no_record) << path;
    EXPECT_FALSE(record.visited) << path;
    EXPECT_FALSE(index.marked(node)) << path;
    // Marking the node found marks this record once the marks are written, and none of those
    // looked up after it.
    index.mark(node);
    EXPECT_FALSE(record.visited) << path;
    index.write_marks();
    EXPECT_TRUE(record.visited) << path;
  }
  for (const std::string& path : std::vector<std::string>{
           "a/b", "A", "a/b.vh ", "abcdefgi", "abcdefghj", "rtl/include/layer_0/file_3000.vh",
           std::string("a\0c", 3), std::string("a\0", 2)}) {
    EXPECT_EQ(index.node_of(path), RecordIndex::no_record) << path;
  }
}

TEST(RecordIndexTest, AnEmptyDatabaseFindsNothing) {
  RecordIndex::Records records;
  RecordIndex index;
  index.build(records);
  EXPECT_EQ(index.node_of(""), RecordIndex::no_record);
  EXPECT_EQ(index.node_of("a.sv"), RecordIndex::no_record);
}

// Each include names the node of the record stored under exactly its bytes, in the record's
// order and as often as the record lists it, or none; each node hands out its own path for the
// walk's stat, and one holding a 0 byte is told apart from the path before that byte.
TEST(RecordIndexTest, ResolvesEveryIncludeAndHandsOutEachPath) {
  RecordIndex::Records records;
  records["top.sv"].includes = {"a.vh", "top.sv", "gone.vh", "a.vh", "./a.vh", "b.vh"};
  records["a.vh"].includes = {"top.sv", std::string("a.vh\0x", 6)};
  records["b.vh"];
  records["gone.vh"];
  records[std::string("a.vh\0x", 6)];

  RecordIndex index;
  index.build(records);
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

  EXPECT_STREQ(index.path(top), "top.sv");
  EXPECT_STREQ(index.path(gone), "gone.vh");
  EXPECT_FALSE(index.holds_nul(a));
  EXPECT_TRUE(index.holds_nul(nul));

  index.mark(b);
  EXPECT_TRUE(index.marked(b));
  index.write_marks();
  EXPECT_TRUE(records.at("b.vh").visited);
  EXPECT_FALSE(index.marked(a));
  EXPECT_FALSE(records.at("a.vh").visited);
}

// However many includes there are, and however they fall over the records (none at all, fewer
// than the records, runs of records without any), each resolves to the node its own lookup
// gives, and marking a node leaves its test for a 0 byte in the path as it was.
TEST(RecordIndexTest, EveryIncludeResolvesAsItsOwnLookupWhateverTheirNumber) {
  for (const std::size_t count : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 1001u}) {
    SCOPED_TRACE(count);
    std::mt19937 rng(static_cast<unsigned>(count));
    const auto pick = [&rng](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const auto path_of = [](std::size_t i) { return "rtl/inc/f_" + std::to_string(i) + ".vh"; };
    RecordIndex::Records records;
    const std::size_t files = 1 + count / 3;
    for (std::size_t i = 0; i < files; ++i) records[path_of(i)];
    records[std::string("rtl/inc/f_0.vh\0", 15)];
    for (std::size_t i = 0; i < count; ++i) {
      // Clustered on a few records, so that many hold none; a tenth name no record.
      FileInfo& includer = records.at(path_of(pick(1 + files / 4)));
      const std::size_t target = pick(files + files / 10 + 1);
      includer.includes.push_back(pick(9) == 0 ? std::string("rtl/inc/f_0.vh\0", 15)
                                               : path_of(target));
    }
    RecordIndex index;
    index.build(records);
    for (const auto& [path, record] : records) {
      const Node node = index.node_of(path);
      ASSERT_NE(node, RecordIndex::no_record);
      const auto [first, last] = index.includes(node);
      ASSERT_EQ(static_cast<std::size_t>(last - first), record.includes.size()) << path;
      for (std::size_t i = 0; i < record.includes.size(); ++i) {
        EXPECT_EQ(first[i], index.node_of(record.includes[i])) << path << " " << i;
      }
      EXPECT_EQ(index.holds_nul(node), path.find('\0') != std::string::npos) << path;
      index.mark(node);
      EXPECT_TRUE(index.marked(node));
      EXPECT_EQ(index.holds_nul(node), path.find('\0') != std::string::npos) << path;
    }
  }
}

// Paths whose hashes agree in every low bit that a table of any practical size looks at must
// still each find their own record and the includes that name them: only the bytes decide.
TEST(RecordIndexTest, PathsWhoseHashesAgreeInTheirLowHalfStayApart) {
  std::unordered_map<std::uint32_t, std::string> seen;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; pairs.size() < 2 && i < 2'000'000; ++i) {
    std::string path = "rtl/include/f_" + std::to_string(i) + ".vh";
    const auto [at, added] = seen.emplace(static_cast<std::uint32_t>(hash_bytes(path)), path);
    if (!added) pairs.emplace_back(at->second, std::move(path));
  }
  ASSERT_EQ(pairs.size(), 2u);
  RecordIndex::Records records;
  for (const auto& [first, second] : pairs) {
    records[first].includes = {second, first};
    records[second].includes = {first};
  }
  for (int i = 0; i < 50; ++i) records["rtl/other_" + std::to_string(i) + ".vh"];
  RecordIndex index;
  index.build(records);
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(first + " " + second);
    const Node a = index.node_of(first);
    const Node b = index.node_of(second);
    ASSERT_NE(a, RecordIndex::no_record);
    ASSERT_NE(b, RecordIndex::no_record);
    EXPECT_NE(a, b);
    EXPECT_STREQ(index.path(a), first.c_str());
    EXPECT_STREQ(index.path(b), second.c_str());
    EXPECT_EQ(std::vector<Node>(index.includes(a).first, index.includes(a).second),
              (std::vector<Node>{b, a}));
    EXPECT_EQ(std::vector<Node>(index.includes(b).first, index.includes(b).second),
              (std::vector<Node>{a}));
  }
}

}  // namespace
}  // namespace hdlix
