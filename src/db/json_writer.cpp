#include "db/json_writer.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>

namespace hdlix {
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

void append_escaped(std::string& out, std::string_view bytes) {
  // Paths seldom hold a byte that needs escaping: skip eight bytes at a time to the first one.
  std::size_t i = 0;
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (needs_escape(word)) break;
    i += 8;
  }
  std::size_t run_start = 0;
  for (; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::uint8_t n = escape_table.length[b];
    if (n == 0) continue;
    out.append(bytes.data() + run_start, i - run_start);
    out.append(escape_table.text[b].data(), n);
    run_start = i + 1;
  }
  out.append(bytes.data() + run_start, bytes.size() - run_start);
}

void append_quoted(std::string& out, std::string_view bytes) {
  out.push_back('"');
  append_escaped(out, bytes);
  out.push_back('"');
}

// A time that is not a finite number (a NaN or an infinity set on a record by hand; no stat
// or load yields one) is written as 0: text such as "nan" would stop the reader in the
// middle of the record, and 0 is what the reader makes of any number it cannot hold.
void append_timestamp(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  // Fixed notation of the largest double has 309 integer digits, a sign, a point and six
  // decimals, so every finite value fits.
  std::array<char, 330> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, 6);
  assert(ec == std::errc{});
  out.append(buffer.data(), end);
}

// Writes each item with write_one, a comma and a blank between two.
template <typename Range, typename WriteOne>
void append_joined(std::string& out, const Range& items, WriteOne write_one) {
  auto it = items.begin();
  if (it == items.end()) return;
  write_one(*it);
  for (++it; it != items.end(); ++it) {
    out += ", ";
    write_one(*it);
  }
}

}  // namespace

std::string JsonWriter::write_document(const DependencyDatabase& db) const {
  // A guess from the counts alone: walking every record twice costs more than a rare regrowth.
  const std::size_t estimate = 64 + (db.root_files.size() + db.file_info.size()) * 256;
  std::string out;
  out.reserve(estimate);
  out += "{\"root_files\": [";
  append_joined(out, db.root_files, [&](const FileInfo& root) { write_file_info(out, root); });
  out += "], \"file_info\": {";
  // The map's nodes lie scattered over the heap, so the walk waits on memory far more than it
  // formats. While one record is written, the node two ahead and the strings of the next one
  // are fetched.
  const auto end = db.file_info.end();
  auto ahead = db.file_info.begin();
  if (ahead != end) ++ahead;
  append_joined(out, db.file_info, [&](const auto& entry) {
    if (ahead != end) {
      const auto after = std::next(ahead);
      if (after != end) __builtin_prefetch(&*after);
      __builtin_prefetch(ahead->first.data());
      __builtin_prefetch(ahead->second.name.data());
      __builtin_prefetch(ahead->second.includes.data());
      ahead = after;
    }
    append_quoted(out, entry.first);
    out += ": ";
    write_file_info(out, entry.second);
  });
  out += "}}";
  return out;
}

void JsonWriter::write_file_info(std::string& out, const FileInfo& info) const {
  out += "{\"name\": ";
  append_quoted(out, info.name);
  out += ", \"timestamp\": ";
  append_timestamp(out, info.timestamp);
  out += ", \"includes\": [";
  append_joined(out, info.includes,
                [&](const std::string& include) { append_quoted(out, include); });
  out += "]}";
}

std::string JsonWriter::escape_string(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  append_escaped(out, bytes);
  return out;
}

}  // namespace hdlix
