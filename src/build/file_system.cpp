#include "build/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace hdlix {
namespace {

// Bytes read per call once a file has outgrown the size that fstat reported.
constexpr std::size_t growth_chunk = 16384;

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool stat_path(const std::string& path, struct stat& status) {
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0;
}

// Reads from fd until end of file. expected_size (from fstat) only sizes the string once:
// a file that grows or shrinks while it is read still yields every byte up to its end.
// A read error keeps the bytes read before it; only a failed open counts as a failure.
void read_to_end(int fd, std::size_t expected_size, std::string& text) {
  text.resize(expected_size);
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      text.resize(filled);
      return;
    }
  }
  // The common case ends here with one empty read; only a file that grew pays for copies.
  char chunk[growth_chunk];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    } else if (!(got < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace

std::optional<double> file_mtime(const std::string& path) {
  struct stat status;
  if (!stat_path(path, status)) return std::nullopt;
  return static_cast<double>(status.st_mtim.tv_sec) +
         static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

bool path_exists(const std::string& path) {
  struct stat status;
  return stat_path(path, status);
}

bool read_whole_file(const std::string& path, std::string& text) {
  text.clear();
  if (holds_nul(path)) return false;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one; O_NOCTTY keeps
  // a terminal from becoming the caller's controlling terminal.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // The type is taken from what was opened, not from an earlier stat of the path, which
  // may have named something else by now.
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    read_to_end(fd, static_cast<std::size_t>(status.st_size), text);
  }
  ::close(fd);
  return true;
}

}  // namespace hdlix
