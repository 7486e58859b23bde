#include "flow/build_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>

#include "db/exact_reader.h"
#include "db/json_format.h"
#include "flow/byte_digest.h"
#include "flow/compiler_rules.h"
#include "flow/kept_records.h"

namespace hdlix::flow {
namespace {

// The member's opening up to its version, found from the end: inside the library's part a '"'
// that does not end a string is always escaped, so only a file_info key could spell this, and
// the last occurrence is then still the state's.
constexpr std::string_view state_opening = ", \"hdlix_build_state\": {\"version\": ";
constexpr std::string_view digest_opening = ", \"digest\": \"";
constexpr std::string_view state_closing = "\"}}";
constexpr std::string_view walk_opening = ", \"walk\": ";
constexpr std::string_view scans_opening = ", \"scans\": ";
// What follows the path of an absent directory, as the writer puts it: all of it is fixed but
// whether it is covered. An include name with a folder leaves one such directory in every
// include directory it is not in, so they are most of the kept directories.
constexpr std::string_view absent_covered_rest = ", false, true, 0, 0, [0, 0], [0, 0], \"\"]";
constexpr std::string_view absent_uncovered_rest = ", false, false, 0, 0, [0, 0], [0, 0], \"\"]";

// Where the last state opening in text starts, or npos. Searched from the end by a byte that
// paths seldom hold, since a large document's state alone can be a hundred kilobytes.
std::size_t last_state_opening(std::string_view text) {
  constexpr std::size_t rare = state_opening.find('x');
  std::size_t end = text.size();
  while (end > rare) {
    const void* found = ::memrchr(text.data() + rare, 'x', end - rare);
    if (found == nullptr) break;
    const std::size_t start =
        static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) - rare;
    if (text.substr(start, state_opening.size()) == state_opening) return start;
    end = start + rare;
  }
  return std::string_view::npos;
}

void append_string(std::string& out, std::string_view bytes) { json::append_quoted(out, bytes); }

template <typename Integer>
void append_number(std::string& out, Integer value) {
  std::array<char, 24> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void append_strings(std::string& out, const std::vector<std::string>& values) {
  json::append_string_list(out, values);
}

void append_time(std::string& out, const timespec& time) {
  out += '[';
  append_number(out, static_cast<std::int64_t>(time.tv_sec));
  out += ", ";
  append_number(out, static_cast<std::int64_t>(time.tv_nsec));
  out += ']';
}

// A strict reader of exactly what write_document_with_state writes: any other byte fails.
struct StateCursor {
  std::string_view text;
  std::size_t pos = 0;
  bool ok = true;
  // Where a string with escapes is decoded before it is copied out.
  std::deque<std::string> decoded{};

  void expect(std::string_view literal) {
    if (ok && text.substr(pos, literal.size()) == literal) {
      pos += literal.size();
    } else {
      ok = false;
    }
  }

  bool at(char c) const { return ok && pos < text.size() && text[pos] == c; }

  // Moves past literal when the text holds it here, and leaves everything as it was if not.
  bool take(std::string_view literal) {
    if (!ok || text.size() - pos < literal.size() ||
        std::memcmp(text.data() + pos, literal.data(), literal.size()) != 0) {
      return false;
    }
    pos += literal.size();
    return true;
  }

  // Reads a string into out, which keeps its room: a list of thousands is read in place.
  void string_into(std::string& out) {
    std::string_view value;
    if (!at('"') || !ExactReader::read_string(text, pos, value, decoded)) {
      ok = false;
      return;
    }
    out.assign(value);
    if (!decoded.empty()) decoded.clear();
  }

  std::string string() {
    std::string value;
    string_into(value);
    return value;
  }

  template <typename Integer>
  Integer number() {
    Integer value{};
    if (!ok) return value;
    const char* first = text.data() + pos;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc{} || end == first) ok = false;
    pos += static_cast<std::size_t>(end - first);
    return value;
  }

  bool boolean() {
    if (ok && text.substr(pos, 4) == "true") {
      pos += 4;
      return true;
    }
    expect("false");
    return false;
  }

  // A list of items, each read by item, between '[' and ']' and separated by ", ".
  template <typename Item>
  void list(Item item) {
    expect("[");
    if (at(']')) {
      ++pos;
      return;
    }
    while (ok) {
      item();
      if (at(']')) {
        ++pos;
        return;
      }
      expect(", ");
    }
  }

  // Moves past one list without keeping anything of it, its strings escapes and all.
  void skip_list() {
    if (!at('[')) {
      ok = false;
      return;
    }
    int depth = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '"') {
        // The closing quote is the first one after an even run of backslashes.
        std::size_t quote = pos;
        do {
          quote = text.find('"', quote + 1);
          if (quote == std::string_view::npos) {
            ok = false;
            return;
          }
          std::size_t backslashes = 0;
          while (text[quote - 1 - backslashes] == '\\') ++backslashes;
          if (backslashes % 2 == 0) break;
        } while (true);
        pos = quote;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        ++pos;
        return;
      }
      ++pos;
    }
    ok = false;
  }

  std::vector<std::string> strings() {
    std::vector<std::string> values;
    list([&] { string_into(values.emplace_back()); });
    return values;
  }

  timespec time() {
    timespec value{0, 0};
    expect("[");
    value.tv_sec = static_cast<time_t>(number<std::int64_t>());
    expect(", ");
    value.tv_nsec = static_cast<long>(number<std::int64_t>());
    expect("]");
    return value;
  }
};

// One kept directory at the cursor, its path pointing into the text or into decoded.
void read_directory(StateCursor& cursor, KeptDirectory& dir, std::deque<std::string>& decoded) {
  cursor.expect("[");
  if (!cursor.at('"') || !ExactReader::read_string(cursor.text, cursor.pos, dir.path, decoded)) {
    cursor.ok = false;
    return;
  }
  // These bytes read field by field give the same state; here they are compared at once.
  const bool covered = cursor.take(absent_covered_rest);
  if (covered || cursor.take(absent_uncovered_rest)) {
    dir.present = false;
    dir.covered = covered;
    dir.device = 0;
    dir.inode = 0;
    dir.mtime = timespec{0, 0};
    dir.ctime = timespec{0, 0};
    dir.listing = {};
    return;
  }
  cursor.expect(", ");
  dir.present = cursor.boolean();
  cursor.expect(", ");
  dir.covered = cursor.boolean();
  cursor.expect(", ");
  dir.device = cursor.number<std::uint64_t>();
  cursor.expect(", ");
  dir.inode = cursor.number<std::uint64_t>();
  cursor.expect(", ");
  dir.mtime = cursor.time();
  cursor.expect(", ");
  dir.ctime = cursor.time();
  cursor.expect(", ");
  if (!cursor.at('"') || !ExactReader::read_string(cursor.text, cursor.pos, dir.listing, decoded)) {
    cursor.ok = false;
    return;
  }
  cursor.expect("]");
}

void keep_directory(const KeptDirectory& dir, DirectoryState& kept) {
  kept.path.assign(dir.path);
  kept.present = dir.present;
  kept.covered = dir.covered;
  kept.device = dir.device;
  kept.inode = dir.inode;
  kept.mtime = dir.mtime;
  kept.ctime = dir.ctime;
  kept.listing.assign(dir.listing);
}

// Reads a list of strings and says whether it holds exactly values, without a copy of any.
bool same_strings(StateCursor& cursor, const std::vector<std::string>& values) {
  std::size_t count = 0;
  bool same = true;
  cursor.list([&] {
    std::string_view value;
    if (!cursor.at('"') ||
        !ExactReader::read_string(cursor.text, cursor.pos, value, cursor.decoded)) {
      cursor.ok = false;
      return;
    }
    same = same && count < values.size() && values[count] == value;
    ++count;
    if (!cursor.decoded.empty()) cursor.decoded.clear();
  });
  return same && count == values.size();
}

}  // namespace

bool read_kept_directory(std::string_view text, std::size_t& pos, KeptDirectory& dir,
                         std::deque<std::string>& decoded) {
  StateCursor cursor{text, pos};
  read_directory(cursor, dir, decoded);
  if (!cursor.ok) return false;
  pos = cursor.pos;
  return true;
}

std::string write_document_with_state(std::string_view library_document, const BuildState& state) {
  std::string list;
  const std::string_view library_part = library_document.substr(0, library_document.size() - 1);
  KeptRecords records;
  const FlowOptions& kept = state.options;
  const bool units = units_wanted(kept);
  if (records.read(library_part) &&
      (units || std::equal(records.roots().begin(), records.roots().end(), kept.roots.begin(),
                           kept.roots.end()))) {
    list = records.walk_list(units);
  }
  return write_document_with_state(library_document, state, list);
}

std::string write_document_with_state(std::string_view library_document, const BuildState& state,
                                      std::string_view walk_list) {
  std::string out;
  out.reserve(library_document.size() + 256 + state.directories.size() * 64);
  // The library's document ends with the top-level object's '}', which the state moves past.
  out.append(library_document.substr(0, library_document.size() - 1));
  out += state_opening;
  append_number(out, build_state_version);
  out += ", \"started\": ";
  append_time(out, state.started);
  const FlowOptions& options = state.options;
  out += ", \"options\": {\"roots\": ";
  append_strings(out, options.roots);
  out += ", \"incdirs\": ";
  append_strings(out, options.incdirs);
  out += ", \"macros\": [";
  for (std::size_t i = 0; i < options.macros.size(); ++i) {
    if (i != 0) out += ", ";
    out += '[';
    append_string(out, options.macros[i].name);
    out += ", ";
    append_string(out, options.macros[i].value);
    out += options.macros[i].undefine ? ", true]" : ", false]";
  }
  out += "], \"library_dirs\": ";
  append_strings(out, options.library_dirs);
  out += ", \"library_files\": ";
  append_strings(out, options.library_files);
  out += ", \"library_extensions\": ";
  append_strings(out, options.library_extensions);
  out += options.all_branches ? ", \"all_branches\": true" : ", \"all_branches\": false";
  out += ", \"compiler\": ";
  append_string(out, compiler_name(options.compiler));
  out += options.units ? ", \"units\": true, \"tops\": " : ", \"units\": false, \"tops\": ";
  append_strings(out, options.tops);
  out += '}';
  out += ", \"directories\": [";
  for (std::size_t i = 0; i < state.directories.size(); ++i) {
    const DirectoryState& dir = state.directories[i];
    if (i != 0) out += ", ";
    out += '[';
    append_string(out, dir.path);
    out += dir.present ? ", true, " : ", false, ";
    out += dir.covered ? "true, " : "false, ";
    append_number(out, dir.device);
    out += ", ";
    append_number(out, dir.inode);
    out += ", ";
    append_time(out, dir.mtime);
    out += ", ";
    append_time(out, dir.ctime);
    out += ", ";
    append_string(out, dir.listing);
    out += ']';
  }
  out += "], \"links\": ";
  append_strings(out, state.links);
  out += ", \"own_names\": ";
  append_strings(out, state.own_names);
  out += ", \"unresolved\": [";
  for (std::size_t i = 0; i < state.unresolved.size(); ++i) {
    if (i != 0) out += ", ";
    out += '[';
    append_string(out, state.unresolved[i].first);
    out += ", ";
    append_string(out, state.unresolved[i].second);
    out += ']';
  }
  out += ']';
  // The files the decision stats, in its order, with their recorded times: a call that finds
  // the document up to date walks this list instead of indexing the records.
  if (!walk_list.empty()) {
    out += walk_opening;
    out += walk_list;
  }
  if (!state.scans.empty()) {
    out += ", \"scans\": [";
    for (std::size_t i = 0; i < state.scans.size(); ++i) {
      const ScanRecord& scan = state.scans[i];
      if (i != 0) out += ", ";
      out += '[';
      append_string(out, scan.path);
      out += ", ";
      append_scan_numbers(out, scan);
      out += ", ";
      append_strings(out, scan.names);
      out += ']';
    }
    out += ']';
  }
  out += digest_opening;
  out += hex_of(digest_of(out));
  out += state_closing;
  return out;
}

namespace {

// Where the walk list that starts at start ends, or npos. Its entries are [path, time] and it
// is followed by the scans or by the digest at end: so it ends at the first "]]" that stands
// before either. A path may hold "]]", but never the unescaped quote of ", \"scans\"", and
// the list ends before end; each entry's "]" is found at once instead of every byte being
// looked at. Whether what lies before is in the walk's exact form is for its reader to say.
std::size_t end_of_walk(std::string_view text, std::size_t start, std::size_t end) {
  if (text.substr(start, 2) == "[]") return start + 2;
  std::size_t at = start;
  while (at < end) {
    const void* found = std::memchr(text.data() + at, ']', end - at);
    if (found == nullptr) break;
    const std::size_t bracket =
        static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    at = bracket + 1;
    if (at == end || text[at] != ']') continue;
    const std::size_t close = at + 1;
    if (close == end || text.substr(close, scans_opening.size()) == scans_opening) return close;
  }
  return std::string_view::npos;
}

StateReading read_state(std::string_view text, BuildState& state, long long& version,
                        std::size_t& opening, std::string_view* walk, bool with_scans = false,
                        std::string_view* scans = nullptr, const FlowOptions* now = nullptr,
                        StateAgainst* against = nullptr) {
  opening = last_state_opening(text);
  if (opening == std::string_view::npos) return StateReading::Absent;
  StateCursor cursor{text, opening + state_opening.size()};
  version = cursor.number<long long>();
  if (!cursor.ok) return StateReading::Damaged;
  if (version != build_state_version) return StateReading::UnknownVersion;

  // The digest covers every byte before its own digits, and nothing but the closing bytes may
  // follow them: a cut anywhere, or a changed byte, fails one of the two.
  const std::size_t tail = digest_opening.size() + digest_digits + state_closing.size();
  if (text.size() < opening + tail || !text.ends_with(state_closing)) {
    return StateReading::Damaged;
  }
  const std::size_t digits = text.size() - state_closing.size() - digest_digits;
  if (text.substr(digits - digest_opening.size(), digest_opening.size()) != digest_opening ||
      text.substr(digits, digest_digits) != hex_of(digest_of(text.substr(0, digits)))) {
    return StateReading::Damaged;
  }

  BuildState read;
  cursor.expect(", \"started\": ");
  read.started = cursor.time();
  FlowOptions& options = read.options;
  cursor.expect(", \"options\": {\"roots\": ");
  // Against the current options, the two long lists are compared where they lie: thousands of
  // roots would otherwise be copied on every call only to be found the same.
  StateAgainst lists;
  std::size_t list_start = cursor.pos;
  if (against != nullptr) {
    lists.same_roots = same_strings(cursor, now->roots);
    if (cursor.ok) lists.roots = text.substr(list_start, cursor.pos - list_start);
  } else {
    options.roots = cursor.strings();
  }
  cursor.expect(", \"incdirs\": ");
  list_start = cursor.pos;
  if (against != nullptr) {
    lists.same_incdirs = same_strings(cursor, now->incdirs);
    if (cursor.ok) lists.incdirs = text.substr(list_start, cursor.pos - list_start);
  } else {
    options.incdirs = cursor.strings();
  }
  cursor.expect(", \"macros\": ");
  cursor.list([&] {
    MacroOption macro;
    cursor.expect("[");
    macro.name = cursor.string();
    cursor.expect(", ");
    macro.value = cursor.string();
    cursor.expect(", ");
    macro.undefine = cursor.boolean();
    cursor.expect("]");
    options.macros.push_back(std::move(macro));
  });
  cursor.expect(", \"library_dirs\": ");
  options.library_dirs = cursor.strings();
  cursor.expect(", \"library_files\": ");
  options.library_files = cursor.strings();
  cursor.expect(", \"library_extensions\": ");
  options.library_extensions = cursor.strings();
  cursor.expect(", \"all_branches\": ");
  options.all_branches = cursor.boolean();
  cursor.expect(", \"compiler\": ");
  const std::string compiler = cursor.string();
  if (const std::optional<Compiler> named = compiler_named(compiler)) {
    options.compiler = *named;
  } else if (compiler != compiler_name(Compiler::None)) {
    cursor.ok = false;
  }
  cursor.expect(", \"units\": ");
  options.units = cursor.boolean();
  cursor.expect(", \"tops\": ");
  options.tops = cursor.strings();
  cursor.expect("}, \"directories\": ");
  list_start = cursor.pos;
  if (against != nullptr) {
    // Only the directories that the decision stats are kept, as views; the covered ones, most
    // of them, are read again from the text in the rare call that asks for them.
    KeptDirectory dir;
    cursor.list([&] {
      read_directory(cursor, dir, lists.decoded);
      if (cursor.ok && !dir.covered) lists.uncovered.push_back(dir);
    });
    if (cursor.ok) lists.directories = text.substr(list_start, cursor.pos - list_start);
  } else {
    // Thousands of directories grown one doubling at a time copy each other into fresh pages
    // over and over, a page fault each; room for as many as the list's bytes could hold is
    // taken once instead. No path can spell the list's end (its quote would be escaped), so the
    // end found is the list's own; the pages reserved beyond what is used are never touched.
    constexpr std::string_view list_end = "]], \"links\": ";
    // The shortest entry a directory gets, with the ", " that parts it from the next.
    constexpr std::size_t smallest_entry =
        std::string_view("[\"\", true, false, 0, 0, [0, 0], [0, 0], \"\"], ").size();
    // An empty list has no such end of its own: the search would run on into what follows.
    const bool empty = !cursor.ok || text.substr(cursor.pos).starts_with("[]");
    const std::size_t end_at = empty ? std::string_view::npos : text.find(list_end, cursor.pos);
    if (end_at != std::string_view::npos) {
      read.directories.reserve((end_at - cursor.pos) / smallest_entry + 1);
    }
    std::deque<std::string> decoded;
    KeptDirectory dir;
    cursor.list([&] {
      read_directory(cursor, dir, decoded);
      if (!cursor.ok) return;
      // Made in its place: thousands of them are read on every call.
      keep_directory(dir, read.directories.emplace_back());
      if (!decoded.empty()) decoded.clear();
    });
  }
  cursor.expect(", \"links\": ");
  read.links = cursor.strings();
  cursor.expect(", \"own_names\": ");
  read.own_names = cursor.strings();
  cursor.expect(", \"unresolved\": ");
  cursor.list([&] {
    cursor.expect("[");
    std::string includer = cursor.string();
    cursor.expect(", ");
    std::string name = cursor.string();
    cursor.expect("]");
    read.unresolved.emplace_back(std::move(includer), std::move(name));
  });
  const std::size_t end = digits - digest_opening.size();
  std::string_view walk_list;
  if (cursor.ok && text.substr(cursor.pos, walk_opening.size()) == walk_opening) {
    cursor.pos += walk_opening.size();
    const std::size_t start = cursor.pos;
    cursor.pos = end_of_walk(text, start, end);
    if (cursor.pos == std::string_view::npos) {
      cursor.ok = false;
    } else {
      walk_list = text.substr(start, cursor.pos - start);
    }
  }
  std::string_view scans_list;
  if (cursor.ok && cursor.pos != end) {
    cursor.expect(scans_opening);
    if (cursor.ok) scans_list = text.substr(cursor.pos, end - cursor.pos);
    if (!with_scans) {
      // The digest vouches for the bytes up to end; only a caller that rebuilds reads them.
      if (cursor.ok) cursor.pos = end;
    } else {
      cursor.list([&] {
        ScanRecord scan;
        cursor.expect("[");
        scan.path = cursor.string();
        cursor.expect(", ");
        scan.mtime_bits = cursor.number<std::uint64_t>();
        cursor.expect(", ");
        scan.device = cursor.number<std::uint64_t>();
        cursor.expect(", ");
        scan.inode = cursor.number<std::uint64_t>();
        cursor.expect(", ");
        scan.ctime_ns = cursor.number<std::int64_t>();
        cursor.expect(", ");
        scan.names = cursor.strings();
        cursor.expect("]");
        read.scans.push_back(std::move(scan));
      });
    }
  }
  if (!cursor.ok || cursor.pos != digits - digest_opening.size()) return StateReading::Damaged;
  state = std::move(read);
  if (against != nullptr) *against = std::move(lists);
  if (walk != nullptr) *walk = walk_list;
  if (scans != nullptr) *scans = scans_list;
  return StateReading::Whole;
}

}  // namespace

StateReading read_build_state(std::string_view text, BuildState& state, long long& version,
                              std::size_t* library_end, std::string_view* walk,
                              std::string_view* scans) {
  std::size_t opening = 0;
  const StateReading reading = read_state(text, state, version, opening, walk, false, scans);
  if (library_end != nullptr) *library_end = opening;
  return reading;
}

StateReading read_build_state_against(std::string_view text, const FlowOptions& now,
                                      BuildState& state, long long& version, StateAgainst& against,
                                      std::size_t* library_end, std::string_view* walk,
                                      std::string_view* scans) {
  std::size_t opening = 0;
  const StateReading reading =
      read_state(text, state, version, opening, walk, false, scans, &now, &against);
  if (library_end != nullptr) *library_end = opening;
  return reading;
}

void read_kept_lists(const StateAgainst& against, BuildState& state) {
  StateCursor roots{against.roots};
  state.options.roots = roots.strings();
  StateCursor incdirs{against.incdirs};
  state.options.incdirs = incdirs.strings();
  state.directories.clear();
  each_kept_directory(against.directories, [&state](const KeptDirectory& dir) {
    keep_directory(dir, state.directories.emplace_back());
    return true;
  });
}

StateReading read_build_state_with_scans(std::string_view text, BuildState& state,
                                         long long& version) {
  std::size_t opening = 0;
  return read_state(text, state, version, opening, nullptr, true);
}

void append_scan_numbers(std::string& out, const ScanRecord& scan) {
  append_number(out, scan.mtime_bits);
  out += ", ";
  append_number(out, scan.device);
  out += ", ";
  append_number(out, scan.inode);
  out += ", ";
  append_number(out, scan.ctime_ns);
}

void append_state_time(std::string& out, const timespec& time) { append_time(out, time); }

void take_digest_again(std::string& document) {
  const std::size_t digits = document.size() - state_closing.size() - digest_digits;
  document.replace(digits, digest_digits,
                   hex_of(digest_of(std::string_view(document).substr(0, digits))));
}

std::string_view state_started_text(std::string_view text, std::size_t library_end) {
  constexpr std::string_view started_opening = ", \"started\": ";
  // Right behind the version's digits, the first such bytes after the state's opening.
  const std::size_t at = text.find(started_opening, library_end);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + started_opening.size();
  const std::size_t end = text.find(']', start);
  return end == std::string_view::npos ? std::string_view() : text.substr(start, end + 1 - start);
}

bool KeptScanReader::next(KeptScanText& scan) {
  if (failed || pos == list.size()) return false;
  // Literals are taken here rather than through StateCursor::expect, which the state's reader
  // wants inlined in its loops.
  StateCursor cursor{list, pos};
  const auto take = [&cursor](std::string_view literal) {
    if (cursor.ok && !cursor.take(literal)) cursor.ok = false;
  };
  // The list's opening bracket before the first scan, a separator before every other.
  take(pos == 0 ? "[" : ", ");
  take("[");
  if (cursor.ok && cursor.at('"')) {
    decoded.clear();
    if (!ExactReader::read_string(list, cursor.pos, scan.path, decoded)) cursor.ok = false;
  } else {
    cursor.ok = false;
  }
  take(", ");
  const std::size_t numbers = cursor.pos;
  scan.mtime_bits = cursor.number<std::uint64_t>();
  take(", ");
  scan.device = cursor.number<std::uint64_t>();
  take(", ");
  scan.inode = cursor.number<std::uint64_t>();
  take(", ");
  scan.ctime_ns = cursor.number<std::int64_t>();
  if (cursor.ok) scan.numbers = list.substr(numbers, cursor.pos - numbers);
  take(", ");
  const std::size_t names = cursor.pos;
  cursor.skip_list();
  if (cursor.ok) scan.names = list.substr(names, cursor.pos - names);
  take("]");
  if (!cursor.ok) {
    failed = true;
    return false;
  }
  pos = cursor.pos;
  // The list's closing bracket after the last scan.
  if (list.size() - pos == 1 && list[pos] == ']') ++pos;
  return true;
}

bool looks_like_document(std::string_view text) {
  constexpr std::string_view opening = json::document_opening;
  if (text.size() <= opening.size()) return opening.starts_with(text);
  return text.starts_with(opening);
}

}  // namespace hdlix::flow
