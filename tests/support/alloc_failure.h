#pragma once

namespace hdlix::testing {

// While alive, makes the calling thread's allocations through operator new throw
// std::bad_alloc, starting with the one after `allowed` more have succeeded.
class AllocFailure {
 public:
  explicit AllocFailure(long allowed = 0);
  AllocFailure(const AllocFailure&) = delete;
  AllocFailure& operator=(const AllocFailure&) = delete;
  ~AllocFailure();
  // How many allocations were refused so far.
  long refused() const;
};

}  // namespace hdlix::testing
