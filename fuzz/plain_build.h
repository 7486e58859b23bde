#pragma once

// A second reading of the build's and the check's rules, written for the fuzz target only:
// plain recursion, ordered maps and the plain scanner, checkable against the rules line by
// line. The build fuzzer builds and checks every tree with both and requires the same
// result, message and records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/dependency_database.h"
#include "db/file_info.h"
#include "plain_scanner.h"

namespace hdlix::fuzz {

class PlainBuild {
 public:
  int build() {
    files.clear();
    root_records.clear();
    error.clear();
    for (const std::string& root : roots) {
      add_incdir_if_absent(directory_of(root));
      const FileInfo record = scan(root);
      if (!error.empty()) return -1;
      root_records.push_back(record);
    }
    return 0;
  }

  // Whether db still describes roots and nothing it records is newer than reference_time:
  // 1 or 0. The order of the walk cannot change the answer, only how much it stats.
  static int check_up_to_date(const DependencyDatabase& db, const std::vector<std::string>& roots,
                              double reference_time) {
    if (roots.size() != db.root_files.size()) return 0;
    std::set<std::string> visited;
    const auto unchanged = [&](const auto& self, const std::string& path) -> bool {
      const FileInfo* record = db.find(path);
      if (record == nullptr) return false;
      if (!visited.insert(path).second) return true;
      double time;
      if (!stat_time(path, time) || time == 0.0 || time > reference_time) return false;
      for (const std::string& include : record->includes) {
        if (!self(self, include)) return false;
      }
      return true;
    };
    for (std::size_t i = 0; i < roots.size(); ++i) {
      if (roots[i] != db.root_files[i].name) return 0;
      if (!unchanged(unchanged, roots[i])) return 0;
    }
    return 1;
  }

  std::vector<std::string> incdirs;
  std::vector<std::string> roots;
  std::map<std::string, std::string> include_cache;
  std::map<std::string, FileInfo> files;
  std::vector<FileInfo> root_records;
  std::string error;

 private:
  static std::string directory_of(const std::string& path) {
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? "." : path.substr(0, last);
  }

  // A path holding a NUL byte names no file: the system would see only the bytes before it.
  static bool stat_time(const std::string& path, double& time) {
    struct stat status;
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &status) != 0) return false;
    time = static_cast<double>(status.st_mtim.tv_sec) +
           static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    return true;
  }

  // A FIFO or a device opens without waiting and reads as empty, like a directory.
  static bool read_file(const std::string& path, std::string& text) {
    if (path.find('\0') != std::string::npos) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(fd);
    return true;
  }

  void add_incdir_if_absent(const std::string& dir) {
    for (const std::string& known : incdirs) {
      if (known == dir) return;
    }
    incdirs.push_back(dir);
  }

  std::string resolve_include(const std::string& name) {
    const auto cached = include_cache.find(name);
    if (cached != include_cache.end()) return cached->second;
    for (const std::string& dir : incdirs) {
      const std::string candidate = dir + "/" + name;
      double unused;
      if (stat_time(candidate, unused)) {
        include_cache[name] = candidate;
        return candidate;
      }
    }
    return {};
  }

  FileInfo scan(const std::string& path) {
    const auto known = files.find(path);
    if (known != files.end()) return known->second;
    FileInfo record;
    record.name = path;
    if (!stat_time(path, record.timestamp)) record.timestamp = 0.0;
    files[path] = record;
    std::string text;
    if (!read_file(path, text)) {
      error = "Failed to open file: " + path;
      return record;
    }
    PlainScanner scanner(text);
    scanner.run();
    for (const std::string& name : scanner.includes) {
      const std::string resolved = resolve_include(name);
      if (resolved.empty()) continue;
      add_incdir_if_absent(directory_of(resolved));
      scan(resolved);
      record.includes.push_back(resolved);
    }
    files[path] = record;
    return record;
  }
};

}  // namespace hdlix::fuzz
