#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow/flow_options.h"
#include "flow/kept_scans.h"

namespace hdlix {
class DependencyDatabase;
struct SearchWatch;
}  // namespace hdlix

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

constexpr int build_state_version = 2;

// Whether a is strictly earlier than b.
bool is_before(const timespec& a, const timespec& b);

// Whether a change stamped with time certainly happened before started. A file written in
// the same clock tick as the start, or within a coarse file system's granularity of it (a
// time with no nanoseconds may stand for any moment of the two seconds that follow it), may
// have been written after the build read it.
bool clearly_before(const timespec& time, const timespec& started);

// The directory's identity and time as the system shows it now, following symbolic links.
DirectoryState stat_directory(const std::string& path);

// As stat_directory, with the listing of its entries' names, own_names and temporary files
// of the command (is_own_temporary) left out.
DirectoryState list_directory(const std::string& path, const std::vector<std::string>& own_names);

// Whether name is one of the temporary files the command writes an output through:
// ".<start of the output's name>.hdlix-tmp.XXXXXX".
bool is_own_temporary(std::string_view name);
constexpr std::string_view own_temporary_infix = ".hdlix-tmp.";

// The state of a build that started at started, ran with options and was watched by watch.
// A watched directory that is one of listed (the directories of the outputs, listed before
// the build started) keeps that listing instead of its time.
BuildState capture_build_state(const FlowOptions& options, const SearchWatch& watch,
                               timespec started, const std::vector<DirectoryState>& listed = {},
                               const std::vector<std::string>& own_names = {});

// The library's document with the state appended as its last top-level member.
std::string write_document_with_state(std::string_view library_document, const BuildState& state);

enum class StateReading {
  Whole,           // the state was read and its digest matches the whole text
  Absent,          // no state member: written by something else, or cut before the state
  Damaged,         // a state member that is cut short, altered or malformed
  UnknownVersion,  // a state of a version this program does not know
};

// Finds and checks the state at the end of text. On Whole, state holds it; on UnknownVersion,
// version holds the version found.
StateReading read_build_state(std::string_view text, BuildState& state, long long& version);

// Whether files scanned under kept would give the same include names under now: the same
// predefined macros, all-branches setting and compiler (a compiler the state does not keep
// never matches one given now).
bool same_scan_options(const FlowOptions& kept, const FlowOptions& now);

// As read_build_state, with the kept scans as well (a state written without them has none).
StateReading read_build_state_with_scans(std::string_view text, BuildState& state,
                                         long long& version);

// Whether text may be a saved dependency document, whole or cut short: empty, or a prefix of
// the library's opening bytes or starting with them. Anything else is somebody else's file.
bool looks_like_document(std::string_view text);

struct Verdict {
  bool up_to_date = false;
  // Why not, for people: the file, directory or option that changed, or why the document is
  // not trusted. Empty when up to date.
  std::string reason;
};

// The whole decision on a document's text, whose records db holds (loaded from the same text),
// under the options of the current call. Up to date only when the state is whole, the
// options are the same, every recorded file still has exactly its recorded time and that time
// lies clearly before the build's start at its file system's granularity, and every recorded
// directory is unchanged. With a reference time, each file must also be no newer than it, as
// the library's own check asks. Costs one stat per recorded file and per recorded directory.
Verdict decide_up_to_date(std::string_view text, const DependencyDatabase& db,
                          const FlowOptions& options, std::optional<double> reference,
                          BuildState* state_out = nullptr);

// The same decision with the records read from text itself, so that a call that finds the
// document up to date never loads it: empty when the library's part of text is not exactly
// in the form the library's writer gives, and the caller must load it and decide with the
// database instead. Gives the same verdict as the other form on the same text.
std::optional<Verdict> decide_up_to_date(std::string_view text, const FlowOptions& options,
                                         std::optional<double> reference,
                                         BuildState* state_out = nullptr);

}  // namespace hdlix::flow
