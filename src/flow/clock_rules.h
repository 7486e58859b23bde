#pragma once

#include <time.h>

namespace hdlix::flow {

// The rules for trusting a file's time against the moment a build started. A time is read
// from the clock files are stamped with, which may be coarser than the one the start was
// taken from.

// Whether a is strictly earlier than b.
bool is_before(const timespec& a, const timespec& b);

// Whether a change stamped with time certainly happened before started. A file written in
// the same clock tick as the start, or within a coarse file system's granularity of it (a
// time with no nanoseconds may stand for any moment of the two seconds that follow it), may
// have been written after the build read it.
bool clearly_before(const timespec& time, const timespec& started);

}  // namespace hdlix::flow
