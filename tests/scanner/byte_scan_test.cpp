#include "scanner/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace hdlix {
namespace {

using byte_scan::LinePosition;

// Counted here with the plainest loop, independently of the search.
LinePosition expected_count(const std::string& text, std::uint64_t from, std::uint64_t end,
                            LinePosition at) {
  for (std::uint64_t p = from; p < end; ++p) {
    if (text[p] == '\n') {
      ++at.line;
      at.line_start = p + 1;
    }
  }
  return at;
}

TEST(ByteScanTest, LineFeedCounterAgreesWithAPlainLoop) {
  std::mt19937 rng(77);
  const char alphabet[] = {'a', '\n', '\n', '/', '"', '`', '*', '\\', '\0', '\xFF', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t size = rng() % 120;
    // Runs of other bytes, so that whole sixteen-byte blocks pass without a line feed.
    for (std::size_t i = 0; i < size; ++i) {
      text += (rng() % 8 == 0) ? alphabet[rng() % std::size(alphabet)] : (rng() % 4 ? 'x' : '\n');
    }
    const std::uint64_t from = size == 0 ? 0 : rng() % (size + 1);
    const std::uint64_t end = from + (size - from == 0 ? 0 : rng() % (size - from + 1));
    const LinePosition start{5, 3};
    SCOPED_TRACE(::testing::PrintToString(text) + " from " + std::to_string(from) + " end " +
                 std::to_string(end));

    const LinePosition expected = expected_count(text, from, end, start);
    LinePosition at = start;
    byte_scan::count_line_feeds_in(text.data(), from, end, at);
    EXPECT_EQ(at.line, expected.line);
    EXPECT_EQ(at.line_start, expected.line_start);

    const std::uint64_t first = text.find('\n', from);
    EXPECT_EQ(byte_scan::find_line_feed(text.data(), from, end),
              first == std::string::npos || first >= end ? end : first);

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

// The line number wraps modulo 2^32 and line_start is the offset after the last line feed,
// however many lie between.
TEST(ByteScanTest, CountsLongRunsOfLineFeedsUpToTheEnd) {
  const std::string text = std::string(16 * 300 + 5, '\n') + "/";
  LinePosition at;
  byte_scan::count_line_feeds_in(text.data(), 0, text.size(), at);
  EXPECT_EQ(at.line, 1u + 16 * 300 + 5);
  EXPECT_EQ(at.line_start, text.size() - 1);

  LinePosition wrapping{0xFFFFFFFFu, 0};
  byte_scan::count_line_feeds_in(text.data(), 2, 4, wrapping);
  EXPECT_EQ(wrapping.line, 1u);
  EXPECT_EQ(wrapping.line_start, 4u);
}

}  // namespace
}  // namespace hdlix
