#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hdlix::flow {

// A 64-bit digest against a cut or a damaged byte, not against a forger: FNV-1a's
// multiplier over whole words, with a shift after each so that high bits fold down. Four
// independent lanes over each 32 bytes keep the multiplier busy instead of waiting on one
// chain, as a document of megabytes is digested on every call; the lanes, the words left over
// and the length are folded together at the end.
inline std::uint64_t digest_of(std::string_view bytes) {
  constexpr std::uint64_t prime = 0x100000001b3ull;
  constexpr std::size_t lanes = 4;
  constexpr std::size_t word = 8;
  const auto step = [](std::uint64_t hash, std::uint64_t value) {
    hash = (hash ^ value) * prime;
    return hash ^ (hash >> 29);
  };
  std::uint64_t lane[lanes] = {0xcbf29ce484222325ull, 0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full,
                               0x165667b19e3779f9ull};
  std::size_t i = 0;
  for (; i + lanes * word <= bytes.size(); i += lanes * word) {
    for (std::size_t k = 0; k < lanes; ++k) {
      std::uint64_t value;
      std::memcpy(&value, bytes.data() + i + k * word, word);
      lane[k] = step(lane[k], value);
    }
  }
  std::uint64_t hash = step(lane[0], bytes.size());
  for (std::size_t k = 1; k < lanes; ++k) hash = step(hash, lane[k]);
  for (; i + word <= bytes.size(); i += word) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + i, word);
    hash = step(hash, value);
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
