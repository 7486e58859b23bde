#include "flow/unit_words.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "scanner/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HDLIX_UNIT_WORDS_AVX2 1
#include <immintrin.h>
#endif

namespace hdlix::flow::unit_words {
namespace {

constexpr bool is_blank_byte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// The letters that name a number's base after its apostrophe.
constexpr bool is_base_letter(unsigned char c) {
  switch (c | 0x20) {
    case 'b':
    case 'o':
    case 'd':
    case 'h':
      return true;
    default:
      return false;
  }
}

constexpr bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

#if !defined(__SSE2__)
// The bytes that open something longer than one byte of punctuation, or a word of a kind
// the patterns look at.
constexpr std::array<bool, 256> special_bytes = [] {
  std::array<bool, 256> special{};
  for (const unsigned char c : std::string_view("/\"\\`':#.")) special[c] = true;
  return special;
}();
#endif

// Which of 64 bytes are white space and which continue a name, as bit masks.
struct Masks {
  std::uint64_t blanks = 0;
  std::uint64_t names = 0;
  // The punctuation that opens a comment, a string, an escaped name, a macro use or a based
  // number, or makes a word the patterns look at.
  std::uint64_t specials = 0;
  // Bytes that start a name rather than a number or a $name, lower-case letters, and colons:
  // for the cut that passes over what no pattern reads.
  std::uint64_t heads = 0;
  std::uint64_t lower = 0;
  std::uint64_t colons = 0;
};

[[gnu::always_inline]] inline Masks masks_of(const char* bytes) {
  Masks masks;
#if defined(__SSE2__)
  for (unsigned j = 0; j < 4; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * j));
    // Letters folded to lower case, then each range by two signed compares; bytes from 0x80
    // are negative and fall outside every range.
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i other =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8('$')));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), other);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                       _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                     _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1))));
    __m128i special = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
    for (const char c : {'"', '\\', '`', '\'', ':', '#', '.'}) {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    const __m128i small = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    const __m128i head = _mm_or_si128(letter, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
    const unsigned shift = 16 * j;
    masks.heads |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(head)))
                   << shift;
    masks.lower |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(small)))
                   << shift;
    masks.colons |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(colon)))
                    << shift;
    masks.specials |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(special)))
                      << shift;
    masks.names |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(name)))
                   << shift;
    masks.blanks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(blank)))
                    << shift;
  }
#else
  for (unsigned i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (is_blank_byte(c)) masks.blanks |= std::uint64_t{1} << i;
    if (is_name_byte(c)) masks.names |= std::uint64_t{1} << i;
    if (special_bytes[c]) masks.specials |= std::uint64_t{1} << i;
    if (is_name_start(c)) masks.heads |= std::uint64_t{1} << i;
    if (c >= 'a' && c <= 'z') masks.lower |= std::uint64_t{1} << i;
    if (c == ':') masks.colons |= std::uint64_t{1} << i;
  }
#endif
  return masks;
}

#if defined(HDLIX_UNIT_WORDS_AVX2)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The same masks 32 bytes at a time. The special bytes differ in their low four bits, so one
// table lookup by that nibble names the only special byte a lane could be, and one comparison
// tells it; a byte from 0x80 looks up zero, which it is not.
[[gnu::always_inline]] inline Masks masks_of_avx2(const char* bytes) {
  Masks masks;
  const __m256i specials_by_nibble =
      _mm256_setr_epi8('`', 0, '"', '#', 0, 0, 0, '\'', 0, 0, ':', 0, '\\', 0, '.', '/', '`', 0,
                       '"', '#', 0, 0, 0, '\'', 0, 0, ':', 0, '\\', 0, '.', '/');
  for (unsigned j = 0; j < 2; ++j) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * j));
    const __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), lower));
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
    const __m256i other = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8('$')));
    const __m256i name = _mm256_or_si256(_mm256_or_si256(letter, digit), other);
    const __m256i blank =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                        _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('\t' - 1)),
                                         _mm256_cmpgt_epi8(_mm256_set1_epi8('\r' + 1), v)));
    const __m256i nibbles = _mm256_and_si256(v, _mm256_set1_epi8(0x0f));
    const __m256i special = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(specials_by_nibble, nibbles), v);
    const __m256i small = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('a' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), v));
    const __m256i head = _mm256_or_si256(letter, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')));
    const __m256i colon = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(':'));
    const unsigned shift = 32 * j;
    masks.heads |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(head))) << shift;
    masks.lower |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(small)))
        << shift;
    masks.colons |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(colon)))
        << shift;
    masks.names |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(name))) << shift;
    masks.blanks |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(blank)))
        << shift;
    masks.specials |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(special)))
        << shift;
  }
  return masks;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

std::atomic<bool> use_avx2{byte_scan::avx2_supported()};

namespace baseline {
[[gnu::always_inline]] inline Masks chunk_masks(const char* bytes) { return masks_of(bytes); }
#include "flow/unit_words_walk.h"
}  // namespace baseline

#if defined(HDLIX_UNIT_WORDS_AVX2)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace wide {
[[gnu::always_inline]] inline Masks chunk_masks(const char* bytes) { return masks_of_avx2(bytes); }
#include "flow/unit_words_walk.h"
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

template <bool linked>
void cut(std::string_view text, std::size_t begin, std::size_t end, std::vector<Word>& out) {
#if defined(HDLIX_UNIT_WORDS_AVX2)
  if (use_avx2.load(std::memory_order_relaxed)) {
    wide::cut<linked>(text, begin, end, out);
    return;
  }
#endif
  baseline::cut<linked>(text, begin, end, out);
}

}  // namespace

void cut_words(std::string_view text, std::size_t begin, std::size_t end, std::vector<Word>& out) {
  cut<false>(text, begin, end, out);
}

void cut_linked_words(std::string_view text, std::size_t begin, std::size_t end,
                      std::vector<Word>& out) {
  cut<true>(text, begin, end, out);
}

bool use_wide_masks(bool on) {
  use_avx2.store(on && byte_scan::avx2_supported(), std::memory_order_relaxed);
  return use_avx2.load(std::memory_order_relaxed);
}

}  // namespace hdlix::flow::unit_words
