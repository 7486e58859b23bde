// Separate contexts share nothing: threads that each create, build, write, load, check and
// destroy their own contexts at once, over one header tree, see exactly what one thread alone
// would. Run under ThreadSanitizer by the tsan preset. Every path is absolute and nothing
// changes the working directory, which all threads share.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "build/build_test_support.h"
#include "db/dependency_database.h"
#include "db/json_reader.h"
#include "hdlix.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;

constexpr int thread_count = 8;
constexpr int rounds_per_thread = 20;
constexpr int root_count = 4;
// The time of the newest file, rtl/top3.sv.
constexpr double last_write = 1600000007.0;

// inc/common.vh and inc/types.vh include each other, inc/pkg/util.vh includes types.vh, and
// rtl/top<i>.sv includes common.vh, pkg/util.vh and the root before it.
class SharedTree {
 public:
  SharedTree() {
    tree.write("inc/common.vh", "`ifndef COMMON\n`define COMMON\n`include \"types.vh\"\n`endif\n");
    tree.write("inc/types.vh", "`include \"common.vh\"\n");
    tree.write("inc/pkg/util.vh", "`include \"types.vh\"\n");
    tree.set_mtime("inc/common.vh", 1600000001);
    tree.set_mtime("inc/types.vh", 1600000002);
    tree.set_mtime("inc/pkg/util.vh", 1600000003);
    for (int i = 0; i < root_count; ++i) {
      std::string text = "`include \"common.vh\"\n`include \"pkg/util.vh\"\n";
      if (i > 0) text += "`include \"top" + std::to_string(i - 1) + ".sv\"\n";
      tree.write(rtl("top", i), text);
      tree.set_mtime(rtl("top", i), 1600000004 + i);
    }
  }

  std::string path(const std::string& relative) const { return (tree.root() / relative).string(); }
  std::string root(int i) const { return path(rtl("top", i)); }
  std::string incdir() const { return path("inc"); }

  // What every build over these roots must record, written out from the rules above.
  std::vector<FileInfo> expected_files() const {
    std::vector<FileInfo> files = {
        testing::record(path("inc/common.vh"), 1600000001.0, {path("inc/types.vh")}),
        testing::record(path("inc/types.vh"), 1600000002.0, {path("inc/common.vh")}),
        testing::record(path("inc/pkg/util.vh"), 1600000003.0, {path("inc/types.vh")}),
    };
    for (int i = 0; i < root_count; ++i) {
      std::vector<std::string> includes = {path("inc/common.vh"), path("inc/pkg/util.vh")};
      if (i > 0) includes.push_back(root(i - 1));
      files.push_back(testing::record(root(i), 1600000004.0 + i, includes));
    }
    return files;
  }

 private:
  static std::string rtl(const char* stem, int i) {
    return "rtl/" + std::string(stem) + std::to_string(i) + ".sv";
  }
  TempTree tree;
};

// Compares a written document with the expected records; empty when they agree.
std::string compare_document(const std::string& json, const std::vector<FileInfo>& roots,
                             const std::vector<FileInfo>& files) {
  DependencyDatabase db;
  if (!load_json(db, json)) return "the document does not load";
  if (db.root_files != roots) return "wrong root records in " + json;
  std::unordered_map<std::string, FileInfo> expected;
  for (const auto& file : files) expected.emplace(file.name, file);
  if (db.file_info != expected) return "wrong file_info records in " + json;
  return {};
}

// One thread's whole life of contexts; the problems it met, one per line.
std::string run_rounds(const SharedTree& tree, int thread) {
  std::string problems;
  const auto fail = [&](int round, const std::string& what) {
    problems += "round " + std::to_string(round) + ": " + what + "\n";
  };
  const std::vector<FileInfo> files = tree.expected_files();
  std::unordered_map<std::string, FileInfo> by_name;
  for (const auto& file : files) by_name.emplace(file.name, file);

  for (int round = 0; round < rounds_per_thread; ++round) {
    // Each thread takes the roots in its own rotation; odd threads also name a root that
    // does not exist, after the others, so that failing builds run alongside good ones.
    std::vector<std::string> roots;
    std::vector<FileInfo> root_records;
    for (int i = 0; i < root_count; ++i) {
      roots.push_back(tree.root((i + thread + round) % root_count));
      root_records.push_back(by_name.at(roots.back()));
    }
    const bool failing = thread % 2 == 1;
    const std::string missing = tree.path("rtl/missing" + std::to_string(thread) + ".sv");
    if (failing) roots.push_back(missing);

    hdlix_context* built = hdlix_create();
    hdlix_add_incdir(built, tree.incdir().c_str());
    for (const auto& root : roots) hdlix_add_root_file(built, root.c_str());
    const int result = hdlix_build(built);
    const char* error = hdlix_get_error(built);
    if (!failing) {
      if (result != 0 || error != nullptr) fail(round, "the build failed");
      if (hdlix_check_up_to_date(built, last_write) != 1) fail(round, "the build is not current");
    } else if (result != -1 || error == nullptr ||
               std::string(error) != "Failed to open file: " + missing) {
      fail(round, "the failing build did not name its own missing root");
    }
    const std::string json = hdlix_get_json(built);
    hdlix_destroy(built);

    std::vector<FileInfo> expected_files = files;
    if (failing) expected_files.push_back(testing::record(missing, 0.0, {}));
    const std::string mismatch = compare_document(json, root_records, expected_files);
    if (!mismatch.empty()) fail(round, mismatch);

    hdlix_context* loaded = hdlix_create();
    hdlix_add_incdir(loaded, tree.incdir().c_str());
    for (const auto& root : roots) hdlix_add_root_file(loaded, root.c_str());
    if (hdlix_load_json(loaded, json.c_str()) != 0) fail(round, "the document did not load");
    // A failed build recorded one root fewer than the context has, so it is never current.
    const int expected_check = failing ? 0 : 1;
    if (hdlix_check_up_to_date(loaded, last_write) != expected_check) {
      fail(round, "the loaded document checks wrongly at the last write");
    }
    if (hdlix_check_up_to_date(loaded, last_write - 1.0) != 0) {
      fail(round, "the loaded document is current before the last write");
    }
    const std::string rewritten = hdlix_get_json(loaded);
    if (rewritten.size() != json.size()) fail(round, "the loaded document is written differently");
    hdlix_destroy(loaded);
  }
  return problems;
}

TEST(ConcurrentContextsTest, ThreadsBuildLoadAndCheckTheirOwnContextsOverSharedHeaders) {
  const SharedTree tree;
  std::vector<std::string> problems(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&tree, &problems, t] { problems[t] = run_rounds(tree, t); });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < thread_count; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(problems[t], "");
  }
}

}  // namespace
}  // namespace hdlix
