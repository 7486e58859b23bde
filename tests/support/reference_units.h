#pragma once

#include <string_view>

#include "flow/design_units.h"
#include "scanner/scanner.h"

namespace hdlix::testing {

// The design-unit reader as first written: every word of the code cut a byte at a time, then
// the patterns read along the whole list, and keywords found by a plain search. What the
// faster reader in src/flow finds must be exactly this.
flow::FileUnits reference_extract_units(std::string_view text, const CodeSpans& spans);

}  // namespace hdlix::testing
