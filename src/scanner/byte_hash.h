#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace hdlix {

// A multiply-xorshift hash over eight bytes at a time, for the open-addressing tables of
// macro names and record paths: both need every byte mixed into the low bits cheaply, and
// paths differ mostly in their last bytes, which the final word mixes in like the others.
inline std::uint64_t hash_bytes(std::string_view bytes) {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t h = bytes.size() * multiplier;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * multiplier;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  h = (h ^ last) * multiplier;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 32);
}

}  // namespace hdlix
