/*
 * Lets a build reuse the include names an earlier build found in a file, as long as the file's
 * stat still matches. recall_from loads the earlier scans and must run before recall can find any.
 * A file then enters records either through recall, as a copy of its earlier scan, or through
 * remember, as a new one. changed_behind_its_time finally compares records with the earlier scans.
 */
#include "flow/kept_scans.h"

#include <bit>
#include <utility>

namespace hdlix::flow {

// Comparing bits makes the match exact: a NaN equals itself, while 0.0 and -0.0 differ.
std::uint64_t mtime_bits_of(double mtime) { return std::bit_cast<std::uint64_t>(mtime); }

ScanRecord scan_record_of(const std::string& path, const FileStatus& status) {
  return ScanRecord{path, mtime_bits_of(status.mtime), status.device, status.inode, status.ctime_ns,
                    {}};
}

// The bound is strict: with a start of 100.0, a change time of 97.9 passes and one of 98.0 does
// not.
bool still_as_scanned(const ScanRecord& record, const FileStatus& status, double started_seconds) {
  // A change time within two seconds of the start may stand for a write after the read, on
  // a file system that keeps whole or even seconds.
  return record.mtime_bits == mtime_bits_of(status.mtime) && record.device == status.device &&
         record.inode == status.inode && record.ctime_ns == status.ctime_ns &&
         seconds_of(timespec{static_cast<time_t>(status.ctime_ns / 1000000000),
                             static_cast<long>(status.ctime_ns % 1000000000)}) <
             started_seconds - 2.0;
}

bool changed_behind_its_time(const ScanRecord& kept, const ScanRecord& now) {
  return kept.mtime_bits == now.mtime_bits &&
         (kept.device != now.device || kept.inode != now.inode || kept.ctime_ns != now.ctime_ns);
}

void ScanKeeper::recall_from(std::vector<ScanRecord> kept, double started_seconds) {
  earlier = std::move(kept);
  earlier_started = started_seconds;
  earlier_index.clear();
  earlier_index.reserve(earlier.size());
  // The keys are views of the paths inside earlier, so earlier must not change while the index is
  // in use. For a path kept twice, the last scan wins.
  for (std::size_t i = 0; i < earlier.size(); ++i) earlier_index[earlier[i].path] = i;
}

const std::vector<std::string>* ScanKeeper::would_recall(const std::string& path,
                                                         const FileStatus& status) const {
  const auto it = earlier_index.find(path);
  if (it == earlier_index.end()) return nullptr;
  const ScanRecord& kept = earlier[it->second];
  return still_as_scanned(kept, status, earlier_started) ? &kept.names : nullptr;
}

const std::vector<std::string>* ScanKeeper::recall(const std::string& path,
                                                   const FileStatus& status) {
  const std::vector<std::string>* names = would_recall(path, status);
  if (names == nullptr) return nullptr;
  // The copy goes to records, but names points into earlier, so growth of records leaves it valid
  // until the next recall_from.
  records.push_back(earlier[earlier_index.find(path)->second]);
  return names;
}

void ScanKeeper::remember(const std::string& path, const FileStatus& status,
                          const std::vector<std::string>& names) {
  records.push_back(scan_record_of(path, status));
  records.back().names = names;
  if (!status.regular) not_regular.push_back(path);
}

bool ScanKeeper::changed_behind_its_time() const {
  for (const ScanRecord& record : records) {
    const auto it = earlier_index.find(record.path);
    if (it == earlier_index.end()) continue;
    // The qualifier is needed because the member hides the free function of that name. A recalled
    // record equals its earlier scan, so only remembered ones can answer true.
    if (flow::changed_behind_its_time(earlier[it->second], record)) return true;
  }
  return false;
}

}  // namespace hdlix::flow
