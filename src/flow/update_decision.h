#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "flow/build_state.h"
#include "flow/flow_options.h"

namespace hdlix {
class Context;
}  // namespace hdlix

namespace hdlix::flow {

// "Does update need to run": the one decision that `update` and `check` both ask for.

struct Verdict {
  bool up_to_date = false;
  // Why not, for people: the file, directory or option that changed, or why the document is
  // not trusted. Empty when up to date.
  std::string reason;
  // Whether the library's reader loaded the text into the context, whose records then stand
  // for the document's.
  bool loaded = false;
  // The text had to be loaded and the library's reader refused it (context.error says why);
  // never up to date then.
  bool unreadable = false;
};

// A document's state as the decision read it, and where its parts lie in the text, for a
// caller that goes on from it (update_after_edits) instead of reading it again.
struct StateRead {
  bool whole = false;  // read whole; nothing else holds otherwise
  BuildState state;
  std::size_t library_end = 0;
  std::string_view walk;
  std::string_view scans;
};

enum class Records {
  AsNeeded,  // loaded into the context only when the text is not in the writer's exact form
  Loaded,    // always loaded into the context, for a caller that writes from them
};

enum class Kept {
  Whole,       // state_out gets the whole kept state
  Unresolved,  // for a caller that only warns: its roots, include directories and directories
               // are left empty, never read into records
};

// The whole decision on a document's text under the options of the current call. Up to date
// only when the state is whole, the options are the same, every recorded file still has
// exactly its recorded time and that time lies clearly before the build's start at its file
// system's granularity, and every recorded directory is unchanged. With a reference time,
// each file must also be no newer than it, as the library's own check asks. Costs one stat per
// recorded file and per recorded directory. The records come straight from the text when it
// is in exactly the form the library's writer gives, so that a document found up to date is
// never loaded; otherwise (or with Records::Loaded) the library's reader loads the text into
// context first. state_out gets the kept state with a verdict of up to date.
// read_out, when given, gets the state whenever it was read whole and the verdict is not up to
// date (or up to date without state_out); its views point into text. wanted says how much
// of the state state_out gets.
Verdict decide_update(std::string_view text, const FlowOptions& options,
                      std::optional<double> reference, Records records, Context& context,
                      BuildState* state_out = nullptr, StateRead* read_out = nullptr,
                      Kept wanted = Kept::Whole);

// Why two sets of options would not give the same build, or empty when they would.
std::string options_change(const FlowOptions& kept, const FlowOptions& now);

// Why the directories and links a state keeps may no longer give the include searches its
// build made, or empty when every search would find what it found: each kept directory still
// there (or still absent) with its identity, times or listing, and each link still leading
// nowhere. One stat per directory not covered by another, one per link.
std::string search_change(const BuildState& state);

// Whether files scanned under kept would give the same include names under now: the same
// predefined macros, all-branches setting and compiler (a compiler the state does not keep
// never matches one given now).
bool same_scan_options(const FlowOptions& kept, const FlowOptions& now);

}  // namespace hdlix::flow
