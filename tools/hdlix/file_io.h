#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hdlix::cli {

// The command line's own contact with the file system: reading a saved document, writing
// documents and depfiles whole or not at all, and the clock that stamps a rewritten document.
// Failures come back as one line naming the file, ready for stderr.

// Seconds since the epoch with the nanoseconds as the fraction, on the library's scale.
double seconds_of(const timespec& time);

// Reads the whole regular file at path and, when wanted, its modification time, taken from
// the file that was opened so that the two belong together. On failure, error_number (when
// given) tells a missing file (ENOENT) from one that is there but cannot be read.
bool read_file(const std::string& path, std::string& content, timespec* mtime, std::string& error,
               int* error_number = nullptr);

// The modification time of what path names, following symbolic links.
std::optional<timespec> modification_time(const std::string& path, std::string& error);

// The reference time a document built from now on stands for. Taken from the coarse clock the
// kernel stamps files with, so any file written after this call is stamped no earlier, and
// set back a little, so that such a file also compares as strictly newer once both times are
// rounded to doubles. A file written in the same clock tick just before the call counts as
// changed too: the next call rebuilds once more, which is the safe side.
timespec document_time_now();

// Replaces path with content through a temporary file in the same directory and a rename,
// so readers see the old file or the new one, never a part. With mtime, the new file gets
// that modification time before it appears.
bool write_file_atomically(const std::string& path, std::string_view content, const timespec* mtime,
                           std::string& error);

// A file written piece by piece under a temporary name in the target's directory, which takes
// the target's name only at commit: readers see the old file or the whole new one, never a
// part. Everything up to the rename happens to the temporary file, which is removed on any
// failure and when the writer is dropped uncommitted.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  bool open(const std::string& target, std::string& error);
  bool append(std::string_view content, std::string& error);
  // With mtime, the new file gets that modification time before it appears.
  bool commit(const timespec* mtime, std::string& error);

 private:
  bool fail(int error_number, std::string& error);

  std::string path;
  std::vector<char> temp_name;
  int fd = -1;
};

// Writes all of bytes to standard output and flushes it.
bool write_stdout(std::string_view bytes, std::string& error);

}  // namespace hdlix::cli
