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

#include "flow/unit_keywords.h"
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

// By table: the walk runs a name on byte by byte where it crosses a chunk's end, about every
// other chunk, and five compares a byte cost more there than the chunk's whole mask.
constexpr std::array<bool, 256> name_bytes = [] {
  std::array<bool, 256> name{};
  for (unsigned c = 0; c < 256; ++c) {
    name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '$';
  }
  return name;
}();

constexpr bool is_name_byte(unsigned char c) { return name_bytes[c]; }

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

#if !defined(__SSE2__)
constexpr std::array<bool, 256> label_end_bytes = [] {
  std::array<bool, 256> label_end{};
  for (const unsigned char c : std::string_view("degkmnprsy")) label_end[c] = true;
  return label_end;
}();

constexpr bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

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
  // Bytes that start a name rather than a number or a $name, the last letters of "begin",
  // "fork" and every "end..." keyword, and colons: for the cut that passes over what no pattern
  // reads.
  std::uint64_t heads = 0;
  std::uint64_t label_ends = 0;
  std::uint64_t colons = 0;
  // Dots, apostrophes and question marks: a dot before a lone name, and an apostrophe whose
  // number or punctuation the masks see whole, read as plain punctuation.
  std::uint64_t dots = 0;
  std::uint64_t quotes = 0;
  std::uint64_t questions = 0;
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
    __m128i label_end = _mm_cmpeq_epi8(v, _mm_set1_epi8('d'));
    for (const char c : {'e', 'g', 'k', 'm', 'n', 'p', 'r', 's', 'y'}) {
      label_end = _mm_or_si128(label_end, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    const __m128i head = _mm_or_si128(letter, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    const __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
    const __m128i dot = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('\''));
    const __m128i question = _mm_cmpeq_epi8(v, _mm_set1_epi8('?'));
    const unsigned shift = 16 * j;
    masks.dots |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(dot)))
                  << shift;
    masks.quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(quote)))
                    << shift;
    masks.questions |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(question))) << shift;
    masks.heads |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(head)))
                   << shift;
    masks.label_ends |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(label_end))) << shift;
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
    if (label_end_bytes[c]) masks.label_ends |= std::uint64_t{1} << i;
    if (c == ':') masks.colons |= std::uint64_t{1} << i;
    if (c == '.') masks.dots |= std::uint64_t{1} << i;
    if (c == '\'') masks.quotes |= std::uint64_t{1} << i;
    if (c == '?') masks.questions |= std::uint64_t{1} << i;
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
  // The last letters of the keywords a block's label may follow differ in their low four bits
  // too.
  const __m256i label_ends_by_nibble =
      _mm256_setr_epi8('p', 0, 'r', 's', 'd', 'e', 0, 'g', 0, 'y', 0, 'k', 0, 'm', 'n', 0, 'p', 0,
                       'r', 's', 'd', 'e', 0, 'g', 0, 'y', 0, 'k', 0, 'm', 'n', 0);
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
    const __m256i label_end =
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(label_ends_by_nibble, nibbles), v);
    const __m256i head = _mm256_or_si256(letter, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')));
    const __m256i colon = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(':'));
    const __m256i dot = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'));
    const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\''));
    const __m256i question = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('?'));
    const unsigned shift = 32 * j;
    masks.dots |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(dot)))
                  << shift;
    masks.quotes |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(quote)))
        << shift;
    masks.questions |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(question)))
        << shift;
    masks.heads |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(head))) << shift;
    masks.label_ends |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(label_end)))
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

// Bit i of x moved to bit 63 - i: a run that the carry of an addition fills upwards then fills
// downwards, from a byte towards the bytes in front of it.
std::uint64_t reversed_bits(std::uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((x & 0x0F0F0F0F0F0F0F0Fu) << 4);
  x = ((x >> 2) & 0x3333333333333333u) | ((x & 0x3333333333333333u) << 2);
  return ((x >> 1) & 0x5555555555555555u) | ((x & 0x5555555555555555u) << 1);
}

// Three masks reversed at once.
struct Reversed {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
};

#if defined(HDLIX_UNIT_WORDS_AVX2)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Each byte's bits reversed by two nibble lookups, then each 64-bit lane's bytes; the lookups
// of three masks in one register cost about what one scalar reversal does.
[[gnu::always_inline]] inline __m256i reversed_lanes(__m256i v) {
  const __m256i nibble_back =
      _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2, 10, 6,
                       14, 1, 9, 5, 13, 3, 11, 7, 15);
  const __m256i bytes_back = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i low = _mm256_and_si256(v, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  // A reversed nibble is below 16, so its shift stays inside its byte.
  const __m256i bits = _mm256_or_si256(_mm256_slli_epi16(_mm256_shuffle_epi8(nibble_back, low), 4),
                                       _mm256_shuffle_epi8(nibble_back, high));
  return _mm256_shuffle_epi8(bits, bytes_back);
}

[[gnu::always_inline]] inline Reversed reversed_three_avx2(std::uint64_t a, std::uint64_t b,
                                                           std::uint64_t c) {
  const __m256i v = reversed_lanes(_mm256_set_epi64x(
      0, static_cast<long long>(c), static_cast<long long>(b), static_cast<long long>(a)));
  return {static_cast<std::uint64_t>(_mm256_extract_epi64(v, 0)),
          static_cast<std::uint64_t>(_mm256_extract_epi64(v, 1)),
          static_cast<std::uint64_t>(_mm256_extract_epi64(v, 2))};
}

[[gnu::always_inline]] inline std::uint64_t reversed_avx2(std::uint64_t x) {
  const __m128i v = _mm256_castsi256_si128(
      reversed_lanes(_mm256_castsi128_si256(_mm_cvtsi64_si128(static_cast<long long>(x)))));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

std::atomic<bool> use_avx2{byte_scan::avx2_supported()};

// The store made larger by at least least elements; out of line, so that the walk's copy of a
// Sink, whose address never escapes, keeps its count and end in registers.
[[gnu::noinline]] Word* grown(std::vector<Word>& store, std::size_t least) {
  store.resize(std::max(least, 2 * store.size()));
  return store.data();
}

// Where the walk writes its words: the elements of a vector from a count on, which the caller
// may keep from file to file, so that each word is one plain store rather than a push_back that
// checks and moves the vector's end through memory. The room for a chunk is made once per chunk.
class Sink {
 public:
  Sink(std::vector<Word>& kept, std::size_t from)
      : store(&kept), words(kept.data()), count(from), room(kept.size()) {}
  std::size_t used() const { return count; }
  // A chunk writes at most one word for each of its bytes and one punctuation behind each, and
  // one at its start.
  void reserve_chunk() {
    constexpr std::size_t most = 2 * 64 + 2;
    if (room - count < most) {
      words = grown(*store, count + most);
      room = store->size();
    }
  }
  void push(Kind kind, std::string_view text) { words[count++] = {kind, text}; }
  bool last_is_other() const { return last_is(Kind::Other); }
  bool last_is(Kind kind) const { return count != 0 && words[count - 1].kind == kind; }

 private:
  std::vector<Word>* store;
  Word* words;
  std::size_t count;
  std::size_t room;
};

namespace baseline {
[[gnu::always_inline]] inline Masks chunk_masks(const char* bytes) { return masks_of(bytes); }
inline std::uint64_t reversed(std::uint64_t x) { return reversed_bits(x); }
inline Reversed reversed_three(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return {reversed_bits(a), reversed_bits(b), reversed_bits(c)};
}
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
[[gnu::always_inline]] inline std::uint64_t reversed(std::uint64_t x) { return reversed_avx2(x); }
[[gnu::always_inline]] inline Reversed reversed_three(std::uint64_t a, std::uint64_t b,
                                                      std::uint64_t c) {
  return reversed_three_avx2(a, b, c);
}
#include "flow/unit_words_walk.h"
}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

template <bool linked>
void cut(std::string_view text, std::size_t begin, std::size_t end, Sink& out) {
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
  Sink sink(out, out.size());
  cut<false>(text, begin, end, sink);
  out.resize(sink.used());
}

void cut_linked_words(std::string_view text, std::size_t begin, std::size_t end,
                      std::vector<Word>& out) {
  Sink sink(out, out.size());
  cut<true>(text, begin, end, sink);
  out.resize(sink.used());
}

std::size_t cut_linked_words_into(std::string_view text, std::size_t begin, std::size_t end,
                                  std::vector<Word>& store, std::size_t used) {
  Sink sink(store, used);
  cut<true>(text, begin, end, sink);
  return sink.used();
}

bool use_wide_masks(bool on) {
  use_avx2.store(on && byte_scan::avx2_supported(), std::memory_order_relaxed);
  return use_avx2.load(std::memory_order_relaxed);
}

}  // namespace hdlix::flow::unit_words
