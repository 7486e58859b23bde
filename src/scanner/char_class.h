#pragma once

#include <array>
#include <cstdint>

namespace hdlix {

// ASCII byte classes of the preprocessor. Bytes 0x80 to 0xFF belong to none of them, so no
// encoding is ever decoded. One table of bit flags serves every class.
namespace char_class {

inline constexpr std::uint16_t whitespace = 1u << 0;
inline constexpr std::uint16_t blank = 1u << 1;
inline constexpr std::uint16_t letter = 1u << 2;
inline constexpr std::uint16_t digit = 1u << 3;
inline constexpr std::uint16_t hex_digit = 1u << 4;
inline constexpr std::uint16_t identifier_start = 1u << 5;
inline constexpr std::uint16_t identifier_continuation = 1u << 6;
// Letters, digits and "_": the bytes of a directive name and of what read_identifier returns.
inline constexpr std::uint16_t name = 1u << 7;
// A byte that a number takes on its own (besides the letter right after an apostrophe).
inline constexpr std::uint16_t number_body = 1u << 8;
// The base and sign letters that an apostrophe in a number carries along.
inline constexpr std::uint16_t base_letter = 1u << 9;

struct Table {
  std::array<std::uint16_t, 256> flags{};

  constexpr Table() {
    auto add = [this](unsigned char b, std::uint16_t f) { flags[b] |= f; };
    for (unsigned char b : {' ', '\t', '\r', '\n'}) add(b, whitespace);
    add(' ', blank);
    add('\t', blank);
    for (int b = 'a'; b <= 'z'; ++b) {
      add(static_cast<unsigned char>(b), letter);
      add(static_cast<unsigned char>(b - 'a' + 'A'), letter);
    }
    for (int b = '0'; b <= '9'; ++b) add(static_cast<unsigned char>(b), digit | hex_digit);
    for (int b = 'a'; b <= 'f'; ++b) {
      add(static_cast<unsigned char>(b), hex_digit);
      add(static_cast<unsigned char>(b - 'a' + 'A'), hex_digit);
    }
    for (int b = 0; b < 256; ++b) {
      const std::uint16_t f = flags[b];
      if (f & letter) flags[b] |= identifier_start | identifier_continuation | name;
      if (f & digit) flags[b] |= identifier_continuation | name;
      if (f & (digit | hex_digit)) flags[b] |= number_body;
    }
    add('_', identifier_start | identifier_continuation | name | number_body);
    add('$', identifier_start | identifier_continuation);
    add('\'', number_body);
    for (unsigned char b : {'?', 'x', 'X', 'z', 'Z'}) add(b, number_body);
    for (unsigned char b : {'B', 'D', 'H', 'O', 'S', 'b', 'd', 'h', 'o', 's'}) add(b, base_letter);
  }
};

inline constexpr Table table;

constexpr bool is(char c, std::uint16_t cls) {
  return (table.flags[static_cast<unsigned char>(c)] & cls) != 0;
}

}  // namespace char_class
}  // namespace hdlix
