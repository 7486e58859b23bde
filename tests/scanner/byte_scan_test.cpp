#include "scanner/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace hdlix {
namespace {

using byte_scan::LinePosition;

struct Expected {
  std::uint64_t found;
  std::uint32_t line;
  std::uint64_t line_start;
};

// Counted here with the plainest loop, independently of either search.
Expected expected_search(const std::string& text, std::uint64_t from, std::uint64_t end,
                         std::string_view set, LinePosition at) {
  std::uint64_t p = from;
  while (p < end && set.find(text[p]) == std::string_view::npos) {
    if (text[p] == '\n') {
      ++at.line;
      at.line_start = p + 1;
    }
    ++p;
  }
  return {p, at.line, at.line_start};
}

TEST(ByteScanTest, BulkAndScalarSearchesAgreeWithAPlainLoop) {
  std::mt19937 rng(77);
  const char alphabet[] = {'a', '\n', '\n', '/', '"', '`', '*', '\\', '\0', '\xFF', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t size = rng() % 120;
    // Sparse stop bytes, so that whole blocks pass between them.
    for (std::size_t i = 0; i < size; ++i) {
      text += (rng() % 8 == 0) ? alphabet[rng() % std::size(alphabet)] : (rng() % 4 ? 'x' : '\n');
    }
    const std::uint64_t from = size == 0 ? 0 : rng() % (size + 1);
    const std::uint64_t end = from + (size - from == 0 ? 0 : rng() % (size - from + 1));
    const LinePosition start{5, 3};
    SCOPED_TRACE(::testing::PrintToString(text) + " from " + std::to_string(from) + " end " +
                 std::to_string(end));

    const Expected three = expected_search(text, from, end, "/\"`", start);
    LinePosition bulk = start;
    EXPECT_EQ((byte_scan::find_counting<'/', '"', '`'>(text.data(), from, end, bulk)), three.found);
    EXPECT_EQ(bulk.line, three.line);
    EXPECT_EQ(bulk.line_start, three.line_start);
    LinePosition scalar = start;
    EXPECT_EQ((byte_scan::find_counting_scalar<'/', '"', '`'>(text.data(), from, end, scalar)),
              three.found);
    EXPECT_EQ(scalar.line, three.line);
    EXPECT_EQ(scalar.line_start, three.line_start);

    const Expected none = expected_search(text, from, end, "", start);
    LinePosition all = start;
    EXPECT_EQ(byte_scan::find_counting<>(text.data(), from, end, all), end);
    EXPECT_EQ(all.line, none.line);
    EXPECT_EQ(all.line_start, none.line_start);

    if (HasFailure()) return;
  }
}

TEST(ByteScanTest, ChunkMasksMarkEachByteOfTheSet) {
  std::mt19937 rng(78);
  const char alphabet[] = {'/', '"', '`', '\n', '\\', '*', 'a', '\0', '\xFF', '\r', ' '};
  for (int round = 0; round < 500; ++round) {
    char chunk[64];
    for (char& c : chunk) c = alphabet[rng() % std::size(alphabet)];
    std::uint64_t code = 0;
    std::uint64_t line_feed = 0;
    std::uint64_t string = 0;
    for (unsigned i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (chunk[i] == '/' || chunk[i] == '"' || chunk[i] == '`') code |= bit;
      if (chunk[i] == '\n') line_feed |= bit;
      if (chunk[i] == '"' || chunk[i] == '\\' || chunk[i] == '\n') string |= bit;
    }
    EXPECT_EQ((byte_scan::chunk_mask<'/', '"', '`'>(chunk)), code);
    EXPECT_EQ((byte_scan::chunk_mask_scalar<'/', '"', '`'>(chunk)), code);
    EXPECT_EQ(byte_scan::chunk_mask<'\n'>(chunk), line_feed);
    EXPECT_EQ(byte_scan::chunk_mask_scalar<'\n'>(chunk), line_feed);
    EXPECT_EQ((byte_scan::chunk_mask<'"', '\\', '\n'>(chunk)), string);
    EXPECT_EQ((byte_scan::chunk_mask_scalar<'"', '\\', '\n'>(chunk)), string);
    if (HasFailure()) return;
  }
}

TEST(ByteScanTest, Popcount) {
  EXPECT_EQ(byte_scan::popcount64(0), 0u);
  EXPECT_EQ(byte_scan::popcount64(1), 1u);
  EXPECT_EQ(byte_scan::popcount64(0x8000000000000001u), 2u);
  EXPECT_EQ(byte_scan::popcount64(0xF0F0F0F0F0F0F0F0u), 32u);
  EXPECT_EQ(byte_scan::popcount64(~std::uint64_t{0}), 64u);
}

TEST(ByteScanTest, CountsMoreLineFeedsThanOneLaneHolds) {
  const std::string text = std::string(16 * 300 + 5, '\n') + "/";
  LinePosition at;
  EXPECT_EQ(byte_scan::find_counting<'/'>(text.data(), 0, text.size(), at), text.size() - 1);
  EXPECT_EQ(at.line, 1u + 16 * 300 + 5);
  EXPECT_EQ(at.line_start, text.size() - 1);
}

}  // namespace
}  // namespace hdlix
