// Scanner::run_avx2: the bulk walk compiled for AVX2, which the scan takes when the processor
// has it. The rest of the library keeps to the x86-64 baseline; only the functions between the
// target markers below use the wider instructions, and run() calls them after asking the
// processor.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scanner/byte_scan.h"
#include "scanner/char_class.h"
#include "scanner/scanner.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace hdlix {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi")
#endif

// True when the bytes of Set are ASCII and differ in their low four bits: one table lookup by
// that nibble then names the only byte each lane could match, and a single comparison
// replaces one per member of the set.
template <char... Set>
constexpr bool by_nibble() {
  const unsigned char set[] = {static_cast<unsigned char>(Set)...};
  if (sizeof set < 2) return false;
  for (std::size_t i = 0; i < sizeof set; ++i) {
    if (set[i] >= 0x80) return false;
    for (std::size_t j = i + 1; j < sizeof set; ++j) {
      if ((set[i] & 15u) == (set[j] & 15u)) return false;
    }
  }
  return true;
}

// Entry n (in both 16-byte halves, as the lookup works per half) is the member of Set whose low
// nibble is n, or else a byte whose low nibble is not n, which no lane looking it up can equal.
template <char... Set>
constexpr std::array<char, 32> nibble_table() {
  std::array<char, 32> table{};
  for (unsigned n = 0; n < 16; ++n) {
    table[n] = table[n + 16] = static_cast<char>((n + 1) & 15u);
  }
  for (const char c : {Set...}) {
    const unsigned n = static_cast<unsigned char>(c) & 15u;
    table[n] = table[n + 16] = c;
  }
  return table;
}

template <char... Set>
constexpr std::array<char, 32> nibble_table_of = nibble_table<Set...>();

// A chunk in two 32-byte registers, loaded once for every mask the walk asks of it.
class Avx2Chunk {
 public:
  explicit Avx2Chunk(const char* chunk)
      : low(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk))),
        high(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32))) {}
  template <char... Set>
  std::uint64_t mask() const {
    return static_cast<std::uint64_t>(half_mask<Set...>(low)) |
           (static_cast<std::uint64_t>(half_mask<Set...>(high)) << 32);
  }
  static unsigned popcount(std::uint64_t x) {
    return static_cast<unsigned>(__builtin_popcountll(x));
  }

 private:
  template <char... Set>
  static std::uint32_t half_mask([[maybe_unused]] __m256i v) {
    if constexpr (by_nibble<Set...>()) {
      // A lane with its top bit set looks up 0, which it never equals.
      const __m256i table =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nibble_table_of<Set...>.data()));
      return static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(table, v))));
    } else {
      __m256i hits = _mm256_setzero_si256();
      ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(Set)))), ...);
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    }
  }

  __m256i low;
  __m256i high;
};

#include "scanner/chunk_walk.h"

byte_scan::ChunkMasks masks_avx2(const char* chunk) {
  return byte_scan::masks_of<Avx2Chunk>(chunk);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

bool byte_scan::avx2_supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi");
  }();
  return supported;
}

byte_scan::ChunkMasks byte_scan::avx2_chunk_masks(const char* chunk) { return masks_avx2(chunk); }

void Scanner::run_avx2() { walk<Avx2Chunk>(*this); }

#else

bool byte_scan::avx2_supported() { return false; }

byte_scan::ChunkMasks byte_scan::avx2_chunk_masks(const char* chunk) {
  return byte_scan::masks_of<byte_scan::BaselineChunk>(chunk);
}

void Scanner::run_avx2() { run_baseline(); }

#endif

}  // namespace hdlix
