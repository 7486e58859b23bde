#include "hdlix/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "build/file_system.h"
#include "flow/directory_watch.h"

namespace hdlix::cli {
namespace {

// Far above the rounding of a double near today's times (about 0.24 microseconds), far below
// any time a person or a build tool can act in.
constexpr long document_time_margin_ns = 1000;

std::string failure(std::string_view verb, const std::string& path, int error_number) {
  std::string message(verb);
  message += " '";
  message += path;
  message += "': ";
  message += std::strerror(error_number);
  return message;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// What a file created now would get: 0666 less the process's umask. mkstemp itself makes
// 0600, which would hide a document from the other users of a build tree.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary is named ".<start of the output's name>.hdlix-tmp.XXXXXX", which fits the
// usual 255-byte name limit whatever the output's name.
constexpr std::size_t temp_base_bytes = 200;
constexpr std::string_view temp_suffix = flow::own_temporary_infix;
constexpr int max_links = 40;

// Removes the temporaries in dir that no live call holds: their lock went with the process
// that was killed while writing them.
void remove_abandoned_temporaries(const std::string& dir) {
  std::vector<std::string> names;
  if (!list_entry_names(dir, names)) return;
  for (const std::string& name : names) {
    if (!flow::is_own_temporary(name)) continue;
    std::string full = dir;
    full += '/';
    full += name;
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened;
    // The name is checked to still be the file that was locked, since the lock was taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode)) {
      const std::optional<EntryTimes> named = entry_times(full, false);
      if (named && named->device == static_cast<std::uint64_t>(opened.st_dev) &&
          named->inode == static_cast<std::uint64_t>(opened.st_ino)) {
        ::unlink(full.c_str());
      }
    }
    ::close(fd);
  }
}

// The descriptor number that /proc/self/fd/N or /dev/fd/N names, or -1.
int descriptor_named(const std::string& path) {
  for (const std::string_view prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    int number = -1;
    const char* first = path.data() + prefix.size();
    const char* last = path.data() + path.size();
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec == std::errc{} && end == last && end != first) return number;
  }
  return -1;
}

// Follows the symbolic links that path is (not those in its directories) to the name that
// is not a link, which may not exist yet. When a link leads to a descriptor of this process
// (/dev/stdout), sets descriptor instead.
std::string follow_links(std::string path, int& descriptor) {
  descriptor = descriptor_named(path);
  for (int hops = 0; hops < max_links && descriptor < 0; ++hops) {
    std::optional<std::string> link = symbolic_link_target(path);
    if (!link) return path;
    std::string target = std::move(*link);
    const std::size_t slash = path.rfind('/');
    if (target.empty() || target[0] == '/' || slash == std::string::npos) {
      path = std::move(target);
    } else {
      path.resize(slash + 1);
      path += target;
    }
    descriptor = descriptor_named(path);
  }
  return path;
}

}  // namespace

namespace {

template <typename Content>
bool read_whole(const std::string& path, Content& content, timespec* mtime, std::string& error,
                int* error_number) {
  int number = 0;
  std::uint64_t size = 0;
  if (read_regular_file_into(path, content, mtime, number, size)) return true;
  if (error_number != nullptr) *error_number = number;
  if (number == EINVAL) {
    error = "cannot read '" + path + "': not a regular file";
  } else if (number == ENOMEM && size != 0) {
    // A sparse file of many gigabytes in place of a document: named, with its size, rather
    // than left to end the call as a bare failure of memory.
    error =
        "cannot read '" + path + "': its " + std::to_string(size) + " bytes do not fit in memory";
  } else {
    error = failure("cannot read", path, number);
  }
  return false;
}

}  // namespace

bool read_file(const std::string& path, std::string& content, timespec* mtime, std::string& error,
               int* error_number) {
  return read_whole(path, content, mtime, error, error_number);
}

bool read_file(const std::string& path, FileBytes& content, timespec* mtime, std::string& error,
               int* error_number) {
  if (content.map_file(path, mtime)) return true;
  return read_whole(path, content, mtime, error, error_number);
}

namespace {

// Where a mapped file that another process cuts short is named from: its pages past the new
// end are gone, and touching one raises SIGBUS, which no read of it can return as an error.
// A path too long for the message is cut; the message still says what happened.
char cut_short_message[512];
std::size_t cut_short_length = 0;

extern "C" void on_cut_short(int /*signal*/) {
  // Only calls that are safe in a handler: the process cannot go on reading the file.
  const ssize_t written = ::write(STDERR_FILENO, cut_short_message, cut_short_length);
  static_cast<void>(written);
  ::_exit(1);
}

void name_in_cut_short_message(const std::string& path) {
  constexpr std::string_view before = "hdlix: '";
  constexpr std::string_view after = "' was cut short while it was read\n";
  const std::size_t room = sizeof cut_short_message - before.size() - after.size();
  const std::string_view name = std::string_view(path).substr(0, room);
  char* out = cut_short_message;
  out = std::copy(before.begin(), before.end(), out);
  out = std::copy(name.begin(), name.end(), out);
  out = std::copy(after.begin(), after.end(), out);
  cut_short_length = static_cast<std::size_t>(out - cut_short_message);
  struct sigaction action {};
  action.sa_handler = on_cut_short;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

bool FileBytes::map_file(const std::string& path, timespec* mtime) {
  int number = 0;
  std::uint64_t size = 0;
  timespec time{};
  const int fd = open_regular_file(path, &time, number, size);
  if (fd < 0) return false;
  void* area = MAP_FAILED;
  // An empty file maps nothing. One larger than any document (a sparse file of many gigabytes
  // in its place, say) is left to the read, which names its size when memory cannot hold it,
  // rather than having its pages taken here.
  constexpr std::uint64_t most_mapped = std::uint64_t{1} << 30;
  if (size != 0 && size <= most_mapped) {
    // Private and read-only: nothing this process does reaches the file. The pages are taken
    // in one call rather than one fault each.
    area = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                  fd, 0);
  }
  close_file(fd);
  if (area == MAP_FAILED) return false;
  name_in_cut_short_message(path);
  if (bytes != nullptr) ::munmap(bytes, mapped);
  bytes = static_cast<char*>(area);
  filled = mapped = static_cast<std::size_t>(size);
  file_pages = true;
  if (mtime != nullptr) *mtime = time;
  return true;
}

FileBytes::~FileBytes() {
  if (bytes != nullptr) ::munmap(bytes, mapped);
}

void FileBytes::resize(std::size_t size) {
  if (size <= mapped && !file_pages) {
    filled = size;
    return;
  }
  // Whole large pages, mapped at a large page's boundary so that each can be one.
  constexpr std::size_t large_page = std::size_t{2} << 20;
  const std::size_t wanted = (size + large_page - 1) / large_page * large_page;
  if (wanted < size) throw std::bad_alloc();
  void* const area = ::mmap(nullptr, wanted + large_page, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  auto* const start = static_cast<char*>(area);
  const std::size_t skip =
      (large_page - reinterpret_cast<std::uintptr_t>(start) % large_page) % large_page;
  if (skip != 0) ::munmap(start, skip);
  if (large_page - skip != 0) ::munmap(start + skip + wanted, large_page - skip);
#if defined(MADV_HUGEPAGE)
  // Only advice: without large pages the mapping works in small ones.
  ::madvise(start + skip, wanted, MADV_HUGEPAGE);
#endif
  if (bytes != nullptr) {
    std::memcpy(start + skip, bytes, filled);
    ::munmap(bytes, mapped);
  }
  bytes = start + skip;
  mapped = wanted;
  filled = size;
  file_pages = false;
}

std::optional<timespec> modification_time(const std::string& path, std::string& error) {
  const std::optional<EntryTimes> times = entry_times(path);
  if (!times) {
    error = failure("cannot read the time of", path, errno);
    return std::nullopt;
  }
  return times->mtime;
}

timespec document_time_now() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  now.tv_nsec -= document_time_margin_ns;
  if (now.tv_nsec < 0) {
    now.tv_nsec += 1000000000L;
    now.tv_sec -= 1;
  }
  return now;
}

bool OutputFile::open(const std::string& name, std::string& error) {
  discard();
  path = name;
  if (path == "-") {
    kind = Kind::StandardOutput;
    return true;
  }
  int descriptor = -1;
  const std::string target = follow_links(path, descriptor);
  if (descriptor >= 0) {
    // /dev/stdout and its kin name a descriptor this process already holds: opening the
    // path again would start a file at its beginning instead of where the caller is.
    kind = Kind::Descriptor;
    fd = descriptor;
    return true;
  }
  if (const std::optional<EntryTimes> status = entry_times(target); status && !status->regular) {
    if (status->directory) {
      error = failure("cannot write", path, EISDIR);
      return false;
    }
    // A device or a FIFO is the reader's, not ours to replace: it gets the bytes in place. A
    // FIFO that nobody reads fails rather than hangs.
    do {
      fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error = failure("cannot write", path, errno);
      if (errno == ENXIO) error = "cannot write '" + path + "': nothing reads it";
      return false;
    }
    kind = Kind::InPlace;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno, error);
    return true;
  }

  // A plain file, or none yet: everything up to the rename happens to a temporary file,
  // which is removed on any failure; the file itself changes only in the one rename.
  path = target;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  remove_abandoned_temporaries(dir);
  for (int attempt = 0;; ++attempt) {
    std::string pattern = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    pattern += '.';
    pattern += base.substr(0, temp_base_bytes);
    pattern += temp_suffix;
    pattern += "XXXXXX";
    std::vector<char> temp_name(pattern.begin(), pattern.end());
    temp_name.push_back('\0');
    fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (fd < 0) {
      error = failure("cannot write", path, errno);
      return false;
    }
    temp.assign(temp_name.data());
    // Where the file system has no locks, no cleaner can take the file either.
    if (::flock(fd, LOCK_EX) != 0) break;
    // A cleaner may have taken the file between its creation and the lock: then it is
    // unlinked already, and another is made.
    struct stat created;
    if (::fstat(fd, &created) == 0 && created.st_nlink > 0) break;
    ::close(fd);
    fd = -1;
    if (attempt == 3) {
      error = failure("cannot write", path, EAGAIN);
      return false;
    }
  }
  kind = Kind::Replaced;
  if (::fchmod(fd, new_file_mode()) != 0) return fail(errno, error);
  return true;
}

bool OutputFile::append(std::string_view content, std::string& error) {
  switch (kind) {
    case Kind::Closed:
      return false;
    case Kind::StandardOutput:
      if (write_stdout(content, error)) return true;
      kind = Kind::Closed;
      return false;
    case Kind::Descriptor:
      if (std::fflush(stdout) == 0 && write_all(fd, content)) return true;
      return fail(errno, error);
    case Kind::InPlace:
    case Kind::Replaced:
      if (write_all(fd, content)) return true;
      return fail(errno, error);
  }
  return false;
}

bool OutputFile::commit(const timespec* mtime, std::string& error) {
  if (kind == Kind::Closed) return false;
  if (kind == Kind::StandardOutput || kind == Kind::Descriptor) {
    // The descriptor is the process's own and stays open.
    kind = Kind::Closed;
    fd = -1;
    return true;
  }
  if (kind == Kind::Replaced) {
    if (mtime != nullptr) {
      const timespec times[2] = {{0, UTIME_OMIT}, *mtime};
      if (::futimens(fd, times) != 0) return fail(errno, error);
    }
    // The data reaches the disk before the name does, so a crash of the machine, too, leaves
    // the old document or the whole new one.
    if (::fsync(fd) != 0) return fail(errno, error);
    // The rename comes while the lock is held, so no cleaner takes the file for abandoned.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno, error);
  }
  const int closing = fd;
  kind = Kind::Closed;
  fd = -1;
  if (::close(closing) != 0) {
    error = failure("cannot write", path, errno);
    return false;
  }
  return true;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (kind == Kind::Replaced) ::unlink(temp.c_str());
  if (kind == Kind::Replaced || kind == Kind::InPlace) ::close(fd);
  kind = Kind::Closed;
  fd = -1;
}

bool OutputFile::fail(int error_number, std::string& error) {
  discard();
  error = failure("cannot write", path, error_number);
  return false;
}

bool write_output(const std::string& path, std::string_view content, const timespec* mtime,
                  std::string& error) {
  OutputFile file;
  return file.open(path, error) && file.append(content, error) && file.commit(mtime, error);
}

std::string resolve_output(const std::string& path) {
  int descriptor = -1;
  return follow_links(path, descriptor);
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  const std::optional<EntryTimes> status = entry_times(path);
  if (!status) return std::nullopt;
  return FileIdentity{static_cast<dev_t>(status->device), static_cast<ino_t>(status->inode)};
}

bool write_stdout(std::string_view bytes, std::string& error) {
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                  std::fflush(stdout) == 0;
  if (!ok) {
    error = "cannot write to standard output: ";
    error += std::strerror(errno);
    std::clearerr(stdout);
  }
  return ok;
}

}  // namespace hdlix::cli
