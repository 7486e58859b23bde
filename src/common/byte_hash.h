#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hdlix {

// A multiply-xorshift hash over eight bytes at a time, for the open-addressing tables of
// macro names and record paths: both need every byte mixed into the low bits cheaply, and
// paths differ mostly in their last bytes. The last word overlaps the one before it instead
// of being gathered byte by byte, since names and paths are mostly a few words long.
inline std::uint64_t hash_bytes(std::string_view bytes) {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
  const auto load_word = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t h = (n + 1) * multiplier;
  if (n >= sizeof(std::uint64_t)) {
    for (std::size_t i = 0; i + sizeof(std::uint64_t) < n; i += sizeof(std::uint64_t)) {
      h = (h ^ load_word(p + i)) * multiplier;
      h ^= h >> 29;
    }
    h = (h ^ load_word(p + n - sizeof(std::uint64_t))) * multiplier;
  } else {
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
      last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    h = (h ^ last) * multiplier;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 32);
}

// Byte equality of two strings of the same length n, a word at a time, the last word
// overlapping the one before it: the tables' keys are mostly a few words long.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  std::uint64_t x;
  std::uint64_t y;
  if (n < sizeof x) return std::memcmp(a, b, n) == 0;
  for (std::size_t i = 0; i + sizeof x < n; i += sizeof x) {
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return false;
  }
  std::memcpy(&x, a + n - sizeof x, sizeof x);
  std::memcpy(&y, b + n - sizeof y, sizeof y);
  return x == y;
}

}  // namespace hdlix
