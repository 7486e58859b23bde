#include "flow/kept_records.h"

#include <charconv>
#include <deque>
#include <system_error>

#include "build/file_system.h"
#include "common/byte_hash.h"
#include "db/dependency_database.h"
#include "db/json_format.h"
#include "flow/clock_rules.h"

namespace hdlix::flow {
namespace {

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
bool same_time(double mtime, double recorded) {
  std::string written;
  json::append_timestamp(written, mtime);
  return recorded != 0.0 && converted(written) == recorded;
}

// same_recorded_time with the text's plain form already read (plain, and then its seconds and
// microseconds), as a reader that has just looked at every digit can give it.
bool same_plain_or_recorded_time(double seconds, std::string_view text, bool plain,
                                 std::uint64_t recorded_seconds, std::uint64_t recorded_micros) {
  // The library rounds the double of the time to six decimals and reads both numbers back.
  // Below 2^32 seconds, six-decimal values a microsecond apart are distinct doubles, so
  // comparing the microseconds the writer rounds to is comparing what it compares.
  constexpr double limit = 4294967296.0;
  constexpr std::uint64_t per_second = 1000000;
  if (seconds > 0.0 && seconds < limit && plain && recorded_seconds < (std::uint64_t{1} << 32)) {
    const std::optional<std::uint64_t> micros = json::rounded_micros(seconds);
    return micros && *micros != 0 && *micros == recorded_seconds * per_second + recorded_micros;
  }
  return same_time(seconds, converted(text));
}

}  // namespace

bool same_recorded_time(const timespec& mtime, std::string_view text) {
  return same_recorded_time(seconds_of(mtime), text);
}

bool same_recorded_time(double seconds, std::string_view text) {
  std::uint64_t recorded_seconds = 0;
  std::uint64_t recorded_micros = 0;
  const bool plain = plain_time(text, recorded_seconds, recorded_micros);
  return same_plain_or_recorded_time(seconds, text, plain, recorded_seconds, recorded_micros);
}

namespace {

// Why the file at path, with its NUL-terminated copy in c_path, no longer stands for what
// the build read, or empty; same(mtime) says whether its time is the recorded one. A path
// holding a 0 byte names no file the system would find; only a decoded one can (unescaped, the
// byte ends the string), as decoded says.
template <typename Same>
std::string file_change(std::string_view path, bool decoded, const std::string& c_path, Same same,
                        const timespec& started, std::optional<double> reference) {
  const std::optional<EntryTimes> times =
      decoded && path.find('\0') != std::string_view::npos ? std::nullopt : entry_times(c_path);
  if (!times) return quoted(path) + " is gone";
  const timespec& mtime = times->mtime;
  if (!same(mtime)) return quoted(path) + " changed";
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

bool KeptRecords::read(std::string_view library_part) {
  if (!ExactReader().read_members(library_part, view)) return false;
  index();
  return true;
}

void KeptRecords::take(const DependencyDatabase& db) {
  view.clear();
  for (const FileInfo& root : db.root_files) view.roots.push_back(root.name);
  view.records.reserve(db.file_info.size());
  for (const auto& [path, record] : db.file_info) {
    view.records.push_back(DocumentView::Record{
        path, {}, record.timestamp, view.include_paths.size(), record.includes.size()});
    for (const std::string& include : record.includes) view.include_paths.push_back(include);
  }
  index();
}

void KeptRecords::index() {
  slots.reset(view.records.size());
  for (Record record = 0; record < view.records.size(); ++record) {
    const std::string_view path = view.records[record].path;
    const std::uint64_t hash = hash_bytes(path);
    const std::size_t at =
        slots.probe(hash, [&](const Slot& slot) { return view.records[slot.record].path == path; });
    if (slots[at].free()) slots.occupy(at);
    slots[at] = Slot{hash, record};
  }
}

KeptRecords::Record KeptRecords::find(std::string_view path) const {
  const Slot* slot = slots.find(hash_bytes(path), [&](const Slot& candidate) {
    const std::string_view stored = view.records[candidate.record].path;
    return stored.size() == path.size() && same_bytes(stored.data(), path.data(), path.size());
  });
  return slot == nullptr ? no_record : slot->record;
}

template <typename Visit>
std::string KeptRecords::walk(bool unreached, Visit visit) {
  const std::vector<DocumentView::Record>& records = view.records;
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
  const std::vector<std::string_view>& roots = view.roots;
  const std::size_t starts = roots.size() + (unreached ? records.size() : 0);
  for (std::size_t start = 0; start < starts; ++start) {
    const bool root = start < roots.size();
    const std::size_t other = root ? 0 : start - roots.size();
    if (!root && seen[other]) continue;
    if (std::string why = step(root ? roots[start] : records[other].path); !why.empty()) {
      return why;
    }
    while (!stack.empty()) {
      auto& [record, next] = stack.back();
      const DocumentView::Record& entry = records[record];
      if (next == entry.include_count) {
        stack.pop_back();
        continue;
      }
      const std::string_view include = view.include_paths[entry.first_include + next++];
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
    const DocumentView::Record& entry = view.records[record];
    c_path.assign(path);
    const auto same = [&entry](const timespec& mtime) {
      return entry.timestamp_text.empty() ? same_time(seconds_of(mtime), entry.timestamp)
                                          : same_recorded_time(mtime, entry.timestamp_text);
    };
    return file_change(path, true, c_path, same, started, reference);
  });
}

std::string KeptRecords::walk_list(bool unreached) {
  std::string out = "[";
  bool whole = true;
  const std::string why = walk(unreached, [&](std::string_view path, Record record) -> std::string {
    if (record == no_record || view.records[record].timestamp_text.empty()) {
      whole = false;
      return "stop";
    }
    if (out.size() != 1) out += json::separator;
    out += '[';
    json::append_quoted(out, path);
    out += json::separator;
    out += view.records[record].timestamp_text;
    out += ']';
    return {};
  });
  if (!whole || !why.empty()) return {};
  out += ']';
  return out;
}

namespace {

// What reading an entry of the list found beyond its bytes: whether its path was decoded from
// escapes, and its time in the writer's plain form, digits, a point and six digits (plain when
// it has no sign and at most ten digits of seconds).
struct Listed {
  bool decoded = false;
  bool plain = false;
  std::uint64_t seconds = 0;
  std::uint64_t micros = 0;
};

// Gives visit(path, time, listed) each pair of a list that walk_list wrote, in order, until it
// answers false; a template rather than a std::function, since a no-op's decision calls it per
// file. It takes exactly what the reader's own steps take, a bracket, a string, a separator, a
// time and a bracket, but looks at each byte once: thousands of entries are read per call.
template <typename Visit>
bool each_listed(std::string_view list, std::deque<std::string>& decoded, Visit visit) {
  constexpr std::size_t most_plain_digits = 10;
  const char* const text = list.data();
  const std::size_t size = list.size();
  const auto digit = [text](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[at]) - '0');
  };
  std::size_t pos = 0;
  if (!ExactReader::take_literal(list, pos, "[")) return false;
  if (ExactReader::take_literal(list, pos, "]")) return pos == size;
  do {
    if (pos >= size || text[pos] != '[') return false;
    ++pos;
    std::string_view path;
    Listed listed;
    // A string with no escape ends at the first byte the writer escapes; one with an escape
    // is decoded by the reader.
    const std::size_t plain_end =
        pos < size && text[pos] == '"' ? json::find_escaped(list, pos + 1) : size;
    if (plain_end < size && text[plain_end] == '"') {
      path = list.substr(pos + 1, plain_end - pos - 1);
      pos = plain_end + 1;
    } else if (!ExactReader::read_string(list, pos, path, decoded)) {
      return false;
    } else {
      listed.decoded = true;
    }
    if (!ExactReader::take_literal(list, pos, json::separator)) return false;
    const std::size_t start = pos;
    const bool negative = pos < size && text[pos] == '-';
    if (negative) ++pos;
    const std::size_t digits = pos;
    while (pos < size && digit(pos) <= 9) listed.seconds = listed.seconds * 10 + digit(pos++);
    if (pos == digits || pos >= size || text[pos] != '.') return false;
    listed.plain = !negative && pos - digits <= most_plain_digits;
    ++pos;
    for (int i = 0; i < json::timestamp_decimals; ++i, ++pos) {
      if (pos >= size || digit(pos) > 9) return false;
      listed.micros = listed.micros * 10 + digit(pos);
    }
    if (pos >= size || text[pos] != ']') return false;
    ++pos;
    if (!visit(path, list.substr(start, pos - 1 - start), listed)) return false;
  } while (ExactReader::take_literal(list, pos, json::separator));
  return ExactReader::take_literal(list, pos, "]") && pos == size;
}

}  // namespace

bool KeptRecords::first_changed_in_list(std::string_view list, const timespec& started,
                                        std::optional<double> reference, std::string& why) {
  why.clear();
  std::string c_path;
  const bool whole =
      each_listed(list, view.decoded,
                  [&](std::string_view path, std::string_view timestamp, const Listed& listed) {
                    c_path.assign(path);
                    const auto same = [&](const timespec& mtime) {
                      return same_plain_or_recorded_time(seconds_of(mtime), timestamp, listed.plain,
                                                         listed.seconds, listed.micros);
                    };
                    why = file_change(path, listed.decoded, c_path, same, started, reference);
                    return why.empty();
                  });
  // The first change answers, as the walk over the records stops at it.
  return whole || !why.empty();
}

bool KeptRecords::each_in_list(
    std::string_view list, const std::function<bool(std::string_view, std::string_view)>& visit) {
  return each_listed(list, view.decoded,
                     [&visit](std::string_view path, std::string_view time, const Listed&) {
                       return visit(path, time);
                     });
}

}  // namespace hdlix::flow
