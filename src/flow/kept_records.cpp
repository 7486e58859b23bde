#include "flow/kept_records.h"


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

#include "build/file_system.h"
#include "db/dependency_database.h"
#include "db/json_writer.h"
#include "flow/clock_rules.h"
#include "scanner/byte_hash.h"

namespace hdlix::flow {
namespace {

constexpr std::string_view document_opening = "{\"root_files\": [";
constexpr std::string_view file_info_opening = "], \"file_info\": {";
constexpr std::string_view name_opening = "{\"name\": ";
constexpr std::string_view timestamp_opening = ", \"timestamp\": ";
constexpr std::string_view includes_opening = ", \"includes\": [";
constexpr std::string_view record_closing = "]}";
constexpr std::string_view separator = ", ";
constexpr std::string_view key_separator = ": ";

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// The high bit of each byte of word that is below 0x20, a double quote or a backslash. A
// borrow may also flag a byte above a flagged one, never one below it, so the lowest flag is
// exact, and it is the only one read.
std::uint64_t special_bytes(std::uint64_t word) {
  const std::uint64_t quote = word ^ (ones * '"');
  const std::uint64_t backslash = word ^ (ones * '\\');
  const std::uint64_t below_space = (word - ones * 0x20) & ~word;
  const std::uint64_t is_quote = (quote - ones) & ~quote;
  const std::uint64_t is_backslash = (backslash - ones) & ~backslash;
  return (below_space | is_quote | is_backslash) & highs;
}

inline bool take_literal(std::string_view text, std::size_t& pos, std::string_view literal) {
  if (text.size() - pos < literal.size() ||
      std::memcmp(text.data() + pos, literal.data(), literal.size()) != 0) {
    return false;
  }
  pos += literal.size();
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

double seconds_of(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

std::string quoted(std::string_view path) {
  std::string out = "'";
  out += path;
  out += "'";
  return out;
}

// The recorded time as the library's reader converts it: 0 for a number out of range.
double converted(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return ec == std::errc{} ? value : 0.0;
}

// The seconds and microseconds of a recorded time in the writer's plain form, digits, a point
// and six digits, with at most ten digits of seconds; false for any other form.
bool plain_time(std::string_view text, std::uint64_t& seconds, std::uint64_t& micros) {
  constexpr std::size_t decimals = 6;
  if (text.size() < decimals + 2 || text.size() > decimals + 11 || text[0] == '-') return false;
  const std::size_t point = text.size() - decimals - 1;
  seconds = 0;
  for (std::size_t i = 0; i < point; ++i) seconds = seconds * 10 + (text[i] - '0');
  micros = 0;
  for (std::size_t i = point + 1; i < text.size(); ++i) micros = micros * 10 + (text[i] - '0');
  return true;
}

// Whether mtime is the time recorded as a number, as the library's check would see it: both
// through six decimals, and a recorded 0 never matching.
bool same_time(const timespec& mtime, double recorded) {
  const double seconds = seconds_of(mtime);
  std::array<char, 64> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                       std::chars_format::fixed, 6);
  const double now = ec == std::errc{} ? converted(std::string_view(buffer.data(), end)) : seconds;
  return recorded != 0.0 && now == recorded;
}

}  // namespace

bool read_time(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && text[pos] == '-') ++pos;
  const std::size_t digits = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  if (pos == digits || pos >= text.size() || text[pos] != '.') return false;
  ++pos;
  for (int i = 0; i < 6; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  }
  return true;
}

bool same_recorded_time(const timespec& mtime, std::string_view text) {
  // The library rounds the double of the time to six decimals and reads both numbers back.
  // Below 2^32 seconds, six-decimal values a microsecond apart are distinct doubles, so
  // comparing the microseconds is comparing what it compares; the double's exact binary
  // value, rounded to the microsecond half to even as its formatting rounds, gives them.
  __extension__ using Wide = unsigned __int128;
  constexpr double limit = 4294967296.0;
  constexpr std::uint64_t per_second = 1000000;
  const double seconds = seconds_of(mtime);
  std::uint64_t recorded_seconds = 0;
  std::uint64_t recorded_micros = 0;
  if (seconds > 0.0 && seconds < limit && plain_time(text, recorded_seconds, recorded_micros) &&
      recorded_seconds < (std::uint64_t{1} << 32)) {
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    constexpr int mantissa_bits = 52;
    constexpr int exponent_bias = 1075;  // 1023, and the mantissa's 52 bits
    const auto exponent = static_cast<int>((bits >> mantissa_bits) & 0x7FF);
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << mantissa_bits) - 1)) | (std::uint64_t{1} << mantissa_bits);
    // seconds = mantissa / 2^shift, and between 1e-9 and 2^32 the shift lies in 21..82.
    const int shift = exponent_bias - exponent;
    const Wide scaled = Wide{mantissa} * per_second;
    Wide micros = scaled >> shift;
    const Wide rest = scaled - (micros << shift);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (micros & 1) != 0)) ++micros;
    return micros != 0 && micros == Wide{recorded_seconds} * per_second + recorded_micros;
  }
  return same_time(mtime, converted(text));
}

namespace {

// Why the file at path, with its NUL-terminated copy in c_path, no longer stands for what
// the build read, or empty. A path holding a 0 byte names no file the system would find.
std::string file_change(std::string_view path, const std::string& c_path,
                        std::string_view timestamp_text, double timestamp, const timespec& started,
                        std::optional<double> reference) {
  const std::optional<EntryTimes> times =
      path.find('\0') != std::string_view::npos ? std::nullopt : entry_times(c_path);
  if (!times) return quoted(path) + " is gone";
  const timespec& mtime = times->mtime;
  const bool same = timestamp_text.empty() ? same_time(mtime, timestamp)
                                           : same_recorded_time(mtime, timestamp_text);
  if (!same) return quoted(path) + " changed";
  if (is_before(started, mtime)) {
    // Written while the build ran, or dated by a clock ahead of this one.
    return quoted(path) + " is dated after the build started";
  }
  if (!clearly_before(mtime, started)) {
    return quoted(path) + " was modified too close to the build's start to be trusted";
  }
  if (reference && seconds_of(mtime) > *reference) {
    return quoted(path) + " is newer than the reference time";
  }
  return {};
}

}  // namespace

bool KeptRecords::read_string(std::string_view text, std::size_t& pos, std::string_view& value) {
  if (pos >= text.size() || text[pos] != '"') return false;
  const std::size_t start = ++pos;
  // Most strings hold no escape and are taken as they stand; eight bytes at a time to the
  // first byte that ends or escapes one, or that the writer would have escaped.
#if defined(__SSE2__)
  // Sixteen at a time where every x86-64 can.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (pos + sizeof(__m128i) <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (found != 0) {
      pos += static_cast<std::size_t>(std::countr_zero(found));
      break;
    }
    pos += sizeof(__m128i);
  }
#endif
  while (pos + sizeof(std::uint64_t) <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, sizeof word);
    const std::uint64_t found = special_bytes(word);
    if (found != 0) {
      pos += static_cast<std::size_t>(std::countr_zero(found)) / 8;
      break;
    }
    pos += sizeof word;
  }
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b == '"') {
      value = text.substr(start, pos - start);
      ++pos;
      return true;
    }
    if (b == '\\') break;
    // The writer escapes every control byte.
    if (b < 0x20) return false;
    ++pos;
  }
  std::string& out = decoded.emplace_back(text.substr(start, pos - start));
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos++]);
    if (b == '"') {
      value = out;
      return true;
    }
    if (b < 0x20) return false;
    if (b != '\\') {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if (pos >= text.size()) return false;
    switch (text[pos++]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        // Only the forms the writer gives: \u0000 to \u001f, in lowercase.
        if (pos + 4 > text.size() || text[pos] != '0' || text[pos + 1] != '0') return false;
        const int high = hex_digit(text[pos + 2]);
        const int low = hex_digit(text[pos + 3]);
        if (high < 0 || high > 1 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        pos += 4;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// One record object; with key, the file_info entry it is stored under, whose path, time and
// includes are kept. Without, a root record, whose name alone counts.
bool KeptRecords::read_record(std::string_view text, std::size_t& pos, std::string_view* key) {
  std::string_view name;
  if (!take_literal(text, pos, name_opening) || !read_string(text, pos, name) ||
      !take_literal(text, pos, timestamp_opening)) {
    return false;
  }
  // The writer's fixed notation: an optional minus, digits, a point and six digits. Kept as
  // text: a file's time is compared in this form first, and converted only when it differs.
  const std::size_t start = pos;
  if (!read_time(text, pos)) return false;
  const std::string_view timestamp = text.substr(start, pos - start);
  if (!take_literal(text, pos, includes_opening)) return false;
  const std::size_t first_include = include_paths.size();
  if (pos < text.size() && text[pos] == '"') {
    do {
      std::string_view include;
      if (!read_string(text, pos, include)) return false;
      include_paths.push_back(include);
    } while (take_literal(text, pos, separator));
  }
  if (!take_literal(text, pos, record_closing)) return false;
  if (key == nullptr) {
    include_paths.resize(first_include);
    root_names.push_back(name);
  } else {
    records.push_back(
        Entry{*key, timestamp, 0.0, first_include, include_paths.size() - first_include});
  }
  return true;
}

bool KeptRecords::read(std::string_view library_part) {
  root_names.clear();
  records.clear();
  include_paths.clear();
  decoded.clear();
  std::size_t pos = 0;
  const std::string_view text = library_part;
  if (!take_literal(text, pos, document_opening)) return false;
  if (pos < text.size() && text[pos] == '{') {
    do {
      if (!read_record(text, pos, nullptr)) return false;
    } while (take_literal(text, pos, separator));
  }
  if (!take_literal(text, pos, file_info_opening)) return false;
  if (pos < text.size() && text[pos] == '"') {
    do {
      std::string_view key;
      if (!read_string(text, pos, key) || !take_literal(text, pos, key_separator) ||
          !read_record(text, pos, &key)) {
        return false;
      }
    } while (take_literal(text, pos, separator));
  }
  if (!take_literal(text, pos, "}") || pos != text.size()) return false;
  index();
  return true;
}

void KeptRecords::take(const DependencyDatabase& db) {
  root_names.clear();
  records.clear();
  include_paths.clear();
  decoded.clear();
  for (const FileInfo& root : db.root_files) root_names.push_back(root.name);
  records.reserve(db.file_info.size());
  for (const auto& [path, record] : db.file_info) {
    records.push_back(
        Entry{path, {}, record.timestamp, include_paths.size(), record.includes.size()});
    for (const std::string& include : record.includes) include_paths.push_back(include);
  }
  index();
}

void KeptRecords::index() {
  std::size_t size = 16;
  while (size < 2 * records.size()) size *= 2;
  slots.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (Record record = 0; record < records.size(); ++record) {
    const std::string_view path = records[record].path;
    const std::uint64_t hash = hash_bytes(path);
    std::size_t at = hash & mask;
    while (slots[at].record != no_record &&
           !(slots[at].hash == hash && records[slots[at].record].path == path)) {
      at = (at + 1) & mask;
    }
    slots[at] = Slot{hash, record};
  }
}

KeptRecords::Record KeptRecords::find(std::string_view path) const {
  const std::size_t mask = slots.size() - 1;
  const std::uint64_t hash = hash_bytes(path);
  for (std::size_t at = hash & mask; slots[at].record != no_record; at = (at + 1) & mask) {
    const std::string_view stored = records[slots[at].record].path;
    if (slots[at].hash == hash && stored.size() == path.size() &&
        same_bytes(stored.data(), path.data(), path.size())) {
      return slots[at].record;
    }
  }
  return no_record;
}

template <typename Visit>
std::string KeptRecords::walk(bool unreached, Visit visit) {
  std::vector<bool> seen(records.size());
  std::vector<std::pair<Record, std::size_t>> stack;
  const auto step = [&](std::string_view path) -> std::string {
    const Record record = find(path);
    if (record != no_record) {
      if (seen[record]) return {};
      seen[record] = true;
    }
    std::string why = visit(path, record);
    if (why.empty() && record != no_record && records[record].include_count != 0) {
      stack.emplace_back(record, 0);
    }
    return why;
  };
  // The roots first, in order, then when asked every record that no root reaches: a build with
  // design units records the sources its tops leave out, and an edit of one counts too.
  const std::size_t starts = root_names.size() + (unreached ? records.size() : 0);
  for (std::size_t start = 0; start < starts; ++start) {
    const bool root = start < root_names.size();
    const std::size_t other = root ? 0 : start - root_names.size();
    if (!root && seen[other]) continue;
    if (std::string why = step(root ? root_names[start] : records[other].path); !why.empty()) {
      return why;
    }
    while (!stack.empty()) {
      auto& [record, next] = stack.back();
      const Entry& entry = records[record];
      if (next == entry.include_count) {
        stack.pop_back();
        continue;
      }
      const std::string_view include = include_paths[entry.first_include + next++];
      if (std::string why = step(include); !why.empty()) return why;
    }
  }
  return {};
}

std::string KeptRecords::first_changed_file(const timespec& started,
                                            std::optional<double> reference, bool unreached) {
  std::string c_path;
  return walk(unreached, [&](std::string_view path, Record record) -> std::string {
    if (record == no_record) return "the document does not record " + quoted(path);
    const Entry& entry = records[record];
    c_path.assign(path);
    return file_change(path, c_path, entry.timestamp_text, entry.timestamp, started, reference);
  });
}

std::string KeptRecords::walk_list(bool unreached) {
  std::string out = "[";
  bool whole = true;
  const std::string why = walk(unreached, [&](std::string_view path, Record record) -> std::string {
    if (record == no_record || records[record].timestamp_text.empty()) {
      whole = false;
      return "stop";
    }
    if (out.size() != 1) out += separator;
    out += "[\"";
    // Nearly every path needs no escape and is copied as it stands.
    if (std::none_of(path.begin(), path.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
        })) {
      out += path;
    } else {
      out += JsonWriter().escape_string(path);
    }
    out += "\", ";
    out += records[record].timestamp_text;
    out += ']';
    return {};
  });
  if (!whole || !why.empty()) return {};
  out += ']';
  return out;
}

bool KeptRecords::first_changed_in_list(std::string_view list, const timespec& started,
                                        std::optional<double> reference, std::string& why) {
  why.clear();
  std::size_t pos = 0;
  if (!take_literal(list, pos, "[")) return false;
  if (take_literal(list, pos, "]")) return pos == list.size();
  std::string c_path;
  do {
    std::string_view path;
    if (!take_literal(list, pos, "[") || !read_string(list, pos, path) ||
        !take_literal(list, pos, separator)) {
      return false;
    }
    const std::size_t start = pos;
    if (!read_time(list, pos) || !take_literal(list, pos, "]")) return false;
    const std::string_view timestamp = list.substr(start, pos - 1 - start);
    c_path.assign(path);
    why = file_change(path, c_path, timestamp, 0.0, started, reference);
    // The first change answers, as the walk over the records stops at it.
    if (!why.empty()) return true;
  } while (take_literal(list, pos, separator));
  return take_literal(list, pos, "]") && pos == list.size();
}

}  // namespace hdlix::flow
