#include "db/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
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

void append_escaped(std::string& out, std::string_view bytes) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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

void append_timestamp(std::string& out, double value) {
  // Fixed notation of the largest double has 309 integer digits, a sign, a point and six
  // decimals.
  std::array<char, 330> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, 6);
  if (ec != std::errc{}) {
    out += "0.000000";
    return;
  }
  out.append(buffer.data(), end);
}

std::size_t estimate_size(const FileInfo& info) {
  std::size_t size = 64 + info.name.size();
  for (const auto& include : info.includes) size += include.size() + 4;
  return size;
}

}  // namespace

std::string JsonWriter::write_document(const DependencyDatabase& db) const {
  std::size_t estimate = 64;
  for (const auto& root : db.root_files) estimate += estimate_size(root);
  for (const auto& [key, info] : db.file_info) estimate += key.size() + 6 + estimate_size(info);

  std::string out;
  out.reserve(estimate);
  out += "{\"root_files\": [";
  bool first = true;
  for (const auto& root : db.root_files) {
    if (!first) out += ", ";
    first = false;
    write_file_info(out, root);
  }
  out += "], \"file_info\": {";
  first = true;
  for (const auto& [key, info] : db.file_info) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, key);
    out += ": ";
    write_file_info(out, info);
  }
  out += "}}";
  return out;
}

void JsonWriter::write_file_info(std::string& out, const FileInfo& info) const {
  out += "{\"name\": ";
  append_quoted(out, info.name);
  out += ", \"timestamp\": ";
  append_timestamp(out, info.timestamp);
  out += ", \"includes\": [";
  bool first = true;
  for (const auto& include : info.includes) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, include);
  }
  out += "]}";
}

std::string JsonWriter::escape_string(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  append_escaped(out, bytes);
  return out;
}

}  // namespace hdlix
