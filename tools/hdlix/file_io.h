#pragma once

#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>

#include "build/file_system.h"

namespace hdlix::cli {

// The command line's own contact with the file system: reading a saved document, writing
// documents and depfiles whole or not at all, and the clock that stamps a rewritten document.
// Failures come back as one line naming the file, ready for stderr.

// Reads the whole regular file at path and, when wanted, its modification time, taken from
// the file that was opened so that the two belong together. On failure, error_number (when
// given) tells a missing file (ENOENT) from one that is there but cannot be read.
bool read_file(const std::string& path, std::string& content, timespec* mtime, std::string& error,
               int* error_number = nullptr);

// A file's bytes in memory mapped for them alone. read_file maps a regular file's own pages
// where the system allows it: a document of megabytes, read on every call, is then neither
// copied nor cleared first. Otherwise the bytes are read into pages as large as the system
// gives on request, a few page faults instead of one per 4 KiB. Move-only; unmapped when
// dropped.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view view() const { return {bytes, filled}; }
  // std::string's members that reading a file uses.
  char* data() { return bytes; }
  std::size_t size() const { return filled; }
  void clear() { filled = 0; }
  // New bytes are not cleared: a reader fills them. Throws std::bad_alloc when the memory
  // cannot be had.
  void resize(std::size_t size);
  // Maps the pages of the regular file at path, with its time as read_file gives it. False,
  // with nothing changed, when the file is empty, missing or cannot be mapped: read_file then
  // reads it, and names what failed.
  bool map_file(const std::string& path, timespec* mtime);

 private:
  char* bytes = nullptr;
  std::size_t filled = 0;
  std::size_t mapped = 0;
  bool file_pages = false;  // the file's own pages, read-only: resize maps memory of its own
};

// As read_file, into bytes of their own mapping.
bool read_file(const std::string& path, FileBytes& content, timespec* mtime, std::string& error,
               int* error_number = nullptr);

// The modification time of what path names, following symbolic links.
std::optional<timespec> modification_time(const std::string& path, std::string& error);

// The reference time a document built from now on stands for. Taken from the coarse clock the
// kernel stamps files with, so any file written after this call is stamped no earlier, and
// set back a little, so that such a file also compares as strictly newer once both times are
// rounded to doubles. A file written in the same clock tick just before the call counts as
// changed too: the next call rebuilds once more, which is the safe side.
timespec document_time_now();

// Writes an output that the command owns, whole or in pieces, never replacing what is not a
// plain file: "-" is standard output; a symbolic link keeps pointing where it did and the file
// it points to is replaced; a device, FIFO or /dev/stdout is written in place, piece by piece;
// a directory fails at open.
//
// A plain file (or a name that does not exist yet) is written under a temporary name in its
// directory and renamed over it at commit, so readers see the old file or the whole new one,
// never a part; with mtime, the new file gets that modification time before it appears. The
// temporary name is short whatever the output's length, and holds a lock while it exists: a
// temporary left by a killed call is removed by the next write into the same directory, and
// one that a live call holds is left alone. A writer dropped uncommitted removes its
// temporary.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open(const std::string& path, std::string& error);
  bool append(std::string_view content, std::string& error);
  // mtime applies only to a file that is replaced.
  bool commit(const timespec* mtime, std::string& error);

 private:
  enum class Kind { Closed, StandardOutput, Descriptor, InPlace, Replaced };

  bool fail(int error_number, std::string& error);
  void discard();

  Kind kind = Kind::Closed;
  // The name in messages: as the caller gave it, or the file a replacement lands on.
  std::string path;
  std::string temp;
  int fd = -1;
};

// The one-piece case of OutputFile.
bool write_output(const std::string& path, std::string_view content, const timespec* mtime,
                  std::string& error);

// The name write_output replaces for path: path with the symbolic links it is followed.
std::string resolve_output(const std::string& path);

// The device and inode of what path names after following links, when it exists.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> identity_of(const std::string& path);

// Writes all of bytes to standard output and flushes it.
bool write_stdout(std::string_view bytes, std::string& error);

}  // namespace hdlix::cli
