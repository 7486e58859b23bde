/*
 * Replaces the program's global new and delete so that one thread can be made to run out of memory
 * on cue. AllocFailure holds no data itself: it sets thread-local counters that allocate reads on
 * each request.
 */
#include "support/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {

// -1 means no failure is armed on this thread.
thread_local long allowed_allocations = -1;
thread_local long refused_allocations = 0;

void* allocate(std::size_t size) {
  if (allowed_allocations == 0) {
    ++refused_allocations;
    throw std::bad_alloc();
  }
  // Armed with 2, two requests succeed and take the count to 0, where the third is refused; -1 is
  // never decremented.
  if (allowed_allocations > 0) --allowed_allocations;
  // malloc(0) may return null, which would look like exhaustion below.
  if (size == 0) size = 1;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
// Sanitizer runtimes define the nothrow forms themselves instead of forwarding to the plain
// ones, so they are replaced too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace hdlix::testing {

AllocFailure::AllocFailure(long allowed) {
  refused_allocations = 0;
  allowed_allocations = allowed;
}

// Disarms the thread whatever was armed before, so guards do not nest.
AllocFailure::~AllocFailure() { allowed_allocations = -1; }

long AllocFailure::refused() const { return refused_allocations; }

}  // namespace hdlix::testing
