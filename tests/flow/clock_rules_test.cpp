/*
 * Checks when a file's modification time counts as safely older than the start of a build. The
 * first test gives pairs of times straight to the two comparisons; the second takes such times
 * through a whole build and checks the verdict and its reason. A time with zero nanoseconds is
 * read as coarse and needs a gap of two seconds, while others count to the nanosecond.
 */
#include "flow/clock_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/built_document.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using namespace built;
using testing::TempTree;

// A whole-second time is clear once two seconds added to it do not pass the start: 98 + 2 = 100
// clears a start of 100 s, but not one of 99.999999999 s.
TEST(ClockRulesTest, ATimeIsClearlyBeforeTheStartOnlyBeyondItsGranularity) {
  struct Row {
    const char* name;
    timespec time;
    timespec started;
    bool before;
    bool clearly;
  };
  const Row rows[] = {
      {"a nanosecond earlier", {100, 499}, {100, 500}, true, true},
      {"the same moment", {100, 500}, {100, 500}, false, false},
      {"later", {100, 501}, {100, 500}, false, false},
      {"an earlier second, later nanoseconds", {99, 999999999}, {100, 0}, true, true},
      // A whole second stands for any moment of the two that follow it.
      {"whole second, two seconds before", {98, 0}, {100, 0}, true, true},
      {"whole second, two seconds before and a bit", {98, 0}, {100, 1}, true, true},
      {"whole second, just under two before", {98, 0}, {99, 999999999}, true, false},
      {"whole second, one before", {99, 0}, {100, 0}, true, false},
      {"whole second, the start's own", {100, 0}, {100, 0}, false, false},
      {"before the epoch", {-5, 0}, {-3, 0}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_before(row.time, row.started), row.before);
    EXPECT_FALSE(is_before(row.time, row.time));
    EXPECT_EQ(clearly_before(row.time, row.started), row.clearly);
  }
}

TEST(ClockRulesTest, TimesTooCloseToTheStartAreNotTrusted) {
  struct Row {
    const char* name;
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::string reason;  // empty: trusted
  };
  // Base + 1000 s lies 500 ns before the start, yet gets this reason, because a whole second may
  // stand for a later moment.
  const std::string too_close =
      "'top.sv' was modified too close to the build's start to be trusted";
  const std::string after = "'top.sv' is dated after the build started";
  // The build started at base + 1000 s + 500 ns.
  const Row rows[] = {
      {"fine time just before", base + 1000, 499, ""},
      {"fine time at the start", base + 1000, 500, too_close},
      {"fine time after", base + 1001, 1, after},
      {"whole second two before", base + 998, 0, ""},
      {"whole second one before", base + 999, 0, too_close},
      {"whole second of the start", base + 1000, 0, too_close},
      {"whole second after", base + 1001, 0, after},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree{{"top.sv", "", base}};
    // Set ahead of the build, so that the build meets a file that already bears this time.
    tree.set_mtime("top.sv", row.seconds, row.nanoseconds);
    settle(tree);
    Built run;
    build(run, options_of({"top.sv"}));
    const Verdict verdict = decide(run.document, run.state.options);
    EXPECT_EQ(verdict.up_to_date, row.reason.empty());
    EXPECT_EQ(verdict.reason, row.reason);
  }
}

}  // namespace
}  // namespace hdlix::flow
