// Builds whose files are read and scanned ahead on other threads: on random and generated trees
// they give exactly the document, message, search list and kept scans of a build on one
// thread, whether the workers are ahead of the build or behind it, and a file that changes
// after a worker read it is read again by the build.
#include "flow/parallel_scans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/context.h"
#include "corpus_generator.h"
#include "flow/kept_scans.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using hdlix::testing::TempTree;
using Strings = std::vector<std::string>;

// How a build of one tree is set up; every field reaches the scanners of the workers too.
struct BuildSetup {
  Strings incdirs;
  Strings roots;
  Strings defines = {};
  bool all_branches = false;
  bool includes_in_macros = false;
  bool grow_incdirs = true;
};

struct Outcome {
  int result = 0;
  std::string json;
  std::string error;
  Strings incdirs;
  std::vector<ScanRecord> scans;
};

void set_up(Context& context, const BuildSetup& setup) {
  for (const auto& dir : setup.incdirs) context.add_incdir(dir);
  for (const auto& root : setup.roots) context.add_root_file(root);
  for (const auto& name : setup.defines) context.options.predefined_macros.insert(name, "1");
  context.options.all_branches = setup.all_branches;
  context.options.language_rules.includes_in_macros = setup.includes_in_macros;
  context.options.grow_incdirs = setup.grow_incdirs;
}

Outcome outcome_of(Context& context, const ScanKeeper& keeper, int result) {
  return Outcome{result, context.get_json(), context.error, context.incdirs, keeper.records};
}

// workers 0: the build on its own thread. ahead: the workers are let finish all they can
// before the build starts, so that it takes every scan they made.
Outcome build(const BuildSetup& setup, unsigned workers, bool ahead = false,
              std::size_t* taken = nullptr, bool follow = true) {
  Context context;
  set_up(context, setup);
  ScanKeeper keeper;
  context.options.scan_memory = &keeper;
  if (workers == 0) return outcome_of(context, keeper, context.build());
  ParallelScans readers(context, workers, &keeper, &keeper, follow);
  if (ahead) readers.settle();
  context.options.scan_memory = &readers;
  const int result = context.build();
  readers.stop();
  if (taken != nullptr) *taken = readers.taken();
  return outcome_of(context, keeper, result);
}

void expect_same(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(got.result, expected.result);
  EXPECT_EQ(got.json, expected.json);
  EXPECT_EQ(got.error, expected.error);
  EXPECT_EQ(got.incdirs, expected.incdirs);
  EXPECT_EQ(got.scans, expected.scans);
}

const Strings random_dirs = {"rtl", "rtl/sub", "inc1", "inc2", "inc1/sub", "inc2/sub", "inc3"};

std::string random_name(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0:
      return "sub/h" + std::to_string(rng() % 10) + ".vh";
    case 1:
      return "missing" + std::to_string(rng() % 3) + ".vh";
    case 2:
      return "sub";  // a directory wherever it resolves
    case 3:
      return "./h" + std::to_string(rng() % 10) + ".vh";
    default:
      return "h" + std::to_string(rng() % 10) + ".vh";
  }
}

// Includes under conditionals that the file, the predefined macros or all-branches decide,
// and an include in a macro body that only the language's rules follow.
std::string random_text(std::mt19937& rng) {
  std::string text;
  const int lines = static_cast<int>(rng() % 8);
  for (int i = 0; i < lines; ++i) {
    const std::string name = random_name(rng);
    switch (rng() % 7) {
      case 0:
        text += "`ifdef FAST\n`include \"" + name + "\"\n`endif\n";
        break;
      case 1:
        text += "`ifndef SLOW\n`include \"" + name + "\"\n`else\n`include \"" + random_name(rng) +
                "\"\n`endif\n";
        break;
      case 2:
        text += "`undef FAST\n";
        break;
      case 3:
        text += "`define SLOW\n";
        break;
      case 4:
        text += "`define INC `include \"" + name + "\"\n";
        break;
      default:
        text += "`include \"" + name + "\"\n";
        break;
    }
  }
  return text + "module m; endmodule\n";
}

TEST(ParallelScansTest, RandomTreesBuildAsOnOneThread) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TempTree tree;
    for (int i = 0; i < 40; ++i) {
      const std::string& dir = random_dirs[rng() % random_dirs.size()];
      tree.write(dir + "/h" + std::to_string(rng() % 10) + ".vh", random_text(rng));
    }
    std::filesystem::create_directories("inc2/sub");
    BuildSetup setup;
    setup.incdirs = {"inc1", "inc2"};
    if (seed % 3 == 0) setup.incdirs.push_back("inc3");
    const int roots = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < roots; ++i) {
      const std::string root =
          (rng() % 2 == 0 ? "rtl/top" : "rtl/sub/top") + std::to_string(i) + ".sv";
      tree.write(root, random_text(rng));
      setup.roots.push_back(root);
    }
    // A root that is not there fails the build at that root, with or without workers.
    if (seed % 7 == 0) setup.roots.insert(setup.roots.begin() + 1, "rtl/absent.sv");
    if (seed % 2 == 0) setup.defines = {"FAST"};
    setup.all_branches = seed % 4 == 0;
    setup.includes_in_macros = seed % 5 == 0;
    setup.grow_incdirs = seed % 6 != 0;
    const Outcome expected = build(setup, 0);
    for (const unsigned workers : {1U, 3U}) {
      for (const bool ahead : {false, true}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers, ahead " << ahead);
        expect_same(build(setup, workers, ahead), expected);
      }
    }
  }
}

TEST(ParallelScansTest, GeneratedTreesBuildAsOnOneThreadAndTakeTheWorkersScans) {
  struct Shape {
    const char* what;
    bench::CorpusOptions options;
  };
  std::vector<Shape> shapes(4);
  shapes[0].what = "default knobs";
  shapes[1].what = "headers in folders, probed in many directories, a few everyone includes";
  shapes[1].options.incdirs = 30;
  shapes[1].options.source_dirs = 12;
  shapes[1].options.subdir_share = 0.3;
  shapes[1].options.subdir_names = 6;
  shapes[1].options.common_headers = 3;
  shapes[2].what = "conditionals and names found nowhere";
  shapes[2].options.conditional_share = 0.5;
  shapes[2].options.missing_share = 0.2;
  shapes[3].what = "a long include chain";
  shapes[3].options.chain = 300;
  for (Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    shape.options.files = 200;
    shape.options.average_size = 1500;
    TempTree tree;
    bench::Corpus corpus;
    std::string error;
    ASSERT_TRUE(bench::write_corpus("corpus", shape.options, corpus, error)) << error;
    BuildSetup setup;
    for (const auto& dir : corpus.incdirs) setup.incdirs.push_back("corpus/" + dir);
    for (const auto& root : corpus.roots) setup.roots.push_back("corpus/" + root);
    const Outcome expected = build(setup, 0);
    ASSERT_EQ(expected.result, 0) << expected.error;
    expect_same(build(setup, 2), expected);
    std::size_t taken = 0;
    expect_same(build(setup, 2, true, &taken), expected);
    // Ahead of the build, the workers scanned the roots and found their includes as the build
    // does: most files are not read by the build at all.
    EXPECT_GT(taken * 2, expected.scans.size());
    // Without following includes, the workers scan exactly the roots.
    expect_same(build(setup, 2, true, &taken, false), expected);
    EXPECT_EQ(taken, corpus.roots.size());
  }
}

TEST(ParallelScansTest, TheEnvironmentSetsHowManyWorkersABuildGets) {
  struct Row {
    const char* value;  // null: unset
    bool reads_code;
    unsigned workers;
  };
  const std::vector<Row> rows = {
      {nullptr, false, 0}, {"", false, 0},   {"0", false, 0},     {"2", false, 2},
      {"2x", false, 0},    {"-1", false, 0}, {"1000", false, 16}, {"2", true, 0},
  };
  const char* before = std::getenv("HDLIX_SCAN_WORKERS");
  const std::string kept = before != nullptr ? before : "";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value != nullptr ? row.value : "unset");
    if (row.value == nullptr) {
      unsetenv("HDLIX_SCAN_WORKERS");
    } else {
      setenv("HDLIX_SCAN_WORKERS", row.value, 1);
    }
    Context context;
    if (row.reads_code)
      context.options.code_reader = [](const std::string&, std::string_view, const CodeSpans&) {};
    EXPECT_EQ(scan_workers_for(context), row.workers);
  }
  if (before != nullptr) {
    setenv("HDLIX_SCAN_WORKERS", kept.c_str(), 1);
  } else {
    unsetenv("HDLIX_SCAN_WORKERS");
  }
}

// Each row changes one file after the workers have scanned it and before the build stats it.
TEST(ParallelScansTest, AFileChangedAfterAWorkerScannedItIsReadByTheBuild) {
  struct Row {
    const char* what;
    std::string path;
    std::string content;
    // The files the build still reaches unchanged, each scanned by the worker.
    std::size_t taken;
  };
  const std::vector<Row> rows = {
      {"a header that gains an include", "inc/a.vh", "`include \"c.vh\"\n`include \"d.vh\"\n", 3},
      {"a header of the same size with another include", "inc/a.vh", "`include \"d.vh\"\n", 2},
      {"a root that drops its includes", "rtl/top.sv", "module top; endmodule\n", 0},
      {"a header replaced by a new file", "inc/b.vh", "REPLACE", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempTree tree{{"rtl/top.sv", "`include \"a.vh\"\n`include \"b.vh\"\n", 10},
                  {"inc/a.vh", "`include \"c.vh\"\n", 11},
                  {"inc/b.vh", "", 12},
                  {"inc/c.vh", "", 13},
                  {"inc/d.vh", "", 14}};
    BuildSetup setup{{"inc"}, {"rtl/top.sv"}};
    Context context;
    set_up(context, setup);
    ScanKeeper keeper;
    ParallelScans readers(context, 1, &keeper, &keeper);
    readers.settle();
    if (row.content == "REPLACE") {
      // Another inode with the same time and size: only the identity tells.
      tree.write("inc/b.new", "");
      tree.set_mtime("inc/b.new", 12);
      std::filesystem::rename("inc/b.new", "inc/b.vh");
    } else {
      // The old time again: the size or the change time must tell. The change time moves
      // with the clock's tick, so the write is made again until it has.
      const std::int64_t before = file_status(row.path)->ctime_ns;
      do {
        tree.write(row.path, row.content);
        tree.set_mtime(row.path, row.path == "rtl/top.sv" ? 10 : 11);
      } while (file_status(row.path)->ctime_ns == before);
    }
    context.options.scan_memory = &readers;
    ASSERT_EQ(context.build(), 0);
    readers.stop();
    EXPECT_EQ(readers.taken(), row.taken);
    expect_same(outcome_of(context, keeper, 0), build(setup, 0));
  }
}

// Over the scans an earlier build kept, the kept ones are taken from the keeper, a file
// changed since is read, and the keeper records everything as on one thread.
TEST(ParallelScansTest, OverKeptScansOnlyChangedFilesAreReadAndEverythingIsKept) {
  TempTree tree{{"rtl/top.sv", "`include \"a.vh\"\n`include \"b.vh\"\n", 10},
                {"rtl/other.sv", "`include \"b.vh\"\n", 10},
                {"inc/a.vh", "`include \"c.vh\"\n", 11},
                {"inc/b.vh", "", 12},
                {"inc/c.vh", "", 13},
                {"inc/d.vh", "", 14}};
  const BuildSetup setup{{"inc"}, {"rtl/top.sv", "rtl/other.sv"}};
  const Outcome first = build(setup, 0);
  tree.write("rtl/other.sv", "`include \"d.vh\"\n`include \"c.vh\"\n");
  tree.set_mtime("rtl/other.sv", 20);
  // Trusted as if the earlier build had started long after every write.
  const double later = 1e12;
  auto rebuild = [&](unsigned workers, std::size_t* taken) {
    Context context;
    set_up(context, setup);
    ScanKeeper keeper;
    keeper.recall_from(first.scans, later);
    context.options.scan_memory = &keeper;
    if (workers == 0) return outcome_of(context, keeper, context.build());
    ParallelScans readers(context, workers, &keeper, &keeper);
    readers.settle();
    context.options.scan_memory = &readers;
    const int result = context.build();
    readers.stop();
    *taken = readers.taken();
    return outcome_of(context, keeper, result);
  };
  std::size_t taken = 0;
  const Outcome expected = rebuild(0, nullptr);
  expect_same(rebuild(2, &taken), expected);
  // Only the changed root and its new include d.vh were read, by a worker; the rest came from
  // the kept scans.
  EXPECT_EQ(taken, 2U);
  expect_same(expected, build(setup, 0));
}

}  // namespace
}  // namespace hdlix::flow
