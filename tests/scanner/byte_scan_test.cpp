#include "scanner/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

namespace hdlix {
namespace byte_scan {

// Readable failure output for the masks, in hex.
void PrintTo(const ChunkMasks& m, std::ostream* os) {
  *os << std::hex << "{code " << m.code_stops << ", lf " << m.line_feeds << ", string "
      << m.string_stops << ", stars " << m.stars << "}" << std::dec;
}

}  // namespace byte_scan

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

// The masks expected of a chunk, set bit by bit here without any of the searches.
byte_scan::ChunkMasks expected_masks(const char* chunk) {
  byte_scan::ChunkMasks masks;
  for (unsigned i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = chunk[i];
    if (c == '/' || c == '"' || c == '`') masks.code_stops |= bit;
    if (c == '\n') masks.line_feeds |= bit;
    if (c == '"' || c == '\\' || c == '\n') masks.string_stops |= bit;
    if (c == '*') masks.stars |= bit;
  }
  return masks;
}

// Every instruction set's chunk against the expectation: the scalar twin, the baseline's
// vectors and, where the processor has it, AVX2.
void expect_masks(const char* chunk) {
  const byte_scan::ChunkMasks expected = expected_masks(chunk);
  EXPECT_EQ(byte_scan::masks_of<byte_scan::ScalarChunk>(chunk), expected);
  EXPECT_EQ(byte_scan::masks_of<byte_scan::BaselineChunk>(chunk), expected);
  if (byte_scan::avx2_supported()) {
    EXPECT_EQ(byte_scan::avx2_chunk_masks(chunk), expected);
  }
  EXPECT_EQ((byte_scan::chunk_mask_scalar<'/', '"', '`'>(chunk)), expected.code_stops);
}

TEST(ByteScanTest, ChunkMasksMarkEachByteOfTheSet) {
  std::mt19937 rng(78);
  // The steering bytes, and bytes that differ from them only in the top bit or by one, which
  // a signed or ranged comparison would confuse with them.
  const char alphabet[] = {'/',    '"',  '`', '\n',   '\\',   '*',    'a',    '\0',
                           '\xFF', '\r', ' ', '\xAF', '\xA2', '\xE0', '\x8A', '\xDC',
                           '\xAA', '.',  '0', '!',    '#',    '_',    'a',    '+'};
  for (int round = 0; round < 2000; ++round) {
    char chunk[64];
    // Early rounds draw from a few bytes only, so that chunks full of one steering byte occur.
    const std::size_t letters = round < 500 ? 2 + round % 4 : std::size(alphabet);
    const std::size_t first = rng() % (std::size(alphabet) - letters + 1);
    for (char& c : chunk) c = alphabet[first + rng() % letters];
    SCOPED_TRACE(::testing::PrintToString(std::string(chunk, sizeof chunk)));
    expect_masks(chunk);
    if (HasFailure()) return;
  }
}

TEST(ByteScanTest, ChunkMasksOverEveryByteValueAtEveryLane) {
  // Each byte value at each of the 64 positions, among bytes that steer nothing, and among
  // bytes that all steer.
  for (const char filler : {'x', '\xFF', '/', '\n'}) {
    for (int b = 0; b < 256; ++b) {
      for (unsigned lane = 0; lane < 64; ++lane) {
        char chunk[64];
        std::memset(chunk, filler, sizeof chunk);
        chunk[lane] = static_cast<char>(b);
        expect_masks(chunk);
        if (HasFailure()) {
          ADD_FAILURE() << "byte " << b << " at lane " << lane << " among " << int{filler};
          return;
        }
      }
    }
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

// The name search and the two-byte search against the plainest loops, over every byte value,
// with runs long enough to cross several sixteen-byte blocks and ends at every offset.
TEST(ByteScanTest, NameEndAndTwoByteSearchAgreeWithAPlainLoop) {
  const auto in_name = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::mt19937 rng(4711);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t size = rng() % 90;
    for (std::size_t i = 0; i < size; ++i) {
      // Mostly name bytes, so that the runs are long; now and then any byte at all.
      text += rng() % 10 == 0 ? static_cast<char>(rng() % 256) : "aZ09_q"[rng() % 6];
    }
    const std::uint64_t from = size == 0 ? 0 : rng() % (size + 1);
    const std::uint64_t end = from + (size - from == 0 ? 0 : rng() % (size - from + 1));
    SCOPED_TRACE(::testing::PrintToString(text) + " from " + std::to_string(from) + " end " +
                 std::to_string(end));

    std::uint64_t name_end = from;
    while (name_end < end && in_name(static_cast<unsigned char>(text[name_end]))) ++name_end;
    EXPECT_EQ(byte_scan::find_name_end(text.data(), from, end), name_end);

    const char a = rng() % 2 ? '"' : static_cast<char>(rng() % 256);
    const char b = rng() % 2 ? '\n' : 'q';
    std::uint64_t either = from;
    while (either < end && text[either] != a && text[either] != b) ++either;
    EXPECT_EQ(byte_scan::find_either(text.data(), from, end, a, b), either);
    if (HasFailure()) return;
  }
}

// Every byte value, alone after a run of name bytes, either extends the name or ends it.
TEST(ByteScanTest, NameEndClassifiesEveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    const unsigned char c = static_cast<unsigned char>(b);
    const bool in_name =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    for (std::size_t lead : {0, 5, 15, 16, 17, 31}) {
      const std::string text = std::string(lead, 'k') + static_cast<char>(c) + std::string(20, '.');
      SCOPED_TRACE(std::to_string(b) + " after " + std::to_string(lead));
      EXPECT_EQ(byte_scan::find_name_end(text.data(), 0, text.size()), in_name ? lead + 1 : lead);
    }
  }
}

}  // namespace
}  // namespace hdlix
