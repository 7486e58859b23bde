#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "build/scan_memory.h"

namespace hdlix::flow {

// One file's include names as a build's scan of it found them, with what the stat its read
// followed told: the bits of the library's time, the file's identity and its change time.
struct ScanRecord {
  std::string path;
  std::uint64_t mtime_bits = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t ctime_ns = 0;
  std::vector<std::string> names;

  friend bool operator==(const ScanRecord&, const ScanRecord&) = default;
};

std::uint64_t mtime_bits_of(double mtime);

// The record of a scan of path whose read followed a stat that gave status.
ScanRecord scan_record_of(const std::string& path, const FileStatus& status);

// Whether a file whose stat now gives status still has the bytes a scan kept as record (its
// path and names aside) read, by a build that started at started_seconds: the rule by which
// ScanKeeper recalls a scan instead of a read.
bool still_as_scanned(const ScanRecord& record, const FileStatus& status, double started_seconds);

// Whether now, a scan of the file that kept was scanned from, has kept's time but another
// identity or change time: replaced by rename, or rewritten with its time put back. A build
// tool, which looks at times alone, cannot see that change.
bool changed_behind_its_time(const ScanRecord& kept, const ScanRecord& now);

// The scans a build keeps for the next one, and those it takes from the build before: a file
// whose stat shows exactly the time, identity and change time its kept scan had, a change
// time clearly before that earlier build started (so nothing can have written it between
// that build's stat and its read unnoticed), is not read again. Only a caller that checked that
// both builds run under the same options hands it earlier scans.
class ScanKeeper : public ScanMemory {
 public:
  // Scans kept by a build that started at started_seconds.
  void recall_from(std::vector<ScanRecord> kept, double started_seconds);

  const std::vector<std::string>* recall(const std::string& path,
                                         const FileStatus& status) override;
  // The names recall would give for path, without counting it as met: safe to ask from other
  // threads while nothing calls recall_from.
  const std::vector<std::string>* would_recall(const std::string& path,
                                               const FileStatus& status) const;
  void remember(const std::string& path, const FileStatus& status,
                const std::vector<std::string>& names) override;
  // Whether a file scanned changed behind its time since its earlier scan.
  bool changed_behind_its_time() const;

  // Every file this build scanned or recalled, in the order met.
  std::vector<ScanRecord> records;
  // The files scanned whose stat showed no regular file (a directory, a device), which a build
  // reads as empty: the few a caller looks at again to refuse a directory, at no stat for the
  // rest.
  std::vector<std::string> not_regular;

 private:
  std::vector<ScanRecord> earlier;
  std::unordered_map<std::string_view, std::size_t> earlier_index;
  double earlier_started = 0.0;
};

}  // namespace hdlix::flow
