#include "flow/build_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "build/file_system.h"
#include "build/search_watch.h"
#include "db/dependency_database.h"
#include "db/exact_reader.h"
#include "db/json_format.h"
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
constexpr std::size_t digest_digits = 16;

// A file system that stamps whole seconds (ext4 with small inodes) or even seconds (FAT)
// shows a time with no nanoseconds; such a time only says the change happened within the
// two seconds that follow it.
constexpr long coarse_margin_seconds = 2;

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

// A 64-bit digest against a cut or a damaged byte, not against a forger: FNV-1a's
// multiplier over whole words, with a final shift so that the last word mixes in too.
std::uint64_t digest_of(std::string_view bytes) {
  constexpr std::uint64_t prime = 0x100000001b3ull;
  std::uint64_t hash = 0xcbf29ce484222325ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * prime;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * prime;
  }
  hash ^= hash >> 32;
  return hash * prime;
}

std::string hex_of(std::uint64_t value) {
  constexpr char digits[] = "0123456789abcdef";
  std::string out(digest_digits, '0');
  for (std::size_t i = digest_digits; i-- > 0; value >>= 4) out[i] = digits[value & 0xF];
  return out;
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

  std::string string() {
    if (!at('"')) {
      ok = false;
      return {};
    }
    std::string_view value;
    if (!ExactReader::read_string(text, pos, value, decoded)) {
      ok = false;
      return {};
    }
    std::string copy(value);
    decoded.clear();
    return copy;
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

  std::vector<std::string> strings() {
    std::vector<std::string> values;
    list([&] { values.push_back(string()); });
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

bool same_macros(const std::vector<MacroOption>& a, const std::vector<MacroOption>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value || a[i].undefine != b[i].undefine) {
      return false;
    }
  }
  return true;
}

// Why two sets of options would not give the same build, or empty when they would.
std::string options_change(const FlowOptions& kept, const FlowOptions& now) {
  if (kept.roots != now.roots) return "the root files changed";
  if (kept.incdirs != now.incdirs) return "the include directories changed";
  if (!same_macros(kept.macros, now.macros)) return "the predefined macros changed";
  if (kept.library_dirs != now.library_dirs || kept.library_files != now.library_files ||
      kept.library_extensions != now.library_extensions) {
    return "the library options changed";
  }
  if (kept.all_branches != now.all_branches) return "--all-branches changed";
  if (kept.compiler != now.compiler) return "--compiler changed";
  if (kept.units != now.units) return "--units changed";
  if (kept.tops != now.tops) return "the top units changed";
  return {};
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Why a kept directory no longer stands for what the build saw, or empty. A change of its
// status alone (permissions, owner) goes into status_change instead, so that a change of its
// entries elsewhere, which says more, is named first.
std::string directory_change(const DirectoryState& kept, const BuildState& state,
                             std::string& status_change) {
  const timespec& started = state.started;
  const DirectoryState now =
      kept.listing.empty() ? stat_directory(kept.path) : list_directory(kept.path, state.own_names);
  const std::string name = "directory " + quoted(kept.path);
  if (kept.present != now.present) return name + (now.present ? " appeared" : " is gone");
  if (!kept.present) return {};
  if (kept.device != now.device || kept.inode != now.inode) {
    return name + " is another directory now";
  }
  // The listing was taken before the build started, so it needs no margin.
  if (!kept.listing.empty()) return kept.listing == now.listing ? std::string() : name + " changed";
  if (kept.mtime.tv_sec != now.mtime.tv_sec || kept.mtime.tv_nsec != now.mtime.tv_nsec) {
    return name + " changed";
  }
  // Compared without the margin the time gets: a tree dated (which moves the status time) just
  // before a build would never be trusted, and a chmod during the build itself is not sought.
  if (status_change.empty() &&
      (kept.ctime.tv_sec != now.ctime.tv_sec || kept.ctime.tv_nsec != now.ctime.tv_nsec)) {
    status_change = name + " changed its permissions, owner or attributes";
  }
  if (!clearly_before(now.mtime, started)) {
    return name + " was modified too close to the build's start to be trusted";
  }
  return {};
}

}  // namespace

bool same_scan_options(const FlowOptions& kept, const FlowOptions& now) {
  return same_macros(kept.macros, now.macros) && kept.all_branches == now.all_branches &&
         kept.compiler == now.compiler;
}

bool is_before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool clearly_before(const timespec& time, const timespec& started) {
  if (time.tv_nsec != 0) return is_before(time, started);
  return !is_before(started, timespec{time.tv_sec + coarse_margin_seconds, 0});
}

bool is_own_temporary(std::string_view name) {
  constexpr std::size_t random_bytes = 6;
  const std::size_t infix = name.rfind(own_temporary_infix);
  return !name.empty() && name[0] == '.' && infix != std::string_view::npos &&
         name.size() == infix + own_temporary_infix.size() + random_bytes;
}

DirectoryState list_directory(const std::string& path, const std::vector<std::string>& own_names) {
  DirectoryState state = stat_directory(path);
  if (!state.present) return state;
  std::vector<std::string> names;
  list_entry_names(path, names);
  std::erase_if(names, [&own_names](const std::string& name) {
    return is_own_temporary(name) ||
           std::find(own_names.begin(), own_names.end(), name) != own_names.end();
  });
  std::sort(names.begin(), names.end());
  std::string joined;
  // A 0 byte cannot be part of a name, so it keeps the names apart.
  for (const std::string& name : names) joined.append(name).push_back('\0');
  state.listing = hex_of(digest_of(joined));
  return state;
}

namespace {

// The path of the directory that holds the last component of path, as the system reads it.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Marks each absent directory whose appearance another kept directory's time would show.
void cover_absent_directories(std::vector<DirectoryState>& directories) {
  std::unordered_set<std::string_view> timed;
  for (const DirectoryState& dir : directories) {
    if (dir.present && dir.listing.empty()) timed.insert(dir.path);
  }
  for (DirectoryState& dir : directories) {
    if (dir.present || dir.path.empty() || dir.path.back() == '/') continue;
    // Up to the nearest ancestor that exists; its entry on the way must be missing outright.
    std::string entry = dir.path;
    std::string ancestor = parent_of(entry);
    while (ancestor != entry && !stat_directory(ancestor).present) {
      entry = ancestor;
      ancestor = parent_of(entry);
      if (entry == "/" || entry == ".") break;
    }
    dir.covered = timed.count(ancestor) != 0 && entry != ancestor && has_no_entry(entry);
  }
}

}  // namespace

DirectoryState stat_directory(const std::string& path) {
  DirectoryState state;
  state.path = path;
  if (const std::optional<EntryTimes> times = entry_times(path); times && times->directory) {
    state.present = true;
    state.device = times->device;
    state.inode = times->inode;
    state.mtime = times->mtime;
    state.ctime = times->ctime;
  }
  return state;
}

BuildState capture_build_state(const FlowOptions& options, const SearchWatch& watch,
                               timespec started, const std::vector<DirectoryState>& listed,
                               const std::vector<std::string>& own_names) {
  BuildState state;
  state.started = started;
  state.options = options;
  state.own_names = own_names;
  state.directories.reserve(watch.directories.size());
  for (const std::string& dir : watch.directories) {
    DirectoryState now = stat_directory(dir);
    for (const DirectoryState& before : listed) {
      if (now.present && before.present && now.device == before.device &&
          now.inode == before.inode) {
        now.listing = before.listing;
      }
    }
    state.directories.push_back(std::move(now));
  }
  cover_absent_directories(state.directories);
  state.links = watch.links;
  state.unresolved = watch.unresolved;
  return state;
}

std::string write_document_with_state(std::string_view library_document, const BuildState& state) {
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
  if (!state.scans.empty()) {
    out += ", \"scans\": [";
    for (std::size_t i = 0; i < state.scans.size(); ++i) {
      const ScanRecord& scan = state.scans[i];
      if (i != 0) out += ", ";
      out += '[';
      append_string(out, scan.path);
      out += ", ";
      append_number(out, scan.mtime_bits);
      out += ", ";
      append_number(out, scan.device);
      out += ", ";
      append_number(out, scan.inode);
      out += ", ";
      append_number(out, scan.ctime_ns);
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

StateReading read_state(std::string_view text, BuildState& state, long long& version,
                        std::size_t& opening, bool with_scans = false) {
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
  options.roots = cursor.strings();
  cursor.expect(", \"incdirs\": ");
  options.incdirs = cursor.strings();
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
  cursor.list([&] {
    DirectoryState dir;
    cursor.expect("[");
    dir.path = cursor.string();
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
    dir.listing = cursor.string();
    cursor.expect("]");
    read.directories.push_back(std::move(dir));
  });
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
  if (cursor.ok && cursor.pos != end) {
    cursor.expect(", \"scans\": ");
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
  return StateReading::Whole;
}

}  // namespace

StateReading read_build_state(std::string_view text, BuildState& state, long long& version) {
  std::size_t opening = 0;
  return read_state(text, state, version, opening);
}

StateReading read_build_state_with_scans(std::string_view text, BuildState& state,
                                         long long& version) {
  std::size_t opening = 0;
  return read_state(text, state, version, opening, true);
}

bool looks_like_document(std::string_view text) {
  constexpr std::string_view opening = json::document_opening;
  if (text.size() <= opening.size()) return opening.starts_with(text);
  return text.starts_with(opening);
}

namespace {

// The decision on text under options. The records are asked of records_of only once the state
// and the options allow the document to be up to date at all; when records_of cannot give
// them (false), the answer is nullopt, for the caller to load the document and ask again.
// state_out gets the kept state only with a verdict of up to date.
template <typename RecordsOf>
std::optional<Verdict> decide(std::string_view text, const FlowOptions& options,
                              std::optional<double> reference, BuildState* state_out,
                              RecordsOf records_of) {
  BuildState state;
  long long version = 0;
  std::size_t opening = 0;
  Verdict verdict;
  switch (read_state(text, state, version, opening)) {
    case StateReading::Whole:
      break;
    case StateReading::Absent:
      verdict.reason = "no build state kept (written by another command, or cut short)";
      return verdict;
    case StateReading::Damaged:
      verdict.reason = "cut short or damaged";
      return verdict;
    case StateReading::UnknownVersion:
      verdict.reason = "build state of version " + std::to_string(version) +
                       ", this hdlix keeps version " + std::to_string(build_state_version);
      return verdict;
  }
  verdict.reason = options_change(state.options, options);
  if (!verdict.reason.empty()) return verdict;
  KeptRecords records;
  if (!records_of(text.substr(0, opening), records)) return std::nullopt;
  // With design units the document's roots are the sources the build chose: found by library
  // search or trimmed to the tops, from options and from files and directories all checked
  // below, so the same inputs choose the same roots again.
  bool same_roots = units_wanted(options) || records.roots().size() == options.roots.size();
  for (std::size_t i = 0; same_roots && !units_wanted(options) && i < options.roots.size(); ++i) {
    same_roots = records.roots()[i] == options.roots[i];
  }
  if (!same_roots) {
    verdict.reason = "the document's roots are not those of its build state";
    return verdict;
  }
  verdict.reason = records.first_changed_file(state.started, reference, units_wanted(options));
  if (!verdict.reason.empty()) return verdict;
  std::string status_change;
  for (const DirectoryState& dir : state.directories) {
    // Its ancestor, checked in this same loop, stands for it.
    if (dir.covered) continue;
    verdict.reason = directory_change(dir, state, status_change);
    if (!verdict.reason.empty()) return verdict;
  }
  for (const std::string& link : state.links) {
    if (path_exists(link)) {
      verdict.reason = "link " + quoted(link) + " leads to a file now";
      return verdict;
    }
  }
  if (!status_change.empty()) {
    // An entry made with its directory's old time put back shows only in the status time; a
    // covered directory that appeared then says more.
    for (const DirectoryState& dir : state.directories) {
      std::string ignored;
      if (dir.covered) verdict.reason = directory_change(dir, state, ignored);
      if (!verdict.reason.empty()) return verdict;
    }
    verdict.reason = std::move(status_change);
    return verdict;
  }
  verdict.up_to_date = true;
  if (state_out != nullptr) *state_out = std::move(state);
  return verdict;
}

}  // namespace

Verdict decide_up_to_date(std::string_view text, const DependencyDatabase& db,
                          const FlowOptions& options, std::optional<double> reference,
                          BuildState* state_out) {
  return *decide(text, options, reference, state_out,
                 [&db](std::string_view, KeptRecords& records) {
                   records.take(db);
                   return true;
                 });
}

std::optional<Verdict> decide_up_to_date(std::string_view text, const FlowOptions& options,
                                         std::optional<double> reference, BuildState* state_out) {
  return decide(text, options, reference, state_out,
                [](std::string_view library_part, KeptRecords& records) {
                  return records.read(library_part);
                });
}

}  // namespace hdlix::flow
