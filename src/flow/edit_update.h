#pragma once

#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "flow/build_state.h"
#include "flow/flow_options.h"
#include "flow/update_decision.h"

namespace hdlix::flow {

// What a rebuild after edits would write, made from the document it replaces without a single
// include search, when the edits cannot have changed any: every kept directory and link as
// the earlier build saw it, the same options and outputs, and every file whose bytes may
// have changed (its kept scan not trusted any more) still giving the include names it gave.
// Only the files' times and the kept scans of the files read again differ then, and the
// result is byte for byte the document and state a full build started at the same moment
// would write. Anything else, or any doubt, leaves it to the full build.
struct EditedDocument {
  // The document with its state, ready to be written.
  std::string text;
  // The state it keeps; its scans only when it had to be written anew.
  BuildState state;
  // The files read again, for a caller that reports them.
  std::vector<std::string> reread;
  // Whether one of them was read again with its recorded time unchanged (replaced by rename,
  // or rewritten with its time put back): a build tool cannot see that change by its time.
  bool changed_behind_its_time = false;
};

// The state that a build writing to outputs would keep of them: own_names, the outputs'
// last components, and listed, their directories listed before the build started.
struct OutputListing {
  std::vector<std::string> own_names;
  std::vector<DirectoryState> listed;
};

// The document that a full build under options, started at started and writing what
// outputs lists, would write after the build that wrote text; false when it cannot tell, and
// then out is not to be used. written_paths names the files the call writes: a recorded
// file among them leaves it to the full build, whose check refuses the write.
// read, when given and whole, is the decision's reading of text's state, which this takes over
// instead of reading it again.
bool update_after_edits(std::string_view text, const FlowOptions& options, const timespec& started,
                        const OutputListing& outputs, const std::vector<std::string>& written_paths,
                        EditedDocument& out, StateRead* read = nullptr);

}  // namespace hdlix::flow
