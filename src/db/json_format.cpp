#include "db/json_format.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hdlix::json {
namespace {

// For each byte, the escape that replaces it, or an empty entry when the byte passes as is.
struct EscapeTable {
  std::array<std::array<char, 7>, 256> text{};
  std::array<std::uint8_t, 256> length{};

  constexpr EscapeTable() {
    constexpr char hex[] = "0123456789abcdef";
    for (int b = 0; b < 0x20; ++b) {
      text[b] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF], 0};
      length[b] = 6;
    }
    auto two = [this](int b, char c) {
      text[b] = {'\\', c, 0, 0, 0, 0, 0};
      length[b] = 2;
    };
    two('"', '"');
    two('\\', '\\');
    two(0x08, 'b');
    two(0x09, 't');
    two(0x0A, 'n');
    two(0x0C, 'f');
    two(0x0D, 'r');
  }
};

constexpr EscapeTable escape_table;

// Whether any of the eight bytes of word is below 0x20, a double quote or a backslash: the
// bytes the table escapes. The bit tricks are exact for the word as a whole (not for each
// byte), which is all the caller asks; the table then finds the byte.
constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

bool needs_escape(std::uint64_t word) {
  const std::uint64_t quote = word ^ (ones * '"');
  const std::uint64_t backslash = word ^ (ones * '\\');
  const std::uint64_t below_space = (word - ones * 0x20) & ~word;
  const std::uint64_t is_quote = (quote - ones) & ~quote;
  const std::uint64_t is_backslash = (backslash - ones) & ~backslash;
  return ((below_space | is_quote | is_backslash) & highs) != 0;
}

std::size_t find_escaped_by_table(std::string_view bytes, std::size_t from) {
  while (from < bytes.size() && escape_table.length[static_cast<unsigned char>(bytes[from])] == 0) {
    ++from;
  }
  return from;
}

// Wide enough for a 53-bit mantissa times 5^6; GCC and clang both have it on x86-64.
__extension__ using Uint128 = unsigned __int128;

}  // namespace

// Paths seldom hold an escaped byte, so they are searched sixteen bytes at a time (SSE2 is
// part of every x86-64); a last part shorter than that is searched in the last sixteen bytes,
// minus those before from.
std::size_t find_escaped(std::string_view bytes, std::size_t from) {
#if defined(__SSE2__)
  if (bytes.size() >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const auto mask_at = [&](std::size_t at) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
      const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, last_control), last_control);
      return _mm_movemask_epi8(_mm_or_si128(
          control, _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash))));
    };
    while (bytes.size() - from >= 16) {
      const int mask = mask_at(from);
      if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
      from += 16;
    }
    if (from == bytes.size()) return from;
    // The bytes before from in this last window were searched already; an escaped one among
    // them was dealt with.
    const std::size_t at = bytes.size() - 16;
    const int mask = mask_at(at) & ~((1 << (from - at)) - 1);
    return mask == 0 ? bytes.size() : at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (bytes.size() - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + from, 8);
    if (needs_escape(word)) break;
    from += 8;
  }
  return find_escaped_by_table(bytes, from);
}

void append_escaped(std::string& out, std::string_view bytes) {
  std::size_t run_start = 0;
  for (std::size_t i = find_escaped(bytes, 0); i < bytes.size(); i = find_escaped(bytes, i + 1)) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.append(bytes.data() + run_start, i - run_start);
    out.append(escape_table.text[b].data(), escape_table.length[b]);
    run_start = i + 1;
  }
  out.append(bytes.data() + run_start, bytes.size() - run_start);
}

void append_quoted(std::string& out, std::string_view bytes) {
  out.push_back('"');
  append_escaped(out, bytes);
  out.push_back('"');
}

// value is m * 2^e exactly, so value * 10^6 is m * 5^6 * 2^(e+6), an integer of at most 67
// bits shifted right. Rounding that shift to nearest, ties to even, is what the standard fixed
// formatting does with the exact value, without its general machinery.
std::optional<std::uint64_t> rounded_micros(double value) {
  if (!(value >= 0.0 && value < 1e13) || std::signbit(value)) return std::nullopt;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased_exponent = static_cast<int>(bits >> 52);
  std::uint64_t micros = 0;
  if (biased_exponent != 0) {
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // value < 2^44, so the shift is at least 3.
    const int shift = 1075 - timestamp_decimals - biased_exponent;
    if (shift < 68) {
      const Uint128 exact = static_cast<Uint128>(mantissa) * 15625;
      const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
      const Uint128 rest = exact & ((half << 1) - 1);
      micros = static_cast<std::uint64_t>(exact >> shift);
      if (rest > half || (rest == half && (micros & 1) != 0)) ++micros;
    }
    // A larger shift leaves less than half a microsecond: 0, like a subnormal value.
  }
  return micros;
}

// A time that is not a finite number (a NaN or an infinity set on a record by hand; no stat
// or load yields one) is written as 0: text such as "nan" would stop the reader in the
// middle of the record, and 0 is what the reader makes of any number it cannot hold.
void append_timestamp(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  // Fixed notation of the largest double has 309 integer digits, a sign, a point and six
  // decimals, so every finite value fits.
  std::array<char, 330> buffer;
  char* end = nullptr;
  if (const std::optional<std::uint64_t> micros = rounded_micros(value)) {
    std::uint64_t fraction = *micros % 1000000;
    end = std::to_chars(buffer.data(), buffer.data() + 20, *micros / 1000000).ptr;
    *end++ = '.';
    for (int i = timestamp_decimals - 1; i >= 0; --i) {
      end[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    end += timestamp_decimals;
  } else {
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, timestamp_decimals);
    assert(result.ec == std::errc{});
    end = result.ptr;
  }
  out.append(buffer.data(), end);
}

}  // namespace hdlix::json
