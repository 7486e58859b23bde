#pragma once

#include <optional>
#include <string>

namespace hdlix {

// The library's only contact with the file system: every stat and every file read goes
// through here. A path holding a 0 byte names no file, because the system would read it
// only up to that byte and so stat or open a different file from the one recorded.

// The modification time of what path names, following symbolic links: seconds since the
// epoch plus the nanoseconds as the fraction. Empty when stat fails.
std::optional<double> file_mtime(const std::string& path);

// Whether stat finds anything at path: a file, a directory or any other kind of entry.
bool path_exists(const std::string& path);

// Replaces text with the whole content of the file at path, read as bytes. False only when
// the file cannot be opened. Anything that is not a regular file (a directory, a FIFO, a
// device) opens as a file with no bytes, so that a source can neither block the caller nor
// make it read without end.
bool read_whole_file(const std::string& path, std::string& text);

}  // namespace hdlix
