#include "hdlix/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

}  // namespace

double seconds_of(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

bool read_file(const std::string& path, std::string& content, timespec* mtime, std::string& error,
               int* error_number) {
  content.clear();
  const auto fail = [&](int number) {
    if (error_number != nullptr) *error_number = number;
    error = failure("cannot read", path, number);
    return false;
  };
  // O_NONBLOCK: a FIFO in place of a document must not hang the build that asked.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int number = errno;
    ::close(fd);
    return fail(number);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    if (S_ISDIR(status.st_mode)) return fail(EISDIR);
    fail(EINVAL);
    error = "cannot read '" + path + "': not a regular file";
    return false;
  }
  if (mtime != nullptr) *mtime = status.st_mtim;
  content.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      content.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int number = errno;
      ::close(fd);
      return fail(number);
    }
  }
  ::close(fd);
  return true;
}

std::optional<timespec> modification_time(const std::string& path, std::string& error) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    error = failure("cannot read the time of", path, errno);
    return std::nullopt;
  }
  return status.st_mtim;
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

bool AtomicFile::open(const std::string& target, std::string& error) {
  path = target;
  std::string pattern = path + ".tmp.XXXXXX";
  temp_name.assign(pattern.begin(), pattern.end());
  temp_name.push_back('\0');
  fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = failure("cannot write", path, errno);
    return false;
  }
  if (::fchmod(fd, new_file_mode()) != 0) return fail(errno, error);
  return true;
}

bool AtomicFile::append(std::string_view content, std::string& error) {
  if (fd < 0) return false;
  if (!write_all(fd, content)) return fail(errno, error);
  return true;
}

bool AtomicFile::commit(const timespec* mtime, std::string& error) {
  if (fd < 0) return false;
  if (mtime != nullptr) {
    const timespec times[2] = {{0, UTIME_OMIT}, *mtime};
    if (::futimens(fd, times) != 0) return fail(errno, error);
  }
  // The data reaches the disk before the name does, so a crash of the machine, too, leaves
  // the old document or the whole new one.
  if (::fsync(fd) != 0) return fail(errno, error);
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0 || ::rename(temp_name.data(), path.c_str()) != 0) {
    const int number = errno;
    ::unlink(temp_name.data());
    error = failure("cannot write", path, number);
    return false;
  }
  return true;
}

AtomicFile::~AtomicFile() {
  if (fd < 0) return;
  ::close(fd);
  ::unlink(temp_name.data());
}

bool AtomicFile::fail(int error_number, std::string& error) {
  ::close(fd);
  fd = -1;
  ::unlink(temp_name.data());
  error = failure("cannot write", path, error_number);
  return false;
}

bool write_file_atomically(const std::string& path, std::string_view content, const timespec* mtime,
                           std::string& error) {
  AtomicFile file;
  return file.open(path, error) && file.append(content, error) && file.commit(mtime, error);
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
