#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/flow_options.h"
#include "flow/kept_scans.h"

namespace hdlix::flow {

// What a saved document's answer depends on beyond its recorded files' times, kept as the
// document's last top-level member so that the library's reader stops before it and loads the
// records unchanged. The member carries a version and a digest of every byte before the
// digest, so a document cut short anywhere, or damaged, is never trusted.

// The identity and time of one directory whose entries decided an include search: an entry
// created, removed or renamed in it changes its time, and a switched link its identity.
struct DirectoryState {
  std::string path;
  bool present = false;  // false when the path did not name a directory the build could see
  // For an absent one: its nearest existing ancestor is a directory of the same state, kept by
  // its time, and had no entry at all (not even a link) where the path goes on. Only a new
  // entry there can make the path appear, and that ancestor's time shows one, so the path
  // needs no stat of its own.
  bool covered = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec mtime{0, 0};
  // Changed also by chmod, chown and ACLs, which decide whether a search can see into the
  // directory and leave mtime as it was.
  timespec ctime{0, 0};
  // For a directory that the command writes its own outputs into, whose time those writes
  // change: a digest of its entries' names, the outputs' own left out, taken before the build.
  // Empty when the time stands for the entries.
  std::string listing;

  friend bool operator==(const DirectoryState& a, const DirectoryState& b) {
    return a.path == b.path && a.present == b.present && a.covered == b.covered &&
           a.device == b.device && a.inode == b.inode && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
           a.ctime.tv_nsec == b.ctime.tv_nsec && a.listing == b.listing;
  }
};

// A kept directory as a whole state's text holds it, read in place: the paths point into the
// text, or into the reader's own room where the text escapes them.
struct KeptDirectory {
  std::string_view path;
  bool present = false;
  bool covered = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec mtime{0, 0};
  timespec ctime{0, 0};
  std::string_view listing;
};

struct BuildState {
  // The moment the build started, on the clock files are stamped with. Kept here rather than
  // taken from the document's own modification time, which a copy or a skewed clock changes.
  timespec started{0, 0};
  FlowOptions options;
  std::vector<DirectoryState> directories;
  // Symbolic links a search met that led nowhere: each must still lead nowhere.
  std::vector<std::string> links;
  // Names that resolved nowhere, {includer, name}, so that a call that rebuilds nothing still
  // warns about them.
  std::vector<std::pair<std::string, std::string>> unresolved;
  // The names of the command's own outputs (document, depfile), left out of listings: Ninja
  // deletes a depfile once read, and writing the document renames a new file in.
  std::vector<std::string> own_names;
  // Every file's include names as the build scanned them, so that the next build reads only
  // the files that changed. Kept last; read only by read_build_state_with_scans, so that a
  // call that finds the document up to date spends nothing on them.
  std::vector<ScanRecord> scans;
};

constexpr int build_state_version = 4;

// The library's document with the state appended as its last top-level member.
std::string write_document_with_state(std::string_view library_document, const BuildState& state);
// The same with the walk list given: what KeptRecords::walk_list gives for the library
// document's records when its roots are state's (any with design units), or empty for none.
std::string write_document_with_state(std::string_view library_document, const BuildState& state,
                                      std::string_view walk_list);

enum class StateReading {
  Whole,           // the state was read and its digest matches the whole text
  Absent,          // no state member: written by something else, or cut before the state
  Damaged,         // a state member that is cut short, altered or malformed
  UnknownVersion,  // a state of a version this program does not know
};

// Finds and checks the state at the end of text. On Whole, state holds it; on UnknownVersion,
// version holds the version found. library_end, when given, gets where the library's part of
// the text ends (the state's opening), or npos when there is no state. walk, when given, gets
// on Whole the kept list of the files the decision stats in its order (KeptRecords::walk_list),
// or empty when the state keeps none; scans, when given, the text of the kept scans' list, or
// empty when it keeps none.
StateReading read_build_state(std::string_view text, BuildState& state, long long& version,
                              std::size_t* library_end = nullptr, std::string_view* walk = nullptr,
                              std::string_view* scans = nullptr);

// A whole state read for one decision under the options of the current call, without a
// record made of what that decision only compares: the roots and include directories are
// compared with the current ones where they lie, and the directories that another does not
// cover are kept as views. The bytes accepted are exactly those read_build_state accepts.
struct StateAgainst {
  bool same_roots = false;
  bool same_incdirs = false;
  std::vector<KeptDirectory> uncovered;  // in their order in the state
  // The lists' texts, from '[' to ']', for read_kept_lists and each_kept_directory.
  std::string_view roots;
  std::string_view incdirs;
  std::string_view directories;
  std::deque<std::string> decoded;  // where the escaped paths of uncovered are decoded
};

// As read_build_state, leaving state's roots, include directories and directories empty and
// reading them into against instead, compared with now's.
StateReading read_build_state_against(std::string_view text, const FlowOptions& now,
                                      BuildState& state, long long& version, StateAgainst& against,
                                      std::size_t* library_end = nullptr,
                                      std::string_view* walk = nullptr,
                                      std::string_view* scans = nullptr);
// Makes state whole from what read_build_state_against left in against: state then equals
// what read_build_state gives.
void read_kept_lists(const StateAgainst& against, BuildState& state);
// Gives visit each directory of a directories' text that read_build_state_against accepted, in
// order, until it answers false.
template <typename Visit>
void each_kept_directory(std::string_view directories, Visit visit);

// One kept scan as a whole state's text gives it, read in place by KeptScanReader.
struct KeptScanText {
  std::string_view path;  // decoded when the text escapes it
  std::uint64_t mtime_bits = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t ctime_ns = 0;
  // The text of its numbers, from the first digit to the last, as append_scan_numbers writes
  // them; and of its names, as json::append_string_list writes them.
  std::string_view numbers;
  std::string_view names;
};

// The kept scans of a state, one at a time in their order, without a copy: for a caller that
// walks them beside its own walk and rewrites a few in place.
class KeptScanReader {
 public:
  // list: the scans' text as read_build_state gives it.
  explicit KeptScanReader(std::string_view scans) : list(scans) {}
  // False at the end of the list or at a byte the writer does not write there.
  bool next(KeptScanText& scan);
  // Whether every scan was read and nothing else follows.
  bool done() const { return pos == list.size() && !failed; }

 private:
  std::string_view list;
  std::size_t pos = 0;
  bool failed = false;
  std::deque<std::string> decoded;
};

// A kept scan's numbers as the state writes them, and its start time.
void append_scan_numbers(std::string& out, const ScanRecord& scan);
void append_state_time(std::string& out, const timespec& time);

// Takes the digest of a whole document's state anew, in place, for a caller that changed bytes
// before it without changing the state's form.
void take_digest_again(std::string& document);

// Where the start time of a document's whole state lies: the text of "[seconds, nanoseconds]".
std::string_view state_started_text(std::string_view text, std::size_t library_end);

// As read_build_state, with the kept scans as well (a state written without them has none).
StateReading read_build_state_with_scans(std::string_view text, BuildState& state,
                                         long long& version);

// Whether text may be a saved dependency document, whole or cut short: empty, or a prefix of
// the library's opening bytes or starting with them. Anything else is somebody else's file.
bool looks_like_document(std::string_view text);

// Reads one kept directory of a directories' list at pos, its '[' to its ']'; false at any byte
// the writer does not write there. Escaped paths are decoded into decoded.
bool read_kept_directory(std::string_view text, std::size_t& pos, KeptDirectory& dir,
                         std::deque<std::string>& decoded);

template <typename Visit>
void each_kept_directory(std::string_view directories, Visit visit) {
  std::deque<std::string> decoded;
  std::size_t pos = 1;
  if (directories.size() <= 2) return;
  KeptDirectory dir;
  while (read_kept_directory(directories, pos, dir, decoded) && visit(dir)) {
    if (pos >= directories.size() || directories[pos] != ',') return;
    pos += 2;
    decoded.clear();
  }
}

}  // namespace hdlix::flow
