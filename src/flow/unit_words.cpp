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

Masks masks_of(const char* bytes) {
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
Masks masks_of_avx2(const char* bytes) {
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

Masks chunk_masks(const char* bytes) {
#if defined(HDLIX_UNIT_WORDS_AVX2)
  if (use_avx2.load(std::memory_order_relaxed)) return masks_of_avx2(bytes);
#endif
  return masks_of(bytes);
}

// The masks of the 64 bytes from base on. Bytes past the end of the text read as neither
// blank nor name byte, so every run stops there, and nothing is read past the end.
Masks masks_from(const char* data, std::size_t size, std::size_t base) {
  if (size - base >= 64) return chunk_masks(data + base);
  if (size >= 64) {
    const unsigned shift = static_cast<unsigned>(64 - (size - base));
    Masks masks = chunk_masks(data + size - 64);
    masks.blanks >>= shift;
    masks.names >>= shift;
    masks.specials >>= shift;
    masks.heads >>= shift;
    masks.lower >>= shift;
    masks.colons >>= shift;
    return masks;
  }
  char tail[64] = {};
  std::memcpy(tail, data + base, size - base);
  return chunk_masks(tail);
}

// Bits at and above position k; none when k is 64 or more.
std::uint64_t from_bit(std::size_t k) { return k < 64 ? ~std::uint64_t{0} << k : 0; }

// Appends word unless it is punctuation after punctuation: no pattern looks at more than one
// separator, so a run of them is kept as one, which spares most of the list's entries.
void push_word(std::vector<Word>& out, Kind kind, std::string_view text) {
  if (kind == Kind::Other && !out.empty() && out.back().kind == Kind::Other) return;
  out.push_back({kind, text});
}

// Cuts the word or the comment or string that starts with the special byte at p; returns where
// the cut goes on.
[[gnu::always_inline]] inline std::size_t cut_special(std::string_view text, std::size_t p,
                                                      std::size_t end, std::vector<Word>& out) {
  const char* data = text.data();
  const char c = data[p];
  const std::size_t start = p;
  if (c == '/' && p + 1 < end && data[p + 1] == '/') {
    const void* line_feed = std::memchr(data + p, '\n', end - p);
    return line_feed == nullptr
               ? end
               : static_cast<std::size_t>(static_cast<const char*>(line_feed) - data);
  }
  if (c == '/' && p + 1 < end && data[p + 1] == '*') {
    p += 2;
    for (;;) {
      const void* star = std::memchr(data + p, '*', end - p);
      if (star == nullptr) return end;
      p = static_cast<std::size_t>(static_cast<const char*>(star) - data) + 1;
      if (p < end && data[p] == '/') return p + 1;
    }
  }
  if (c == '"') {
    ++p;
    while (p < end && data[p] != '"' && data[p] != '\n') p += data[p] == '\\' ? 2 : 1;
    return std::min(end, p + 1);
  }
  if (c == '\\') {
    // An escaped name runs to white space; a backslash before a line feed continues a
    // macro body.
    ++p;
    while (p < end && !is_blank_byte(static_cast<unsigned char>(data[p]))) ++p;
    if (p > start + 1) push_word(out, Kind::Identifier, text.substr(start + 1, p - start - 1));
    return p;
  }
  if (c == '`') {
    ++p;
    while (p < end && is_name_byte(static_cast<unsigned char>(data[p]))) ++p;
    push_word(out, Kind::Macro, text.substr(start, p - start));
    return p;
  }
  if (c == '\'') {
    // A based number's digits ('hFF, 'sb1) would otherwise read as a name.
    ++p;
    if (p < end && (data[p] == 's' || data[p] == 'S')) ++p;
    if (p < end && is_base_letter(static_cast<unsigned char>(data[p]))) {
      ++p;
      while (p < end && is_blank_byte(static_cast<unsigned char>(data[p]))) ++p;
      while (p < end && (is_name_byte(static_cast<unsigned char>(data[p])) || data[p] == '?')) {
        ++p;
      }
    }
    push_word(out, Kind::Other, text.substr(start, p - start));
    return p;
  }
  ++p;
  Kind kind = Kind::Other;
  if (c == ':') {
    if (p < end && data[p] == ':') {
      ++p;
      kind = Kind::Scope;
    } else {
      kind = Kind::Colon;
    }
  } else if (c == '#') {
    if (p < end && data[p] == '#') {
      ++p;
    } else {
      kind = Kind::Hash;
    }
  } else if (c == '.') {
    kind = Kind::Dot;
  }
  push_word(out, kind, text.substr(start, p - start));
  return p;
}

// Bit i of x moved to bit 63 - i: a run that the carry of an addition fills upwards then fills
// downwards, from a byte towards the bytes in front of it.
std::uint64_t reversed(std::uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((x & 0x0F0F0F0F0F0F0F0Fu) << 4);
  x = ((x >> 2) & 0x3333333333333333u) | ((x & 0x3333333333333333u) << 2);
  return ((x >> 1) & 0x5555555555555555u) | ((x & 0x5555555555555555u) << 1);
}

// The name starts of a chunk that no pattern can use, as the masks tell: the byte in front of
// the name (white space between) is no name byte, and the byte behind it is plain, punctuation
// that only ever makes a word no pattern reads. Such a name stands between two words that no
// pattern reads, so it reads as one of them. A name whose neighbour lies outside the chunk or
// the range is kept, and so is one behind a comment, a string or another word read byte by
// byte, which the walk marks as it passes.
std::uint64_t lone_names(std::uint64_t names, std::uint64_t blanks, std::uint64_t plain,
                         std::uint64_t valid) {
  const std::uint64_t starts = names & ~(names << 1);
  const std::uint64_t ends = names & ~(names >> 1);
  // Forwards from behind each name end, and from the chunk's start, across white space: the
  // first byte reached is a name start with a name, or nothing, in front.
  const std::uint64_t after_name = (((ends << 1) | 1) + blanks) & ~blanks;
  // Backwards from each plain byte across white space to a name end, then across the name to
  // its start, in reversed bit order where the carry runs the right way.
  const std::uint64_t reversed_blanks = reversed(blanks);
  const std::uint64_t reversed_names = reversed(names);
  const std::uint64_t landed =
      ((reversed(plain) << 1) + reversed_blanks) & ~reversed_blanks & reversed_names;
  const std::uint64_t before_plain = reversed(reversed_names & ~(landed + reversed_names));
  return starts & before_plain & ~after_name & valid;
}

// The colons of a chunk that read as plain punctuation: a lone colon (no "::") only keeps a
// block's label from reading as a name after "begin :", "fork :" or "end... :", all of which
// end in a lower-case letter. One with anything else in front (white space between), or
// nothing in the chunk, cannot do that. A colon behind a comment or the like the walk marks.
std::uint64_t plain_colons(const Masks& masks, std::uint64_t valid) {
  const std::uint64_t colons = masks.colons;
  const std::uint64_t single = colons & ~(colons << 1) & ~(colons >> 1) & ~(std::uint64_t{1} << 63);
  const std::uint64_t after_lower = (((masks.lower << 1) | 1) + masks.blanks) & ~masks.blanks;
  return single & ~after_lower & valid;
}

// The text goes by in 64-byte chunks turned into masks of blanks and name bytes; the cut hops
// from word start to word start along them, and only comments, strings and the special
// punctuation are read byte by byte. With linked set, the lone names are passed over as
// punctuation.
template <bool linked>
void cut(std::string_view text, std::size_t begin, std::size_t end, std::vector<Word>& out) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t p = begin;
  while (p < end) {
    const std::size_t base = p;
    const Masks masks = masks_from(data, size, base);
    const std::uint64_t names = masks.names;
    // The chunk starts where a word may start, so a name byte at bit 0 starts one.
    const std::uint64_t name_starts = names & ~(names << 1);
    const std::uint64_t valid = ~from_bit(end - base);
    const std::uint64_t words = ~masks.blanks & valid;
    std::uint64_t plain = words & ~names & ~masks.specials;
    std::uint64_t events = (name_starts | masks.specials) & valid;
    if constexpr (linked) {
      // Numbers and $names are punctuation to the patterns, and so are the plain colons; the
      // names between such words are too.
      const std::uint64_t colons = plain_colons(masks, valid);
      plain |= colons;
      std::uint64_t numbers = name_starts & ~masks.heads & valid;
      // One that runs on past the chunk is cut as a word, so that the walk goes on behind it.
      if ((names >> 63) != 0)
        numbers &= ~(std::uint64_t{1} << (63 - std::countl_zero(name_starts)));
      const std::uint64_t others = numbers | lone_names(names, masks.blanks, plain, valid);
      plain |= others;
      events &= ~(others | colons);
    }
    // Plain punctuation is no event: of a run of it, with only blanks between, the list keeps
    // just the first byte, and only when the word before is no punctuation. So only the first
    // byte that is no blank behind each word, and at the chunk's start, is looked at. A lone
    // name that the walk came to read after all is no punctuation.
    const auto punctuation_at = [&](std::size_t k) {
      const std::uint64_t rest = words & from_bit(k);
      if (rest == 0) return;
      const unsigned j = static_cast<unsigned>(std::countr_zero(rest));
      if ((((plain & ~events) >> j) & 1) != 0 && (out.empty() || out.back().kind != Kind::Other)) {
        out.push_back({Kind::Other, text.substr(base + j, 1)});
      }
    };
    punctuation_at(0);
    p = std::min(end, base + 64);
    while (events != 0) {
      const unsigned i = static_cast<unsigned>(std::countr_zero(events));
      const std::size_t at = base + i;
      const auto byte = static_cast<unsigned char>(data[at]);
      std::size_t next;
      bool read_through = false;
      if (((names >> i) & 1) != 0) {
        const std::uint64_t after = ~names & from_bit(i + 1);
        // Bounded by the text, not the span: a span ends before a directive's backtick, after
        // a line feed or at the end of the text, never inside a name.
        std::size_t stop;
        if (after != 0) {
          stop = base + static_cast<std::size_t>(std::countr_zero(after));
        } else {
          stop = base + 64;
          while (stop < size && is_name_byte(static_cast<unsigned char>(data[stop]))) ++stop;
        }
        if (is_name_start(byte)) {
          out.push_back({Kind::Name, text.substr(at, stop - at)});
          next = stop;
        } else {
          // A number or a $name.
          next = std::min(stop, end);
          push_word(out, Kind::Other, text.substr(at, next - at));
        }
      } else {
        next = cut_special(text, at, end, out);
        // What such a cut passed over (a comment, a string, an escaped name, a based number)
        // is no word the masks know of, so the name or colon behind it is read whatever the
        // masks say.
        read_through = byte != ':' && byte != '#' && byte != '.';
      }
      if (next - base >= 64 || next >= end) {
        p = next;
        break;
      }
      events &= from_bit(next - base);
      if (linked && read_through) {
        const std::uint64_t rest = words & from_bit(next - base);
        if (rest != 0 && (((names | masks.colons) >> std::countr_zero(rest)) & 1) != 0) {
          events |= rest & (~rest + 1);
        }
      }
      // A special cut may stop inside a run of name bytes ('s before a name): the rest of
      // the run is a word of its own.
      if (((names >> (next - base)) & 1) != 0) events |= std::uint64_t{1} << (next - base);
      punctuation_at(next - base);
    }
  }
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
