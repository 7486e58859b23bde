#include "flow/update_decision.h"

#include <vector>

#include "api/context.h"
#include "build/file_system.h"
#include "flow/directory_watch.h"
#include "flow/kept_records.h"

namespace hdlix::flow {
namespace {

bool same_macros(const std::vector<MacroOption>& a, const std::vector<MacroOption>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value || a[i].undefine != b[i].undefine) {
      return false;
    }
  }
  return true;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

constexpr std::string_view roots_changed = "the root files changed";
constexpr std::string_view incdirs_changed = "the include directories changed";

// options_change past the roots and the include directories.
std::string other_options_change(const FlowOptions& kept, const FlowOptions& now) {
  if (!same_macros(kept.macros, now.macros)) return "the predefined macros changed";
  if (kept.library_dirs != now.library_dirs || kept.library_files != now.library_files ||
      kept.library_extensions != now.library_extensions) {
    return "the library options changed";
  }
  if (kept.all_branches != now.all_branches) return "--all-branches changed";
  if (kept.compiler != now.compiler) return "--compiler changed";
  if (kept.units != now.units) return "--units changed";
  if (kept.tops != now.tops) return "the top units changed";
  return {};
}

}  // namespace

std::string options_change(const FlowOptions& kept, const FlowOptions& now) {
  if (kept.roots != now.roots) return std::string(roots_changed);
  if (kept.incdirs != now.incdirs) return std::string(incdirs_changed);
  return other_options_change(kept, now);
}

std::string search_change(const BuildState& state) {
  std::string status_change;
  for (const DirectoryState& dir : state.directories) {
    // Its ancestor, checked in this same loop, stands for it.
    if (dir.covered) continue;
    if (std::string reason = directory_change(dir, state, status_change); !reason.empty()) {
      return reason;
    }
  }
  for (const std::string& link : state.links) {
    if (path_exists(link)) return "link " + quoted(link) + " leads to a file now";
  }
  if (!status_change.empty()) {
    // An entry made with its directory's old time put back shows only in the status time; a
    // covered directory that appeared then says more.
    for (const DirectoryState& dir : state.directories) {
      std::string ignored;
      if (!dir.covered) continue;
      if (std::string reason = directory_change(dir, state, ignored); !reason.empty()) {
        return reason;
      }
    }
  }
  return status_change;
}

namespace {

// search_change over a state read against the current options: the same answer, from the
// directories where the text holds them.
std::string search_change_in(const StateAgainst& against, const BuildState& state) {
  std::string status_change;
  for (const KeptDirectory& dir : against.uncovered) {
    if (std::string reason = directory_change(dir, state, status_change); !reason.empty()) {
      return reason;
    }
  }
  for (const std::string& link : state.links) {
    if (path_exists(link)) return "link " + quoted(link) + " leads to a file now";
  }
  if (!status_change.empty()) {
    std::string reason;
    each_kept_directory(against.directories, [&](const KeptDirectory& dir) {
      std::string ignored;
      if (dir.covered) reason = directory_change(dir, state, ignored);
      return reason.empty();
    });
    if (!reason.empty()) return reason;
  }
  return status_change;
}

// The decision on text under options. The records are asked of records_of only once the state
// and the options allow the document to be up to date at all; when records_of cannot give
// them (false), the answer is nullopt, for decide_update to load the document and ask again.
// state_out gets the kept state only with a verdict of up to date.
template <typename RecordsOf>
std::optional<Verdict> judge(std::string_view text, const FlowOptions& options,
                             std::optional<double> reference, BuildState& state,
                             const StateAgainst& against, std::size_t opening,
                             std::string_view walk, RecordsOf records_of);

template <typename RecordsOf>
std::optional<Verdict> decide(std::string_view text, const FlowOptions& options,
                              std::optional<double> reference, BuildState* state_out,
                              StateRead* read_out, Kept wanted, RecordsOf records_of) {
  BuildState local;
  BuildState& state = read_out != nullptr ? read_out->state : local;
  long long version = 0;
  std::size_t opening = 0;
  Verdict verdict;
  std::string_view walk;
  std::string_view scans;
  StateAgainst against;
  switch (
      read_build_state_against(text, options, state, version, against, &opening, &walk, &scans)) {
    case StateReading::Whole:
      if (read_out != nullptr) {
        read_out->whole = true;
        read_out->library_end = opening;
        read_out->walk = walk;
        read_out->scans = scans;
      }
      break;
    case StateReading::Absent:
      verdict.reason = "no build state kept (written by another command, or cut short)";
      return verdict;
    case StateReading::Damaged:
      verdict.reason = "cut short or damaged";
      return verdict;
    case StateReading::UnknownVersion:
      verdict.reason = "build state of version " + std::to_string(version) +
                       ", this hdlix keeps version " + std::to_string(build_state_version);
      return verdict;
  }
  std::optional<Verdict> judged =
      judge(text, options, reference, state, against, opening, walk, records_of);
  if (!judged) return judged;
  if (judged->up_to_date) {
    if (state_out != nullptr) {
      if (wanted == Kept::Whole) read_kept_lists(against, state);
      *state_out = std::move(state);
      // Nothing goes on from a document that is up to date.
      if (read_out != nullptr) read_out->whole = false;
    } else if (read_out != nullptr) {
      read_kept_lists(against, state);
    }
  } else if (read_out != nullptr) {
    read_kept_lists(against, state);
  }
  return judged;
}

// The decision on a whole state read against options, its lists left in against.
template <typename RecordsOf>
std::optional<Verdict> judge(std::string_view text, const FlowOptions& options,
                             std::optional<double> reference, BuildState& state,
                             const StateAgainst& against, std::size_t opening,
                             std::string_view walk, RecordsOf records_of) {
  Verdict verdict;
  if (!against.same_roots) {
    verdict.reason = roots_changed;
  } else if (!against.same_incdirs) {
    verdict.reason = incdirs_changed;
  } else {
    verdict.reason = other_options_change(state.options, options);
  }
  if (!verdict.reason.empty()) return verdict;
  if (!walk.empty()) {
    // Written from these very records (the digest vouches for both) under these options, so
    // its roots were found the same and every path it reaches recorded: the same files in the
    // same order, without indexing the records.
    KeptRecords list_reader;
    if (!list_reader.first_changed_in_list(walk, state.started, reference, verdict.reason)) {
      verdict.reason = "cut short or damaged";
      return verdict;
    }
    if (!verdict.reason.empty()) return verdict;
  } else {
    KeptRecords records;
    if (!records_of(text.substr(0, opening), records)) return std::nullopt;
    // With design units the document's roots are the sources the build chose: found by library
    // search or trimmed to the tops, from options and from files and directories all checked
    // below, so the same inputs choose the same roots again.
    bool same_roots = units_wanted(options) || records.roots().size() == options.roots.size();
    for (std::size_t i = 0; same_roots && !units_wanted(options) && i < options.roots.size(); ++i) {
      same_roots = records.roots()[i] == options.roots[i];
    }
    if (!same_roots) {
      verdict.reason = "the document's roots are not those of its build state";
      return verdict;
    }
    verdict.reason = records.first_changed_file(state.started, reference, units_wanted(options));
    if (!verdict.reason.empty()) return verdict;
  }
  verdict.reason = search_change_in(against, state);
  if (!verdict.reason.empty()) return verdict;
  verdict.up_to_date = true;
  return verdict;
}

}  // namespace

bool same_scan_options(const FlowOptions& kept, const FlowOptions& now) {
  return same_macros(kept.macros, now.macros) && kept.all_branches == now.all_branches &&
         kept.compiler == now.compiler;
}

Verdict decide_update(std::string_view text, const FlowOptions& options,
                      std::optional<double> reference, Records records, Context& context,
                      BuildState* state_out, StateRead* read_out, Kept wanted) {
  // The library's reader takes any text whose first byte is '{'; one with nothing before its
  // brace need not be loaded before it is decided on.
  if (records == Records::AsNeeded && !text.empty() && text[0] == '{') {
    std::optional<Verdict> verdict = decide(
        text, options, reference, state_out, read_out, wanted,
        [](std::string_view library_part, KeptRecords& kept) { return kept.read(library_part); });
    if (verdict) return *std::move(verdict);
  }
  if (context.load_json(text) != 0) {
    Verdict verdict;
    verdict.reason = "empty";
    verdict.unreadable = true;
    return verdict;
  }
  Verdict verdict = *decide(text, options, reference, state_out, read_out, wanted,
                            [&context](std::string_view, KeptRecords& kept) {
                              kept.take(context.db);
                              return true;
                            });
  verdict.loaded = true;
  return verdict;
}

}  // namespace hdlix::flow
