// The scans a document keeps for the next build: which ones a build may take instead of a
// read, and that the document gives them back exactly.
#include "flow/kept_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/build_state.h"
#include "flow/directory_watch.h"
#include "flow/update_decision.h"

namespace hdlix::flow {
namespace {

constexpr double started = 1000.0;

FileStatus status_of(double mtime, std::uint64_t inode, std::int64_t ctime_ns) {
  FileStatus status;
  status.mtime = mtime;
  status.regular = true;
  status.device = 7;
  status.inode = inode;
  status.ctime_ns = ctime_ns;
  return status;
}

TEST(ScanKeeperTest, OnlyAFileWithEverythingAsKeptAndChangedLongBeforeIsRecalled) {
  const std::vector<std::string> names = {"b.vh", "sub/c.vh"};
  const FileStatus as_kept = status_of(500.25, 42, 900'000'000'000);
  FileStatus other_device = as_kept;
  other_device.device = 8;
  struct Row {
    const char* what;
    FileStatus kept;
    std::string path;
    FileStatus now;
    bool recalled;
  };
  const FileStatus recent = status_of(500.25, 42, 998'500'000'000);
  const std::vector<Row> rows = {
      {"unchanged", as_kept, "inc/a.vh", as_kept, true},
      {"another path", as_kept, "inc/b.vh", as_kept, false},
      {"a new modification time", as_kept, "inc/a.vh", status_of(500.5, 42, 900'000'000'000),
       false},
      {"replaced by another file of the same time", as_kept, "inc/a.vh",
       status_of(500.25, 43, 900'000'000'000), false},
      {"on another device", as_kept, "inc/a.vh", other_device, false},
      {"its time set back after a write", as_kept, "inc/a.vh",
       status_of(500.25, 42, 990'000'000'000), false},
      // Unchanged since, but the earlier build may have read it before a write in the same
      // clock tick as its stat.
      {"changed within two seconds of the earlier build's start", recent, "inc/a.vh", recent,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScanRecord kept = scan_record_of("inc/a.vh", row.kept);
    kept.names = names;
    ScanKeeper keeper;
    keeper.recall_from({kept}, started);
    const std::vector<std::string>* recalled = keeper.recall(row.path, row.now);
    EXPECT_EQ(recalled != nullptr, row.recalled);
    if (recalled != nullptr) {
      EXPECT_EQ(*recalled, names);
      // A recalled scan is kept for the build after, as a read one is.
      EXPECT_EQ(keeper.records, std::vector<ScanRecord>{kept});
    } else {
      EXPECT_TRUE(keeper.records.empty());
    }
  }
}

// A file's names depend on the macros and the all-branches setting alone; roots, include
// directories and the lists that named them do not change them.
TEST(ScanKeeperTest, ScansAreKeptAcrossOptionsThatDoNotChangeNames) {
  FlowOptions kept;
  kept.roots = {"top.sv"};
  kept.incdirs = {"inc"};
  kept.macros = {{"FAST", "1", false}};
  struct Row {
    const char* what;
    void (*change)(FlowOptions&);
    bool same;
  };
  const std::vector<Row> rows = {
      {"nothing", [](FlowOptions&) {}, true},
      {"a root more", [](FlowOptions& o) { o.roots.emplace_back("b.sv"); }, true},
      {"another include directory", [](FlowOptions& o) { o.incdirs = {"other"}; }, true},
      {"given through a list", [](FlowOptions& o) { o.lists = {"args.f"}; }, true},
      {"another macro value", [](FlowOptions& o) { o.macros[0].value = "2"; }, false},
      {"the macro undefined", [](FlowOptions& o) { o.macros[0].undefine = true; }, false},
      {"a macro more",
       [](FlowOptions& o) {
         o.macros.push_back({"SLOW", "", false});
       },
       false},
      {"all branches", [](FlowOptions& o) { o.all_branches = true; }, false},
      {"a compiler named", [](FlowOptions& o) { o.compiler = Compiler::Verilator; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FlowOptions now = kept;
    row.change(now);
    EXPECT_EQ(same_scan_options(kept, now), row.same);
  }
}

TEST(ScanKeeperTest, TheDocumentGivesTheScansBackOnlyToTheCallerThatAsks) {
  BuildState state;
  state.started = {1000, 5};
  ScanRecord a = scan_record_of("rtl/top.sv", status_of(1.5, 9, -3));
  a.names = {"a \"quoted\" name.vh", "sub/b.vh"};
  ScanRecord b = scan_record_of("inc/empty.vh", status_of(2.0e9, UINT64_MAX, 123456789012345));
  state.scans = {a, b};
  const std::string document =
      write_document_with_state(R"({"root_files": [], "file_info": {}})", state);
  BuildState read;
  long long version = 0;
  ASSERT_EQ(read_build_state(document, read, version), StateReading::Whole);
  EXPECT_TRUE(read.scans.empty());
  ASSERT_EQ(read_build_state_with_scans(document, read, version), StateReading::Whole);
  EXPECT_EQ(read.scans, state.scans);
  // The digest covers the scans: one changed byte among them fails both readings.
  std::string damaged = document;
  damaged[damaged.find("sub/b.vh")] = 'S';
  EXPECT_EQ(read_build_state(damaged, read, version), StateReading::Damaged);
  EXPECT_EQ(read_build_state_with_scans(damaged, read, version), StateReading::Damaged);
  // A state kept without scans reads as one with none.
  state.scans.clear();
  const std::string without =
      write_document_with_state(R"({"root_files": [], "file_info": {}})", state);
  EXPECT_EQ(without.find("\"scans\""), std::string::npos);
  ASSERT_EQ(read_build_state_with_scans(without, read, version), StateReading::Whole);
  EXPECT_TRUE(read.scans.empty());
}

}  // namespace
}  // namespace hdlix::flow
