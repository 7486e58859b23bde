#pragma once

namespace hdlix {

// One open `ifdef or `ifndef on the scanner's conditional stack.
struct ConditionalFrame {
  // The current branch is selected and the enclosing region is active.
  bool active = false;
  // Some branch was selected while the enclosing region was active; only ever goes to true.
  bool taken = false;
  bool else_seen = false;

  friend bool operator==(const ConditionalFrame&, const ConditionalFrame&) = default;
};

}  // namespace hdlix
