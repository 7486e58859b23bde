#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hdlix::flow {

// A 64-bit digest against a cut or a damaged byte, not against a forger. Each step xors a
// whole word into its lane, turns the lane so that high bits come down, and multiplies by
// FNV-1a's odd multiplier: three bijections, so a changed word always leaves its lane
// changed, and every later step keeps it so. Eight independent lanes over each 64 bytes keep
// the multiplier busy instead of waiting on one chain, as a document of megabytes is digested
// on every call; the lanes, the words left over and the length are folded in with the same
// step at the end, which is one-to-one in each of them too.
inline std::uint64_t digest_of(std::string_view bytes) {
  constexpr std::uint64_t prime = 0x100000001b3ull;
  constexpr std::size_t lanes = 8;
  constexpr std::size_t word = 8;
  constexpr int turn = 29;
  const auto step = [](std::uint64_t hash, std::uint64_t value) {
    hash ^= value;
    return ((hash << turn) | (hash >> (64 - turn))) * prime;
  };
  std::uint64_t lane[lanes] = {0xcbf29ce484222325ull, 0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full,
                               0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull, 0x85ebca77c2b2ae63ull,
                               0xff51afd7ed558ccdull, 0xc4ceb9fe1a85ec53ull};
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
  for (; i < bytes.size(); ++i) hash = step(hash, static_cast<unsigned char>(bytes[i]));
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
