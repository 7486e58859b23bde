#pragma once

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace hdlix {

// The library's only contact with the file system: every stat and every file read goes
// through here. A path holding a 0 byte names no file, because the system would read it
// only up to that byte and so stat or open a different file from the one recorded.

// A file time as every layer compares it: seconds since the epoch plus the nanoseconds as the
// fraction, in a double.
inline double seconds_of(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// The modification time of what path names, following symbolic links, as seconds_of gives
// it. Empty when stat fails.
std::optional<double> file_mtime(const std::string& path);
// The same for a path the caller knows to hold no 0 byte before its terminating one.
std::optional<double> file_mtime(const char* path);

// Whether stat finds anything at path: a file, a directory or any other kind of entry.
bool path_exists(const std::string& path);

// Whether stat, following links, finds a directory at path.
bool is_directory(const std::string& path);

// Whether path itself, not followed, is a symbolic link: one that stat cannot follow (its
// target missing, or a loop) names an entry that a later target makes found.
bool is_symbolic_link(const std::string& path);

// Whether the directory that holds path has no entry of that name at all: lstat fails with
// ENOENT. False for anything else, a dangling link or a directory that cannot be searched
// among them.
bool has_no_entry(const std::string& path);

// Replaces text with the whole content of the file at path, read as bytes. False only when
// the file cannot be opened. Anything that is not a regular file (a directory, a FIFO, a
// device) opens as a file with no bytes, so that a source can neither block the caller nor
// make it read without end.
bool read_whole_file(const std::string& path, std::string& text);

// Reads the whole content of what path names, as a person's command would: a regular file,
// and also a pipe (a list handed over as "<(...)" or /dev/stdin), a FIFO or a device, which are
// read until their writer closes them. Unlike read_whole_file, this can wait for a writer. At
// most limit bytes are taken. False, with why set to a short reason ("No such file or
// directory", "is a directory", "larger than N bytes"), when the content cannot be had whole.
bool read_stream(const std::string& path, std::size_t limit, std::string& text, std::string& why);

// What one stat of a path (following links) told about it. The build takes a file's
// timestamp, type and size from the same stat, so that one call serves all three.
struct FileStatus {
  // As file_mtime gives it.
  double mtime = 0.0;
  bool regular = false;
  std::uint64_t size = 0;
  // What a caller keeping scans across builds needs to know the bytes unchanged: no write,
  // rename or replacement leaves a file's identity and change time as they were (the change
  // time cannot be set back, as the modification time can).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t ctime_ns = 0;
};

// The status of what path names, or empty when stat fails.
std::optional<FileStatus> file_status(const std::string& path);

// As read_whole_file, for a file whose stat gave status (empty when that stat failed), with
// no more calls than an open, one read and a close when the stat knew its size: a file the
// stat saw as anything but regular is opened and closed, never read; a regular one is read
// at most to the size the stat reported, so that a device put in its place since cannot be
// read without end. A file that grew since its stat is read only up to the old size; its
// modification time, recorded from that stat, is what shows the change later. Only a file
// that the stat found empty or could not see is read to its end, after an fstat of what was
// opened confirms a regular file.
bool read_file_after_stat(const std::string& path, const std::optional<FileStatus>& status,
                          std::string& text);

// The names in one directory, read once so that a search can skip the candidates whose
// first path component is not among them.
struct DirectoryNames {
  // The names, each followed by a 0 byte (which no name holds).
  std::string bytes;
  // Offsets of the names into bytes, in the order the directory gave them.
  std::vector<std::uint32_t> offsets;
};

// Reads the entries of dir into names; a dir that does not exist, or is not a directory,
// holds none. False whenever a missing name cannot be told for certain from the listing: dir
// is empty or holds a 0 byte, cannot be opened or read as a directory for any other reason,
// or lies on a file system that may match a name whose bytes differ from the entry's (a
// case-folding directory, or a file system not known to compare names byte for byte).
bool list_directory_exactly(const std::string& dir, DirectoryNames& names);

// What the layer above keeps of an entry to see it change: its identity, and its times with
// their nanoseconds, from one stat that follows links.
struct EntryTimes {
  bool directory = false;
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec mtime{0, 0};
  timespec ctime{0, 0};
};

// The identity and times of what path names, or empty when stat fails (a path holding a 0
// byte among the reasons), with errno telling why. Without follow_links, of a symbolic link
// itself (lstat).
std::optional<EntryTimes> entry_times(const std::string& path, bool follow_links = true);

// What the symbolic link at path points to, as it is written in the link; empty when path is
// no symbolic link or the link cannot be read.
std::optional<std::string> symbolic_link_target(const std::string& path);

// Reads the whole regular file at path and, with mtime, its modification time, taken from the
// file that was opened so that the two belong together. A FIFO in its place is refused, never
// waited on. False with error_number: the errno of the open or read, EISDIR for a directory,
// EINVAL for anything else that is not a regular file, or ENOMEM when its size (set in size)
// does not fit in memory.
bool read_regular_file(const std::string& path, std::string& text, timespec* mtime,
                       int& error_number, std::uint64_t& size);

// The steps of read_regular_file, for a caller that reads into memory of its own kind.
// A descriptor of the regular file at path, or -1 with error_number as read_regular_file sets it.
int open_regular_file(const std::string& path, timespec* mtime, int& error_number,
                      std::uint64_t& size);
// What one read of fd gave: a count, 0 at the end, -1 with error_number. EINTR is retried.
long read_some(int fd, char* into, std::size_t room, int& error_number);
void close_file(int fd);

// read_regular_file into any buffer with std::string's clear, resize (which may throw
// std::bad_alloc), data and size.
template <typename Buffer>
bool read_regular_file_into(const std::string& path, Buffer& text, timespec* mtime,
                            int& error_number, std::uint64_t& size) {
  text.clear();
  const int fd = open_regular_file(path, mtime, error_number, size);
  if (fd < 0) return false;
  const auto fail = [&](int number) {
    close_file(fd);
    text.clear();
    error_number = number;
    return false;
  };
  // Sized by the stat with a byte to spare: a file of the size the stat saw is read in one
  // call and a second that finds its end. One that grew is read on.
  constexpr std::size_t minimum_room = 4096;
  try {
    text.resize(static_cast<std::size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    // A sparse file of many gigabytes in place of a document.
    return fail(ENOMEM);
  }
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(std::max(2 * text.size(), minimum_room));
    int number = 0;
    const long got = read_some(fd, text.data() + filled, text.size() - filled, number);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else {
      return fail(number);
    }
  }
  close_file(fd);
  text.resize(filled);
  return true;
}

// Replaces names with every name that dir's listing gives, "." and ".." included, in the
// order the system gives them, and with inodes, when given, the inode number of each, in the
// same order. False, with names (and inodes) empty, when dir cannot be listed.
bool list_entry_names(const std::string& dir, std::vector<std::string>& names,
                      std::vector<std::uint64_t>* inodes = nullptr);

// path with every link followed and every "." and ".." resolved, as far as its directories
// exist: the same file named two ways gives the same text. Empty when it cannot be told.
std::string canonical_path(const std::string& path);

}  // namespace hdlix
