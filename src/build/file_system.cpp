#include "build/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

namespace hdlix {
namespace {

// Bytes read per call once a file has outgrown the size that fstat reported.
constexpr std::size_t growth_chunk = 16384;

// Bytes asked of getdents64 per call: a directory of a few thousand entries in one or two.
constexpr std::size_t listing_chunk = 65536;

// Not every header defines the flag; its value is fixed by the kernel's interface.
#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif
#ifndef F2FS_SUPER_MAGIC
#define F2FS_SUPER_MAGIC 0xF2F52010
#endif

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

// Opens path for reading without blocking on a FIFO or a terminal; -1 on failure.
int open_for_reading(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting for one; O_NOCTTY keeps
  // a terminal from becoming the caller's controlling terminal.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads into text until it holds size bytes or the file ends; keeps what was read. Whatever
// text held before is overwritten, not cleared first: a buffer reused from file to file then
// has only its growth zero-filled by the resize, not every file's bytes.
void read_at_most(int fd, std::size_t size, std::string& text) {
  text.resize(size);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, text.data() + filled, size - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (!(got < 0 && errno == EINTR)) {
      break;
    }
  }
  text.resize(filled);
}

// Whether the directory open at fd matches names byte for byte. Only file systems whose
// names are compared as bytes unless a directory carries the case-folding flag pass, and only
// when the flag can be read and is clear; anything else may match a name spelt differently.
bool compares_names_exactly(int fd) {
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      break;
    default:
      return false;
  }
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (static_cast<unsigned>(flags) & FS_CASEFOLD_FL) == 0;
}

}  // namespace

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat status;
  if (!stat_path(path, status)) return std::nullopt;
  FileStatus result;
  result.mtime = seconds_of(status.st_mtim);
  result.regular = S_ISREG(status.st_mode);
  result.size = static_cast<std::uint64_t>(status.st_size);
  result.device = static_cast<std::uint64_t>(status.st_dev);
  result.inode = static_cast<std::uint64_t>(status.st_ino);
  result.ctime_ns = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 +
                    static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  return result;
}

bool read_file_after_stat(const std::string& path, const std::optional<FileStatus>& status,
                          std::string& text) {
  if (!status || (status->regular && status->size == 0)) return read_whole_file(path, text);
  const int fd = holds_nul(path) ? -1 : open_for_reading(path);
  if (fd < 0) {
    text.clear();
    return false;
  }
  if (status->regular && status->size <= std::numeric_limits<std::size_t>::max()) {
    read_at_most(fd, static_cast<std::size_t>(status->size), text);
  } else {
    text.clear();
  }
  ::close(fd);
  return true;
}

bool list_directory_exactly(const std::string& dir, DirectoryNames& names) {
  names.bytes.clear();
  names.offsets.clear();
  if (dir.empty() || holds_nul(dir)) return false;
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // The walk to dir is the one a stat of any path below it makes: where it finds nothing, or
  // something that is not a directory, no such stat can succeed, and the listing is exactly
  // empty. Any other failure (a directory that may be searched but not read) decides nothing.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  bool exact = compares_names_exactly(fd);
  // Not zeroed: getdents64 writes every byte that is read back.
  std::unique_ptr<char[]> chunk;
  if (exact) chunk = std::make_unique_for_overwrite<char[]>(listing_chunk);
  while (exact) {
    const ssize_t got = ::getdents64(fd, chunk.get(), listing_chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      exact = got == 0;
      break;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(chunk.get() + at);
      at += entry->d_reclen;
      if (names.bytes.size() > std::numeric_limits<std::uint32_t>::max() - 256) {
        exact = false;
        break;
      }
      names.offsets.push_back(static_cast<std::uint32_t>(names.bytes.size()));
      names.bytes.append(entry->d_name).push_back('\0');
    }
  }
  ::close(fd);
  return exact;
}

std::optional<double> file_mtime(const std::string& path) {
  struct stat status;
  if (!stat_path(path, status)) return std::nullopt;
  return seconds_of(status.st_mtim);
}

std::optional<double> file_mtime(const char* path) {
  struct stat status;
  if (::stat(path, &status) != 0) return std::nullopt;
  return seconds_of(status.st_mtim);
}

bool path_exists(const std::string& path) {
  struct stat status;
  return stat_path(path, status);
}

bool read_stream(const std::string& path, std::size_t limit, std::string& text, std::string& why) {
  text.clear();
  if (holds_nul(path)) {
    why = "the name holds a 0 byte";
    return false;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0;
  if (!ok) {
    why = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    why = "is a directory";
    ok = false;
  } else if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > limit) {
    why = "larger than " + std::to_string(limit) + " bytes";
    ok = false;
  }
  char chunk[growth_chunk];
  while (ok) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      ok = false;
    } else if (text.size() + static_cast<std::size_t>(got) > limit) {
      // A device that never ends, or a pipe that is fed without end.
      why = "larger than " + std::to_string(limit) + " bytes";
      ok = false;
    } else {
      text.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (!ok) text.clear();
  return ok;
}

std::optional<EntryTimes> entry_times(const std::string& path, bool follow_links) {
  struct stat status;
  if (holds_nul(path)) {
    errno = ENOENT;
    return std::nullopt;
  }
  if ((follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
    return std::nullopt;
  }
  EntryTimes times;
  times.directory = S_ISDIR(status.st_mode);
  times.regular = S_ISREG(status.st_mode);
  times.device = static_cast<std::uint64_t>(status.st_dev);
  times.inode = static_cast<std::uint64_t>(status.st_ino);
  times.mtime = status.st_mtim;
  times.ctime = status.st_ctim;
  return times;
}

std::optional<std::string> symbolic_link_target(const std::string& path) {
  struct stat status;
  if (holds_nul(path) || ::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return std::nullopt;
  }
  // The size lstat gives a link is its target's length on most file systems; the spare room
  // tells a target that grew since from one that fits.
  std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

int open_regular_file(const std::string& path, timespec* mtime, int& error_number,
                      std::uint64_t& size) {
  if (holds_nul(path)) {
    error_number = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_number = errno;
    return -1;
  }
  struct stat status;
  int number = 0;
  if (::fstat(fd, &status) != 0) {
    number = errno;
  } else if (!S_ISREG(status.st_mode)) {
    number = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  }
  if (number != 0) {
    ::close(fd);
    error_number = number;
    return -1;
  }
  if (mtime != nullptr) *mtime = status.st_mtim;
  size = static_cast<std::uint64_t>(status.st_size);
  return fd;
}

long read_some(int fd, char* into, std::size_t room, int& error_number) {
  for (;;) {
    const ssize_t got = ::read(fd, into, room);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      error_number = errno;
      return -1;
    }
  }
}

void close_file(int fd) { ::close(fd); }

bool read_regular_file(const std::string& path, std::string& text, timespec* mtime,
                       int& error_number, std::uint64_t& size) {
  return read_regular_file_into(path, text, mtime, error_number, size);
}

bool list_entry_names(const std::string& dir, std::vector<std::string>& names,
                      std::vector<std::uint64_t>* inodes) {
  names.clear();
  if (inodes != nullptr) inodes->clear();
  if (holds_nul(dir)) return false;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) {
    names.emplace_back(entry->d_name);
    if (inodes != nullptr) inodes->push_back(entry->d_ino);
  }
  ::closedir(listing);
  return true;
}

std::string canonical_path(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(path, ignored).string();
}

bool is_directory(const std::string& path) {
  struct stat status;
  return !holds_nul(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_symbolic_link(const std::string& path) {
  struct stat status;
  return !holds_nul(path) && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool has_no_entry(const std::string& path) {
  struct stat status;
  return !holds_nul(path) && ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

bool read_whole_file(const std::string& path, std::string& text) {
  text.clear();
  if (holds_nul(path)) return false;
  const int fd = open_for_reading(path);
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
