#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hdlix::flow {

// A 64-bit digest against a cut or a damaged byte, not against a forger: FNV-1a's
// multiplier over whole words, with a final shift so that the last word mixes in too.
inline std::uint64_t digest_of(std::string_view bytes) {
  constexpr std::uint64_t prime = 0x100000001b3ull;
  std::uint64_t hash = 0xcbf29ce484222325ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * prime;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * prime;
  }
  hash ^= hash >> 32;
  return hash * prime;
}

constexpr std::size_t digest_digits = 16;

// The digest as the state writes it: digest_digits lowercase hex digits.
inline std::string hex_of(std::uint64_t value) {
  constexpr char digits[] = "0123456789abcdef";
  std::string out(digest_digits, '0');
  for (std::size_t i = digest_digits; i-- > 0; value >>= 4) out[i] = digits[value & 0xF];
  return out;
}

}  // namespace hdlix::flow
