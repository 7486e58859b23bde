#include "flow/clock_rules.h"

namespace hdlix::flow {
namespace {

// A file system that stamps whole seconds (ext4 with small inodes) or even seconds (FAT)
// shows a time with no nanoseconds; such a time only says the change happened within the
// two seconds that follow it.
constexpr long coarse_margin_seconds = 2;

}  // namespace

bool is_before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool clearly_before(const timespec& time, const timespec& started) {
  if (time.tv_nsec != 0) return is_before(time, started);
  return !is_before(started, timespec{time.tv_sec + coarse_margin_seconds, 0});
}

}  // namespace hdlix::flow
