#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hdlix::json {

// The member names, as the forgiving reader compares them.
inline constexpr std::string_view root_files_member = "root_files";
inline constexpr std::string_view file_info_member = "file_info";
inline constexpr std::string_view name_member = "name";
inline constexpr std::string_view timestamp_member = "timestamp";
inline constexpr std::string_view includes_member = "includes";

// The fixed bytes of the dependency document, as the writer puts them and as every reader of
// its exact form expects them. A layer that adds to the document, or reads it in place,
// spells them from here.
inline constexpr std::string_view document_opening = "{\"root_files\": [";
inline constexpr std::string_view file_info_opening = "], \"file_info\": {";
inline constexpr std::string_view document_closing = "}}";
inline constexpr std::string_view name_opening = "{\"name\": ";
inline constexpr std::string_view timestamp_opening = ", \"timestamp\": ";
inline constexpr std::string_view includes_opening = ", \"includes\": [";
inline constexpr std::string_view record_closing = "]}";
// Between two elements, entries or members.
inline constexpr std::string_view separator = ", ";
// Between a file_info key and its record.
inline constexpr std::string_view key_separator = ": ";

// Each opening spells its member's name, so that the two cannot drift apart.
static_assert(document_opening.substr(2, root_files_member.size()) == root_files_member);
static_assert(file_info_opening.substr(4, file_info_member.size()) == file_info_member);
static_assert(name_opening.substr(2, name_member.size()) == name_member);
static_assert(timestamp_opening.substr(3, timestamp_member.size()) == timestamp_member);
static_assert(includes_opening.substr(3, includes_member.size()) == includes_member);
// The digits after the decimal point of every timestamp.
inline constexpr int timestamp_decimals = 6;

// The first byte of bytes at or after from that a string must escape (below 0x20, a double
// quote or a backslash), or bytes.size(). Also where a reader of the exact form finds the end
// of a string, or the escape inside it.
std::size_t find_escaped(std::string_view bytes, std::size_t from);

// Appends bytes escaped as a string's content; bytes from 0x80 up pass through untouched.
void append_escaped(std::string& out, std::string_view bytes);
// The same between two double quotes.
void append_quoted(std::string& out, std::string_view bytes);

// value rounded to the nearest microsecond, ties to even, as the fixed six-decimal text of
// its exact binary value gives it, when 0 <= value < 10^13 (every modification time of this
// era); empty for any other value, -0 included. What a timestamp is written as, and so what
// a time compares as against a written one.
std::optional<std::uint64_t> rounded_micros(double value);

// Appends value as a timestamp: fixed notation with six decimals, '.' as the point whatever
// the locale. A value that is not a finite number is written as 0.
void append_timestamp(std::string& out, double value);

// Appends each item with write_one, the separator between two.
template <typename Range, typename WriteOne>
void append_joined(std::string& out, const Range& items, WriteOne write_one) {
  auto it = items.begin();
  if (it == items.end()) return;
  write_one(*it);
  for (++it; it != items.end(); ++it) {
    out += separator;
    write_one(*it);
  }
}

// Appends a list of strings in brackets, each quoted, the separator between two.
template <typename Range>
void append_string_list(std::string& out, const Range& items) {
  out += '[';
  append_joined(out, items, [&](std::string_view item) { append_quoted(out, item); });
  out += ']';
}

}  // namespace hdlix::json
