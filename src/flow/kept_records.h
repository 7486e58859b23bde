#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/flat_table.h"
#include "db/exact_reader.h"

namespace hdlix {
class DependencyDatabase;
}  // namespace hdlix

namespace hdlix::flow {

// Whether a file whose stat gave mtime still has the time recorded as text, a number in the
// form the library's writer gives: as the library would answer, comparing its six-decimal
// form of mtime with the number the text reads as, and never for a recorded time of 0.
bool same_recorded_time(const timespec& mtime, std::string_view text);
// The same for a time as seconds_of gives it.
bool same_recorded_time(double mtime, std::string_view text);

// The records of a saved document as the sound decision walks them: each file's path, its
// recorded time and the paths it includes, with the roots' names. Read straight from the text
// of a document in exactly the form the library's writer gives it, they cost no copy of any
// path and no record of the library's own; a document in any other form is loaded by the
// library's reader and its database taken instead, so both give the same records.
class KeptRecords {
 public:
  // Reads the library's part of a document (its text up to the build state), accepting only
  // the writer's form: the same members in the same order, the same separators, the escapes
  // it writes and numbers as it writes them. False on any other byte, with nothing to use.
  bool read(std::string_view library_part);
  // Takes the records of a database, which must outlive this object's use.
  void take(const DependencyDatabase& db);

  // The names of the root records, in order.
  const std::vector<std::string_view>& roots() const { return view.roots; }

  // Walks the recorded includes from the roots depth first, as the library's check does, and
  // names the first file that no longer stands for what a build that started at started
  // read: unrecorded, gone, changed from its recorded time, dated after started or too close
  // to it, or newer than reference. Empty when none. With unreached, then also every record
  // that no root reaches (the sources a build with design units left out).
  std::string first_changed_file(const timespec& started, std::optional<double> reference,
                                 bool unreached = false);

  // The files first_changed_file stats, in its order, with their recorded times as the text
  // gives them, written as a list of [path, time] pairs. Empty when it cannot stand for that
  // walk: records taken from a database (no time text), or a reached path without a record,
  // whose walk must report it.
  std::string walk_list(bool unreached);
  // first_changed_file over a list that walk_list wrote, without the records: the same answer
  // in the same order. False when the list is not in walk_list's exact form.
  bool first_changed_in_list(std::string_view list, const timespec& started,
                             std::optional<double> reference, std::string& why);
  // Gives visit(path, time) each [path, time] pair of a list that walk_list wrote, in order,
  // until it answers false. False when it did, or when the list is not in walk_list's exact
  // form.
  bool each_in_list(std::string_view list,
                    const std::function<bool(std::string_view, std::string_view)>& visit);

 private:
  using Record = std::uint32_t;
  static constexpr Record no_record = UINT32_MAX;

  struct Slot {
    bool free() const { return record == no_record; }
    std::uint64_t hash = 0;
    Record record = no_record;
  };

  // Indexes the records by path; a path stored twice keeps its last record, as a map does.
  void index();
  Record find(std::string_view path) const;
  // Gives visit(path, record) each reached file once, in the walk's order, record no_record
  // for a path without one; stops at the first non-empty answer and returns it.
  template <typename Visit>
  std::string walk(bool unreached, Visit visit);

  DocumentView view;
  FlatTable<Slot> slots;
};

}  // namespace hdlix::flow
