// hdlix_check_up_to_date against real files, with saved documents written by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/build_test_support.h"
#include "hdlix.h"
#include "support/plain_check.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::ContextPtr;
using testing::make_context;
using testing::TempTree;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// top.sv includes inc/a.vh and inc/shared.vh, a.vh includes shared.vh, and b.sv includes
// shared.vh as well. The stored timestamps are far in the future: the check never reads them.
constexpr const char* two_roots_document =
    R"({"root_files": [)"
    R"({"name": "top.sv", "timestamp": 5000.000000, "includes": ["inc/a.vh", "inc/shared.vh"]}, )"
    R"({"name": "b.sv", "timestamp": 5000.000000, "includes": ["inc/shared.vh"]}], )"
    R"("file_info": {)"
    R"("top.sv": {"name": "top.sv", "timestamp": 5000.000000, )"
    R"("includes": ["inc/a.vh", "inc/shared.vh"]}, )"
    R"("inc/a.vh": {"name": "inc/a.vh", "timestamp": 5000.000000, "includes": ["inc/shared.vh"]}, )"
    R"("inc/shared.vh": {"name": "inc/shared.vh", "timestamp": 5000.000000, "includes": []}, )"
    R"("b.sv": {"name": "b.sv", "timestamp": 5000.000000, "includes": ["inc/shared.vh"]}}})";

const TempTree::Entry two_roots_files[] = {
    {"top.sv", "", 1000}, {"inc/a.vh", "", 1000}, {"inc/shared.vh", "", 900}, {"b.sv", "", 800}};

// A tree with the files of two_roots_document and a context that loaded it.
struct TwoRoots {
  TwoRoots() {
    for (const auto& file : two_roots_files) {
      tree.write(file.path, file.content);
      tree.set_mtime(file.path, file.mtime);
    }
    EXPECT_EQ(hdlix_load_json(ctx.get(), two_roots_document), 0);
  }
  TempTree tree;
  ContextPtr ctx = make_context({"inc"}, {"top.sv", "b.sv"});
};

struct CheckCase {
  const char* name;
  std::function<void(TempTree&)> change;
  double reference_time;
  int expected;
};

TEST(CheckUpToDateTest, ComparesEveryRecordedFileWithTheReferenceTime) {
  const auto nothing = [](TempTree&) {};
  const CheckCase cases[] = {
      {"all older", nothing, 2000, 1},
      {"newest equals the reference", nothing, 1000, 1},
      {"newest one second later", nothing, 999, 0},
      {"shared header one nanosecond later",
       [](TempTree& t) { t.set_mtime("inc/shared.vh", 1000, 1); }, 1000, 0},
      {"shared header exactly at the reference",
       [](TempTree& t) { t.set_mtime("inc/shared.vh", 1000, 0); }, 1000, 1},
      {"header touched later, its record later still",
       [](TempTree& t) { t.set_mtime("inc/a.vh", 3000); }, 2000, 0},
      {"header deleted", [](TempTree&) { std::filesystem::remove("inc/shared.vh"); }, 2000, 0},
      {"second root deleted", [](TempTree&) { std::filesystem::remove("b.sv"); }, 2000, 0},
      {"header at the epoch", [](TempTree& t) { t.set_mtime("inc/a.vh", 0); }, 2000, 0},
      {"header a nanosecond after the epoch", [](TempTree& t) { t.set_mtime("inc/a.vh", 0, 1); },
       2000, 1},
      {"root at the epoch", [](TempTree& t) { t.set_mtime("b.sv", 0); }, 2000, 0},
      {"a new file shadows a recorded include", [](TempTree& t) { t.write("a.vh", ""); }, 2000, 1},
      {"reference not a number", nothing, nan, 1},
      {"reference not a number, header deleted",
       [](TempTree&) { std::filesystem::remove("inc/a.vh"); }, nan, 0},
      {"reference not a number, header at the epoch",
       [](TempTree& t) { t.set_mtime("inc/shared.vh", 0); }, nan, 0},
      {"reference infinite", nothing, inf, 1},
      {"reference minus infinity", nothing, -inf, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TwoRoots fixture;
    row.change(fixture.tree);
    EXPECT_EQ(hdlix_check_up_to_date(fixture.ctx.get(), row.reference_time), row.expected);
  }
}

TEST(CheckUpToDateTest, AFreshContextIsUpToDate) {
  ContextPtr ctx = make_context({}, {});
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 0.0), 1);
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), nan), 1);
}

struct RootsCase {
  const char* name;
  std::vector<std::string> roots;
  int expected;
};

TEST(CheckUpToDateTest, TheRootsMustEqualTheRecordedRootsInOrder) {
  const RootsCase cases[] = {
      {"same roots", {"top.sv", "b.sv"}, 1},         {"only the first", {"top.sv"}, 0},
      {"one more", {"top.sv", "b.sv", "b.sv"}, 0},   {"reversed", {"b.sv", "top.sv"}, 0},
      {"another spelling", {"./top.sv", "b.sv"}, 0}, {"none", {}, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TwoRoots fixture;
    ContextPtr ctx = make_context({}, row.roots);
    ASSERT_EQ(hdlix_load_json(ctx.get(), two_roots_document), 0);
    EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 2000), row.expected);
  }
}

TEST(CheckUpToDateTest, ARootAddedAfterTheBuildMakesItOutOfDateUntilTheNextBuild) {
  TempTree tree{{"a.sv", "", 100}, {"b.sv", "", 100}};
  ContextPtr ctx = make_context({}, {"a.sv"});
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 100), 1);
  ASSERT_EQ(hdlix_add_root_file(ctx.get(), "b.sv"), 0);
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 100), 0);
  ASSERT_EQ(hdlix_build(ctx.get()), 0);
  EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 100), 1);
}

struct DocumentCase {
  const char* name;
  const char* document;
  int expected;
};

// Each document lists the root top.sv; every file named exists with time 100.
TEST(CheckUpToDateTest, FollowsTheRecordedPathsAndNeedsARecordForEach) {
  const DocumentCase cases[] = {
      {"complete",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": ["a.vh"]}], )"
       R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 0, "includes": ["a.vh"]}, )"
       R"("a.vh": {"name": "a.vh", "timestamp": 0, "includes": []}}})",
       1},
      {"include without a record",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": ["a.vh"]}], )"
       R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 0, "includes": ["a.vh"]}}})",
       0},
      {"root without a record",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": []}], )"
       R"("file_info": {"a.vh": {"name": "a.vh", "timestamp": 0, "includes": []}}})",
       0},
      // The includes of the root's record in file_info count, not those of the root list.
      {"root list record differs",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": ["gone.vh"]}], )"
       R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 0, "includes": ["a.vh"]}, )"
       R"("a.vh": {"name": "a.vh", "timestamp": 0, "includes": []}}})",
       1},
      {"self include and a cycle",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": []}], )"
       R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 0, )"
       R"("includes": ["top.sv", "a.vh", "top.sv"]}, )"
       R"("a.vh": {"name": "a.vh", "timestamp": 0, "includes": ["top.sv", "a.vh"]}}})",
       1},
      {"cycle reaching a deleted file",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": []}], )"
       R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 0, "includes": ["a.vh"]}, )"
       R"("a.vh": {"name": "a.vh", "timestamp": 0, "includes": ["top.sv", "gone.vh"]}, )"
       R"("gone.vh": {"name": "gone.vh", "timestamp": 0, "includes": []}}})",
       0},
      // The system would see a.vh, but the recorded path names another file.
      {"path holding a zero byte",
       R"({"root_files": [{"name": "top.sv", "timestamp": 0, "includes": []}], )"
       R"("file_info": {"top.sv": {"name": "top.sv", "timestamp": 0, )"
       R"("includes": ["a.vh\u0000.bak"]}, )"
       R"("a.vh\u0000.bak": {"name": "a.vh", "timestamp": 0, "includes": []}}})",
       0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TempTree tree{{"top.sv", "", 100}, {"a.vh", "", 100}};
    ContextPtr ctx = make_context({}, {"top.sv"});
    ASSERT_EQ(hdlix_load_json(ctx.get(), row.document), 0);
    EXPECT_EQ(hdlix_check_up_to_date(ctx.get(), 100), row.expected);
  }
}

TEST(CheckUpToDateTest, LeavesTheMessageAndTheDocumentAlone) {
  TwoRoots fixture;
  hdlix_context* ctx = fixture.ctx.get();
  ASSERT_EQ(hdlix_load_json(ctx, "not a document"), -1);
  ASSERT_EQ(hdlix_load_json(ctx, two_roots_document), 0);
  const std::string before = hdlix_get_json(ctx);
  EXPECT_EQ(hdlix_check_up_to_date(ctx, 2000), 1);
  EXPECT_EQ(hdlix_check_up_to_date(ctx, 10), 0);
  EXPECT_STREQ(hdlix_get_error(ctx), "Failed to parse JSON");
  EXPECT_EQ(hdlix_get_json(ctx), before);
}

// The visited marks show which records the walk reached: every one up to the first change,
// none behind it, and never the copies in the root list.
TEST(CheckFileTest, MarksWhatItCheckedAndStopsAtTheFirstChange) {
  TwoRoots fixture;
  Context ctx;
  ctx.add_root_file("top.sv");
  ctx.add_root_file("b.sv");
  ASSERT_EQ(ctx.load_json(two_roots_document), 0);
  const auto visited = [&ctx](const char* path) { return ctx.db.file_info.at(path).visited; };

  EXPECT_EQ(ctx.check_up_to_date(2000), 1);
  EXPECT_TRUE(visited("top.sv") && visited("inc/a.vh") && visited("inc/shared.vh") &&
              visited("b.sv"));
  EXPECT_FALSE(ctx.db.root_files[0].visited || ctx.db.root_files[1].visited);

  // a.vh is checked before shared.vh, so the walk ends there.
  fixture.tree.set_mtime("inc/a.vh", 3000);
  EXPECT_EQ(ctx.check_up_to_date(2000), 0);
  EXPECT_TRUE(visited("top.sv"));
  EXPECT_TRUE(visited("inc/a.vh"));
  EXPECT_FALSE(visited("inc/shared.vh"));
  EXPECT_FALSE(visited("b.sv"));

  // A mismatch in the number of roots is found before the marks are cleared.
  ctx.add_root_file("c.sv");
  EXPECT_EQ(ctx.check_up_to_date(2000), 0);
  EXPECT_TRUE(visited("inc/a.vh"));
}

// A record marked by an earlier check counts as unchecked once a new check begins.
TEST(CheckFileTest, ANewCheckStartsWithNoMarks) {
  TwoRoots fixture;
  Context ctx;
  ctx.add_root_file("top.sv");
  ctx.add_root_file("b.sv");
  ASSERT_EQ(ctx.load_json(two_roots_document), 0);
  for (auto& entry : ctx.db.file_info) entry.second.visited = true;
  fixture.tree.set_mtime("inc/shared.vh", 3000);
  EXPECT_EQ(ctx.check_up_to_date(2000), 0);
}

// The reference walk that the check's graph is held against answers for one file and what
// is below it, and treats a file marked during the current check as unchanged.
TEST(CheckFileTest, AnswersForOneFileAndWhatIsBelowIt) {
  TwoRoots fixture;
  Context ctx;
  ASSERT_EQ(ctx.load_json(two_roots_document), 0);
  fixture.tree.set_mtime("inc/shared.vh", 3000);
  EXPECT_FALSE(testing::plain_check_file(ctx.db, "inc/a.vh", 2000));
  EXPECT_TRUE(testing::plain_check_file(ctx.db, "inc/shared.vh", 2000));
  EXPECT_FALSE(testing::plain_check_file(ctx.db, "missing.vh", 2000));
  EXPECT_TRUE(ctx.db.file_info.at("inc/a.vh").visited);
  EXPECT_FALSE(ctx.db.file_info.at("top.sv").visited);
}

}  // namespace
}  // namespace hdlix

namespace hdlix {
namespace {

// The check's graph, built once with every include resolved and every file stat'ed up front,
// must answer and mark exactly as the walk that looks each record up and stats it when it
// reaches it (the plain walk of tests/support). Random databases over one tree mix what a hostile
// or stale document holds: includes with no record, a file including itself, cycles, a name listed
// twice, paths that differ by a byte or hold a 0 byte, missing files, time 0, and roots that do not
// match the context's.
TEST(CheckGraphTest, AnswersAndMarksAsTheWalkThatLooksUpAsItGoes) {
  const std::vector<std::string> paths = {"top.sv",
                                          "b.sv",
                                          "a.vh",
                                          "./a.vh",
                                          "inc/a.vh",
                                          "inc//a.vh",
                                          "shared.vh",
                                          "deep/er/x.vh",
                                          "deep/er/y.vh",
                                          "z",
                                          "",
                                          "gone.vh",
                                          "gone2.vh",
                                          "zero.vh",
                                          "new.vh",
                                          "a_longer_name_than_sixteen_bytes.vh",
                                          std::string("a.vh\0x", 6),
                                          "A.vh"};
  TempTree tree;
  for (const std::string& path : paths) {
    if (path.empty() || path.starts_with("gone") || path.find('\0') != std::string::npos) continue;
    if (path == "./a.vh" || path == "inc//a.vh") continue;  // the same files as a.vh, inc/a.vh
    tree.write(path, "");
    tree.set_mtime(path, path == "zero.vh" ? 0 : path == "new.vh" ? 300 : 100);
  }
  std::mt19937 random(14);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  int up_to_date = 0;
  for (int round = 0; round < 400; ++round) {
    DependencyDatabase db;
    // Mostly the files that exist with time 100, so that many walks go deep before a change.
    const std::size_t records = 1 + pick(paths.size());
    for (std::size_t r = 0; r < records; ++r) {
      const std::string& path = paths[pick(4) == 0 ? pick(paths.size()) : pick(10)];
      FileInfo& record = db.get_or_insert(path);
      record.name = path;
      const std::size_t includes = pick(5);
      for (std::size_t i = 0; i < includes; ++i) {
        record.includes.push_back(paths[pick(5) == 0 ? pick(paths.size()) : pick(10)]);
      }
    }
    std::vector<std::string> roots;
    const std::size_t root_count = pick(4);
    for (std::size_t i = 0; i < root_count; ++i) {
      roots.push_back(paths[pick(3)]);
      FileInfo root;
      root.name = pick(8) == 0 ? paths[pick(paths.size())] : roots.back();
      db.add_root(root);
    }
    if (pick(10) == 0) roots.emplace_back("top.sv");
    for (const double reference : {150.0, 350.0, 50.0, nan}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", reference " + std::to_string(reference));
      Context graph;
      graph.root_files = roots;
      graph.db = db;
      for (auto& entry : graph.db.file_info) entry.second.visited = pick(2) == 0;
      const int answer = graph.check_up_to_date(reference);

      Context walk;
      walk.root_files = roots;
      walk.db = db;
      int expected = 1;
      if (walk.root_files.size() != walk.db.root_files.size()) {
        expected = 0;
        for (auto& entry : walk.db.file_info)
          entry.second.visited = graph.db.file_info.at(entry.first).visited;
      } else {
        for (auto& entry : walk.db.file_info) entry.second.visited = false;
        for (std::size_t i = 0; expected == 1 && i < roots.size(); ++i) {
          if (roots[i] != walk.db.root_files[i].name ||
              !testing::plain_check_file(walk.db, roots[i], reference)) {
            expected = 0;
          }
        }
      }
      EXPECT_EQ(answer, expected);
      up_to_date += answer;
      for (const auto& [path, record] : walk.db.file_info) {
        EXPECT_EQ(graph.db.file_info.at(path).visited, record.visited) << path;
      }
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(up_to_date, 100);
  EXPECT_LT(up_to_date, 1500);
}

}  // namespace
}  // namespace hdlix

namespace hdlix {
namespace {

// The plain walk's answer for ctx's roots over a copy of its records, and the marks it leaves.
struct PlainAnswer {
  int answer = 1;
  DependencyDatabase db;
};
PlainAnswer plain_check(const Context& ctx, double reference) {
  PlainAnswer plain{1, ctx.db};
  if (ctx.root_files.size() != plain.db.root_files.size()) return {0, ctx.db};
  for (auto& entry : plain.db.file_info) entry.second.visited = false;
  for (std::size_t i = 0; plain.answer == 1 && i < ctx.root_files.size(); ++i) {
    if (ctx.root_files[i] != plain.db.root_files[i].name ||
        !testing::plain_check_file(plain.db, ctx.root_files[i], reference)) {
      plain.answer = 0;
    }
  }
  return plain;
}

// Built trees of a few hundred files rather than hand-made records, edited at random between
// checks the way a working tree changes: a file touched past the reference time or back
// before it, one deleted or put back, a header created in an earlier include directory that
// would shadow the recorded one, a recorded header replaced by a link to another file (or a
// link that dangles). After each edit the check, on the context that built and on a fresh one
// that loaded the saved document, answers and marks as the plain walk over the same records.
TEST(CheckGraphTest, AgreesWithThePlainWalkOnBuiltTreesUnderRandomEdits) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    TempTree tree;
    const std::vector<std::string> incdirs = {"inc0", "inc1", "inc2"};
    std::vector<std::string> headers;
    for (int i = 0; i < 240; ++i) headers.push_back("h" + std::to_string(i) + ".vh");
    // Where each header lives now; the recorded path is the first directory that holds it.
    std::vector<std::string> home(headers.size());
    const auto body_of = [&](std::size_t i) {
      std::string body;
      const std::size_t includes = pick(4);
      for (std::size_t k = 0; k < includes; ++k) {
        // Mostly headers after this one, with the odd cycle back and a name found nowhere.
        const std::size_t target =
            pick(6) == 0 ? pick(headers.size()) : i + 1 + pick(headers.size() - i);
        body += "`include \"" +
                (target < headers.size() ? headers[target] : std::string("missing.vh")) + "\"\n";
      }
      return body;
    };
    for (std::size_t i = 0; i < headers.size(); ++i) {
      home[i] = incdirs[1 + pick(2)] + "/" + headers[i];
      tree.write(home[i], body_of(i));
      tree.set_mtime(home[i], 100);
    }
    std::vector<std::string> roots;
    for (int r = 0; r < 30; ++r) {
      roots.push_back("rtl/top" + std::to_string(r) + ".sv");
      std::string body;
      for (int k = 0; k < 3; ++k) body += "`include \"" + headers[pick(headers.size())] + "\"\n";
      tree.write(roots.back(), body);
      tree.set_mtime(roots.back(), 100);
    }
    const auto set_up = [&](Context& ctx) {
      for (const std::string& dir : incdirs) ctx.add_incdir(dir);
      for (const std::string& root : roots) ctx.add_root_file(root);
    };
    // Each build on a context of its own, as a build tool's next run makes it: one context's
    // include cache would keep a deleted header's path.
    auto built = std::make_unique<Context>();
    set_up(*built);
    ASSERT_EQ(built->build(), 0) << built->error;
    std::string saved = built->get_json();

    int up_to_date = 0;
    for (int round = 0; round < 90; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::size_t h = pick(headers.size());
      const std::filesystem::path recorded = tree.root() / home[h];
      switch (pick(9)) {
        case 0:  // touched past the reference time, or back before it
          if (std::filesystem::is_regular_file(recorded)) {
            tree.set_mtime(home[h], pick(2) == 0 ? 300 : 100);
          }
          break;
        case 1:  // deleted, or written back
          if (std::filesystem::exists(std::filesystem::symlink_status(recorded))) {
            std::filesystem::remove(recorded);
          } else {
            tree.write(home[h], "");
            tree.set_mtime(home[h], 100);
          }
          break;
        case 2: {  // shadowed from an earlier include directory, with an old time
          const std::string shadow = incdirs[0] + "/" + headers[h];
          tree.write(shadow, "");
          tree.set_mtime(shadow, 100);
          break;
        }
        case 3: {  // replaced by a link to another header, or by one that dangles
          std::filesystem::remove(recorded);
          const std::size_t other = pick(headers.size());
          std::filesystem::create_symlink(
              pick(4) == 0 ? tree.root() / "nowhere.vh" : tree.root() / home[other], recorded);
          break;
        }
        case 4:  // a root touched past the reference time, or back
          tree.set_mtime(roots[pick(roots.size())], pick(3) == 0 ? 300 : 100);
          break;
        default:  // built again over the edits, so that later rounds start up to date
          for (std::size_t i = 0; i < headers.size(); ++i) {
            const std::filesystem::path file = tree.root() / home[i];
            if (std::filesystem::is_symlink(file) && !std::filesystem::exists(file)) {
              std::filesystem::remove(file);
            } else if (std::filesystem::is_regular_file(file) &&
                       !std::filesystem::is_symlink(file)) {
              tree.set_mtime(home[i], 100);
            }
          }
          for (const std::string& root : roots) tree.set_mtime(root, 100);
          built = std::make_unique<Context>();
          set_up(*built);
          ASSERT_EQ(built->build(), 0) << built->error;
          saved = built->get_json();
          break;
      }
      for (const double reference : {200.0, 350.0, 50.0}) {
        SCOPED_TRACE("reference " + std::to_string(reference));
        Context loaded;
        set_up(loaded);
        ASSERT_EQ(loaded.load_json(saved), 0);
        for (Context* ctx : {built.get(), &loaded}) {
          const PlainAnswer plain = plain_check(*ctx, reference);
          const int answer = ctx->check_up_to_date(reference);
          EXPECT_EQ(answer, plain.answer);
          up_to_date += answer;
          for (const auto& [path, record] : plain.db.file_info) {
            EXPECT_EQ(ctx->db.file_info.at(path).visited, record.visited) << path;
          }
        }
      }
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(up_to_date, 50);
    EXPECT_LT(up_to_date, 2000);
  }
}

}  // namespace
}  // namespace hdlix
