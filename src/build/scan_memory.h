#pragma once

#include <string>
#include <vector>

#include "build/file_system.h"

namespace hdlix {

// Lets a caller keep each file's include names from one build to the next, so that a build
// after a few edits reads only the files that changed and redoes every search: a file's names
// depend only on its bytes and on the predefined macros and all-branches setting, so a file
// unchanged since it was scanned, under the same settings, would give the same names again.
// Keying what it keeps by those settings, and deciding that a file is unchanged, is the
// caller's part. A Context builds without one unless it is handed one, as the nine functions
// never do.
class ScanMemory {
 public:
  virtual ~ScanMemory() = default;
  // The names a scan of path would collect, in order, when its bytes are known to be those
  // of an earlier scan; status is the stat the build just made of it, a regular file's.
  // Null to have it read and scanned. Valid until the next call.
  virtual const std::vector<std::string>* recall(const std::string& path,
                                                 const FileStatus& status) = 0;
  // The names the scan of path collected, in order, with the stat its read followed.
  virtual void remember(const std::string& path, const FileStatus& status,
                        const std::vector<std::string>& names) = 0;
};

}  // namespace hdlix
