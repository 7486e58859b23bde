#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bulk searches over the scanner's text. Between the bytes that steer the scan, nothing has
// any effect except line feeds, which move the line and column; these helpers cross such runs
// many bytes at a time and count the line feeds on the way, which is the same as advancing
// over each byte. The chunk masks have a portable scalar twin that the tests compare against,
// for the baseline's SSE2 and for the AVX2 that a run-time check selects.
namespace hdlix::byte_scan {

// Where a walk stands in line terms: the number of the current line, and the offset of that
// line's first byte. The column of offset p is p - line_start + 1, taken modulo 2^32 like the
// line, so texts beyond 4 GiB wrap instead of overflowing.
struct LinePosition {
  std::uint32_t line = 1;
  std::uint64_t line_start = 0;
};

template <char... Set>
constexpr bool in_set(char c) {
  return ((c == Set) || ...);
}

// The x86-64 baseline has no popcount instruction, and the library call the compiler would
// emit instead costs more than these few operations.
inline unsigned popcount64(std::uint64_t x) {
#if defined(__POPCNT__)
  return static_cast<unsigned>(std::popcount(x));
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
#endif
}

// Bit i is set when byte i of the 64 bytes at chunk is one of Set.
template <char... Set>
std::uint64_t chunk_mask_scalar(const char* chunk) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (in_set<Set...>(chunk[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

// The offset of the first line feed in [from, end), or end. Directive lines are short, so the
// first sixteen bytes are tried inline before the library search takes over.
inline std::uint64_t find_line_feed(const char* data, std::uint64_t from, std::uint64_t end) {
#if defined(__SSE2__)
  if (end - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const unsigned hits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    if (hits != 0) return from + static_cast<unsigned>(std::countr_zero(hits));
    from += 16;
  }
#endif
  const void* found = std::memchr(data + from, '\n', end - from);
  return found == nullptr ? end
                          : static_cast<std::uint64_t>(static_cast<const char*>(found) - data);
}

#if defined(__SSE2__)
// Lanes of v holding a letter, a digit or "_": the bytes of char_class::name. Each range test
// moves its range to the bottom of the signed bytes, where one signed compare bounds it.
inline unsigned name_lanes(__m128i v) {
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letters = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(0x80 - 'a')),
                                         _mm_set1_epi8(static_cast<char>(-128 + 26)));
  const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x80 - '0')),
                                        _mm_set1_epi8(static_cast<char>(-128 + 10)));
  const __m128i underscores = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, digits), underscores)));
}
#endif

// The offset of the first byte in [from, end) that is not a letter, a digit or "_", or end.
// Directive words and macro names run to a dozen bytes or more, which one sixteen-byte test
// covers where a loop would take a load, a table lookup and a branch per byte.
inline std::uint64_t find_name_end(const char* data, std::uint64_t from, std::uint64_t end) {
#if defined(__SSE2__)
  while (end - from >= 16) {
    const unsigned others =
        ~name_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from))) & 0xFFFFu;
    if (others != 0) return from + static_cast<unsigned>(std::countr_zero(others));
    from += 16;
  }
#endif
  while (from < end) {
    const unsigned char c = static_cast<unsigned char>(data[from]);
    const bool in_name =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!in_name) return from;
    ++from;
  }
  return end;
}

// The offset of the first a or b in [from, end), or end.
inline std::uint64_t find_either(const char* data, std::uint64_t from, std::uint64_t end, char a,
                                 char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (end - from >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (hits != 0) return from + static_cast<unsigned>(std::countr_zero(hits));
    from += 16;
  }
#endif
  while (from < end && data[from] != a && data[from] != b) ++from;
  return from;
}

// Counts each line feed in [from, end) into at, which is the same as advancing over each byte.
inline void count_line_feeds_in(const char* data, std::uint64_t from, std::uint64_t end,
                                LinePosition& at) {
  for (std::uint64_t lf = find_line_feed(data, from, end); lf != end;
       lf = find_line_feed(data, lf + 1, end)) {
    ++at.line;
    at.line_start = lf + 1;
  }
}

#if defined(__SSE2__)

template <char... Set>
inline __m128i lanes_in_set([[maybe_unused]] __m128i v) {
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(Set)))), ...);
  return hits;
}

inline unsigned lane_mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// A chunk loaded once into four registers; every mask the walk asks of it comes from them.
class Sse2Chunk {
 public:
  explicit Sse2Chunk(const char* chunk) {
    for (unsigned j = 0; j < 4; ++j) {
      lanes[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * j));
    }
  }
  template <char... Set>
  std::uint64_t mask() const {
    std::uint64_t mask = 0;
    for (unsigned j = 0; j < 4; ++j) {
      mask |= static_cast<std::uint64_t>(lane_mask(lanes_in_set<Set...>(lanes[j]))) << (16 * j);
    }
    return mask;
  }
  static unsigned popcount(std::uint64_t x) { return popcount64(x); }

 private:
  __m128i lanes[4];
};

#endif

// The chunk type of the portable build, for targets without SSE2.
class ScalarChunk {
 public:
  explicit ScalarChunk(const char* chunk) : bytes(chunk) {}
  template <char... Set>
  std::uint64_t mask() const {
    return chunk_mask_scalar<Set...>(bytes);
  }
  static unsigned popcount(std::uint64_t x) { return popcount64(x); }

 private:
  const char* bytes;
};

#if defined(__SSE2__)
using BaselineChunk = Sse2Chunk;
#else
using BaselineChunk = ScalarChunk;
#endif

// Every mask the walk takes from one chunk, all at once, so that the tests can hold each
// instruction set's version against the scalar twin.
struct ChunkMasks {
  std::uint64_t code_stops = 0;
  std::uint64_t line_feeds = 0;
  std::uint64_t string_stops = 0;
  std::uint64_t stars = 0;

  friend bool operator==(const ChunkMasks&, const ChunkMasks&) = default;
};

template <class Chunk>
ChunkMasks masks_of(const char* bytes) {
  const Chunk chunk(bytes);
  return {chunk.template mask<'/', '"', '`'>(), chunk.template mask<'\n'>(),
          chunk.template mask<'"', '\\', '\n'>(), chunk.template mask<'*'>()};
}

// True when this processor runs the AVX2 walk (always false where it is not built).
bool avx2_supported();
// The AVX2 chunk's masks; call only when avx2_supported().
ChunkMasks avx2_chunk_masks(const char* chunk);

}  // namespace hdlix::byte_scan
