#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "flow/unit_words.h"

namespace hdlix::testing {

// The design-unit reader's first word cutter, a byte at a time with a class table: plain
// enough to trust, and the answer the cutter that crosses runs by bit masks must give.
void reference_cut_words(std::string_view text, std::size_t begin, std::size_t end,
                         std::vector<flow::unit_words::Word>& out);

}  // namespace hdlix::testing
