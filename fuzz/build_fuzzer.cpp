// The whole road of a caller: the input is cut into a few small files in a fresh directory
// tree, built with one or two include directories, written, loaded into a new context and
// checked. Nothing may crash, the loaded document must check as up to date at the time the
// files were given, and a plain reading of the build's rules must record the same.
//
// Input layout (any bytes are accepted; this is only how they are read):
//   <control bytes>//@ <name>\n<content>\n//@ <name>\n<content>...
// The first "//@ " and each one at the start of a line start a file; the rest of that line is
// its name, slashes making subdirectories. The control bytes pick the include directories
// among the directories made, how many files are roots, how the paths are spelt, and which
// recorded file, if any, is touched or removed before a last check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/dependency_database.h"
#include "db/json_reader.h"
#include "fuzz_support.h"
#include "hdlix.h"
#include "plain_build.h"

namespace {

using hdlix::fuzz::require;

constexpr std::string_view file_marker = "//@ ";
constexpr std::size_t max_files = 8;
constexpr std::size_t max_components = 4;
constexpr std::size_t max_component_length = 40;
// Every file and directory gets this modification time; it is also the reference time of the
// check, since a time equal to the reference counts as unchanged.
constexpr std::int64_t given_seconds = 1500000000;
constexpr std::int64_t given_nanoseconds = 250000000;
constexpr double given_time = 1500000000.25;

struct SourceFile {
  std::string name;
  std::string_view content;
};

std::filesystem::path scratch_base;

// A relative path of a few plain components, never "." or "..", never starting with a
// backslash (whose directory would be the empty string, and so the file system's root).
std::string usable_name(std::string_view raw, std::size_t index) {
  std::vector<std::string> components;
  std::string current;
  const auto finish_component = [&] {
    if (current.empty()) return;
    if (current == "." || current == "..") current = "_";
    if (current.size() > max_component_length) current.resize(max_component_length);
    if (components.size() < max_components) components.push_back(current);
    current.clear();
  };
  for (const char byte : raw) {
    if (byte == '/') {
      finish_component();
    } else {
      current.push_back(byte == '\0' ? '_' : byte);
    }
  }
  finish_component();
  if (components.empty()) return "f" + std::to_string(index) + ".v";
  std::string name;
  for (const auto& component : components) {
    if (!name.empty()) name += '/';
    name += component;
  }
  if (name[0] == '\\') name[0] = '_';
  return name;
}

std::vector<SourceFile> cut_into_files(std::string_view input, std::string_view& control) {
  std::vector<std::size_t> starts;
  for (std::size_t at = input.find(file_marker); at != std::string_view::npos;
       at = input.find(file_marker, at + 1)) {
    if (starts.empty() || input[at - 1] == '\n') starts.push_back(at);
  }
  control = input.substr(0, starts.empty() ? input.size() : starts.front());
  std::vector<SourceFile> files;
  for (std::size_t i = 0; i < starts.size() && files.size() < max_files; ++i) {
    const std::size_t begin = starts[i] + file_marker.size();
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : input.size();
    const std::string_view section = input.substr(begin, end - begin);
    const std::size_t line_end = std::min(section.find('\n'), section.size());
    const std::string_view content =
        line_end < section.size() ? section.substr(line_end + 1) : std::string_view{};
    files.push_back({usable_name(section.substr(0, line_end), files.size()), content});
  }
  return files;
}

// Writes the file and its directories; false when the name collides with what exists.
bool write_file(const SourceFile& file) {
  std::error_code ec;
  const std::filesystem::path path(file.name);
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
  }
  const int fd = ::open(file.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < file.content.size()) {
    const ssize_t wrote = ::write(fd, file.content.data() + done, file.content.size() - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
  return done == file.content.size();
}

void give_every_entry_the_time(const std::filesystem::path& root) {
  timespec times[2];
  times[0].tv_sec = given_seconds;
  times[0].tv_nsec = given_nanoseconds;
  times[1] = times[0];
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    require(::utimensat(AT_FDCWD, it->path().c_str(), times, 0) == 0, "setting a time");
  }
  require(::utimensat(AT_FDCWD, root.c_str(), times, 0) == 0, "setting the root's time");
}

hdlix_context* make_context(const std::vector<std::string>& incdirs,
                            const std::vector<std::string>& roots) {
  hdlix_context* ctx = hdlix_create();
  require(ctx != nullptr, "a context is created");
  for (const auto& dir : incdirs) require(hdlix_add_incdir(ctx, dir.c_str()) == 0, "add_incdir");
  for (const auto& root : roots) require(hdlix_add_root_file(ctx, root.c_str()) == 0, "add_root");
  return ctx;
}

hdlix::DependencyDatabase load(const std::string& text) {
  hdlix::DependencyDatabase db;
  require(hdlix::load_json(db, text), "a written document loads");
  return db;
}

void require_consistent_build(const hdlix::DependencyDatabase& db,
                              const std::vector<std::string>& roots, bool complete) {
  for (const auto& [key, record] : db.file_info) {
    require(record.name == key, "a built record is named by its key");
    if (complete) require(record.timestamp == given_time, "a built record has the file's time");
    for (const auto& include : record.includes) {
      require(db.file_info.count(include) == 1, "every recorded include has its own record");
    }
  }
  require(db.root_files.size() <= roots.size(), "no more root records than roots");
  if (complete) require(db.root_files.size() == roots.size(), "one root record per root");
  for (std::size_t i = 0; i < db.root_files.size(); ++i) {
    require(db.root_files[i].name == roots[i], "root records follow the roots in order");
    const auto entry = db.file_info.find(roots[i]);
    require(entry != db.file_info.end() && entry->second == db.root_files[i],
            "a root record is a copy of its file_info record");
  }
}

// A time as a document keeps it: six decimals.
double as_written(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return std::strtod(text, nullptr);
}

hdlix::FileInfo as_written(hdlix::FileInfo record) {
  record.timestamp = as_written(record.timestamp);
  return record;
}

// A record as C-escaped text, for the report of a property that failed.
std::string describe(const hdlix::FileInfo& record) {
  std::string text;
  const auto quoted = [&text](const std::string& bytes) {
    text += '"';
    for (const char byte : bytes) {
      const auto value = static_cast<unsigned char>(byte);
      if (value < 0x20 || value >= 0x7F || byte == '"' || byte == '\\') {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", value);
        text += escape;
      } else {
        text += byte;
      }
    }
    text += '"';
  };
  quoted(record.name);
  text += " " + std::to_string(record.timestamp) + " [";
  for (const auto& include : record.includes) {
    quoted(include);
    text += " ";
  }
  return text + "]";
}

// The same build by the plain reading of the rules: the same result, message and records.
void require_plain_agrees(const std::vector<std::string>& incdirs,
                          const std::vector<std::string>& roots, bool build_twice, int result,
                          const char* error, const hdlix::DependencyDatabase& db) {
  hdlix::fuzz::PlainBuild plain;
  plain.incdirs = incdirs;
  plain.roots = roots;
  int plain_result = plain.build();
  if (build_twice && plain_result == 0) plain_result = plain.build();
  require(plain_result == result, "the plain reading gives the same result");
  require(plain.error == (error == nullptr ? "" : error),
          "the plain reading gives the same message");
  require(plain.root_records.size() == db.root_files.size(),
          "the plain reading records as many roots");
  for (std::size_t i = 0; i < db.root_files.size(); ++i) {
    if (as_written(plain.root_records[i]) != db.root_files[i]) {
      std::fprintf(stderr, "root %zu: built %s\nplain %s\n", i, describe(db.root_files[i]).c_str(),
                   describe(plain.root_records[i]).c_str());
    }
    require(as_written(plain.root_records[i]) == db.root_files[i],
            "the plain reading records the same roots");
  }
  require(plain.files.size() == db.file_info.size(), "the plain reading records as many files");
  for (const auto& [path, record] : plain.files) {
    const auto built = db.file_info.find(path);
    if (built != db.file_info.end() && built->second != as_written(record)) {
      std::fprintf(stderr, "built %s\nplain %s\n", describe(built->second).c_str(),
                   describe(record).c_str());
    }
    require(built != db.file_info.end() && built->second == as_written(record),
            "the plain reading records the same files");
  }
}

// What happens to one recorded file after the build: nothing, a later time, or removal.
struct Change {
  enum class Kind { None, Touch, Remove } kind = Kind::None;
  // Which recorded file, counted in the order of their paths.
  unsigned pick = 0;
};

void apply(const Change& change, const hdlix::DependencyDatabase& db) {
  if (change.kind == Change::Kind::None || db.file_info.empty()) return;
  std::set<std::string> paths;
  for (const auto& [path, record] : db.file_info) paths.insert(path);
  auto chosen = paths.begin();
  std::advance(chosen, change.pick % paths.size());
  if (change.kind == Change::Kind::Remove) {
    // Only a file; a directory stays, and with it everything below.
    ::unlink(chosen->c_str());
    return;
  }
  timespec times[2];
  times[0].tv_sec = given_seconds + 1;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, chosen->c_str(), times, 0);
}

void build_write_load_check(const std::vector<std::string>& incdirs,
                            const std::vector<std::string>& roots, bool build_twice,
                            const Change& change) {
  hdlix_context* built = make_context(incdirs, roots);
  int result = hdlix_build(built);
  if (build_twice && result == 0) result = hdlix_build(built);
  const char* error = hdlix_get_error(built);
  if (result == 0) {
    require(error == nullptr, "a successful build leaves no message");
  } else {
    require(result == -1 && error != nullptr &&
                std::string_view(error).starts_with("Failed to open file: "),
            "a failed build says which file did not open");
  }
  const std::string written = hdlix_get_json(built);
  const hdlix::DependencyDatabase db = load(written);
  require_consistent_build(db, roots, result == 0);
  require_plain_agrees(incdirs, roots, build_twice, result, error, db);
  if (result == 0) {
    require(hdlix_check_up_to_date(built, given_time) == 1, "a fresh build is up to date");
    require(hdlix_check_up_to_date(built, given_time - 0.5) == 0,
            "a build is not up to date before its files were written");
  }
  hdlix_destroy(built);

  hdlix_context* loaded = make_context(incdirs, roots);
  require(hdlix_load_json(loaded, written.c_str()) == 0, "the written document loads");
  require(hdlix_get_error(loaded) == nullptr, "a load that succeeds sets no message");
  if (result == 0) {
    require(hdlix_check_up_to_date(loaded, given_time) == 1, "a loaded build is up to date");
  }
  const std::string rewritten = hdlix_get_json(loaded);
  require(hdlix::fuzz::sorted_document(load(rewritten)) == hdlix::fuzz::sorted_document(db),
          "a loaded document is written again unchanged");

  apply(change, db);
  require(hdlix_check_up_to_date(loaded, given_time) ==
              hdlix::fuzz::PlainBuild::check_up_to_date(db, roots, given_time),
          "the plain reading of the check agrees after a file changed");
  hdlix_destroy(loaded);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code ec;
  scratch_base = "/dev/shm";
  if (::access(scratch_base.c_str(), W_OK) != 0) {
    scratch_base = std::filesystem::temp_directory_path(ec);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A ".." could lead an include out of the scratch tree to whatever the machine holds.
  if (input.find("..") != std::string_view::npos) return 0;
  std::string_view control;
  const std::vector<SourceFile> files = cut_into_files(input, control);
  if (files.empty()) return 0;
  const auto control_byte = [&](std::size_t i) {
    return i < control.size() ? static_cast<unsigned char>(control[i]) : 0u;
  };
  const unsigned flags = control_byte(0);

  std::string pattern = (scratch_base / "hdlix-build-fuzz-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "a scratch directory is made");
  const std::filesystem::path scratch = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch);

  std::vector<std::string> written;
  std::set<std::string> directories{"."};
  for (const auto& file : files) {
    if (!write_file(file)) continue;
    written.push_back(file.name);
    const std::filesystem::path parent = std::filesystem::path(file.name).parent_path();
    if (!parent.empty()) directories.insert(parent.string());
  }
  if (!written.empty()) {
    give_every_entry_the_time(".");
    const std::vector<std::string> dirs(directories.begin(), directories.end());
    std::vector<std::string> incdirs{dirs[control_byte(1) % dirs.size()]};
    if (flags & 0x04) incdirs[0] += '/';
    if (flags & 0x01) incdirs.push_back(dirs[control_byte(2) % dirs.size()]);
    std::vector<std::string> roots;
    const std::size_t root_count = std::min<std::size_t>(written.size(), 1 + ((flags >> 1) & 1));
    for (std::size_t i = 0; i < root_count; ++i) {
      roots.push_back((flags & 0x08) ? "./" + written[i] : written[i]);
    }
    Change change;
    if (flags & 0x20) change.kind = (flags & 0x40) ? Change::Kind::Remove : Change::Kind::Touch;
    change.pick = control_byte(3);
    build_write_load_check(incdirs, roots, (flags & 0x10) != 0, change);
  }

  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
