// A build handed each unchanged file's include names instead of reading it: on random trees
// and random edits it must give exactly the document of a build that reads everything.
#include "build/scan_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "support/temp_tree.h"

namespace hdlix {
namespace {

using testing::TempTree;

// Keeps every file's names with the time of the stat its read followed, and gives them back
// for a file whose stat shows that time again, as a caller that trusts times would.
class TimedMemory : public ScanMemory {
 public:
  const std::vector<std::string>* recall(const std::string& path,
                                         const FileStatus& status) override {
    const auto it = kept.find(path);
    if (it == kept.end() || it->second.first != status.mtime) return nullptr;
    recalled.insert(path);
    return &it->second.second;
  }
  void remember(const std::string& path, const FileStatus& status,
                const std::vector<std::string>& names) override {
    kept[path] = {status.mtime, names};
    read.insert(path);
  }

  std::map<std::string, std::pair<double, std::vector<std::string>>> kept;
  std::set<std::string> recalled;
  std::set<std::string> read;
};

const std::vector<std::string> dirs = {"rtl", "inc1", "inc2", "inc1/sub", "inc2/sub"};
const std::vector<std::string> incdirs = {"inc1", "inc2"};

// A name a file may include: plain names that exist in one or two directories or nowhere,
// and names with a folder, so that which directory answers depends on the search order.
std::string random_name(std::mt19937& rng) {
  const std::string base = "h" + std::to_string(rng() % 14) + ".vh";
  return rng() % 3 == 0 ? "sub/" + base : base;
}

// Text with includes under guards and under macros that the file itself, the files before
// it, or the predefined set decide.
std::string random_text(std::mt19937& rng) {
  std::string text;
  const int lines = static_cast<int>(rng() % 7);
  for (int i = 0; i < lines; ++i) {
    const std::string name = random_name(rng);
    switch (rng() % 6) {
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
      default:
        text += "`include \"" + name + "\"\n";
        break;
    }
  }
  return text + "module m; endmodule\n";
}

std::string random_path(std::mt19937& rng) {
  return dirs[rng() % dirs.size()] + "/h" + std::to_string(rng() % 14) + ".vh";
}

std::string document(Context& ctx, ScanMemory* memory) {
  ctx.options.scan_memory = memory;
  EXPECT_EQ(ctx.build(), 0) << ctx.error;
  ctx.options.scan_memory = nullptr;
  return ctx.get_json();
}

Context fresh_context(bool all_branches) {
  Context ctx;
  for (const auto& dir : incdirs) ctx.add_incdir(dir);
  ctx.add_root_file("rtl/top.sv");
  ctx.add_root_file("rtl/other.sv");
  ctx.options.predefined_macros.insert("FAST", "1");
  ctx.options.all_branches = all_branches;
  return ctx;
}

TEST(ScanMemoryTest, RecalledNamesGiveTheDocumentOfAFullBuildOnRandomEdits) {
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const bool all_branches = seed % 4 == 0;
    TempTree tree;
    std::int64_t now = 1000;
    std::set<std::string> files;
    auto write = [&](const std::string& path) {
      tree.write(path, random_text(rng));
      tree.set_mtime(path, ++now);
      files.insert(path);
    };
    write("rtl/top.sv");
    write("rtl/other.sv");
    for (int i = 0; i < 30; ++i) write(random_path(rng));

    TimedMemory memory;
    Context first = fresh_context(all_branches);
    document(first, &memory);
    std::size_t recalled = 0;
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      // Rewrite a few files (with new times), add some, remove one.
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) write(random_path(rng));
      if (rng() % 2 == 0) {
        write(rng() % 2 == 0 ? "rtl/top.sv" : "rtl/other.sv");
      }
      if (rng() % 3 == 0) {
        const std::string gone = random_path(rng);
        std::filesystem::remove(gone);
        files.erase(gone);
      }
      memory.recalled.clear();
      memory.read.clear();
      Context remembering = fresh_context(all_branches);
      Context reading = fresh_context(all_branches);
      const std::string expected = document(reading, nullptr);
      ASSERT_EQ(document(remembering, &memory), expected);
      // Every file the build reached was either recalled or read, never both.
      for (const auto& path : memory.recalled) EXPECT_EQ(memory.read.count(path), 0u) << path;
      EXPECT_EQ(memory.recalled.size() + memory.read.size(), remembering.db.file_info.size());
      recalled += memory.recalled.size();
    }
    EXPECT_GT(recalled, 0u);
  }
}

// An unchanged file is not read: a file whose bytes changed under the same time is taken as
// its earlier scan, so only the recalled names can have produced its includes.
TEST(ScanMemoryTest, AFileWithItsTimeIsTakenFromMemoryAndOneWithANewTimeIsRead) {
  TempTree tree{{"rtl/top.sv", "`include \"a.vh\"\n`include \"b.vh\"\n", 10},
                {"inc1/a.vh", "`include \"c.vh\"\n", 11},
                {"inc1/b.vh", "", 12},
                {"inc1/c.vh", "", 13},
                {"inc1/d.vh", "", 14}};
  Context ctx;
  ctx.add_incdir("inc1");
  ctx.add_root_file("rtl/top.sv");
  TimedMemory memory;
  document(ctx, &memory);
  EXPECT_EQ(memory.read,
            (std::set<std::string>{"rtl/top.sv", "inc1/a.vh", "inc1/b.vh", "inc1/c.vh"}));
  // a.vh changes under its old time, b.vh under a new one.
  tree.write("inc1/a.vh", "`include \"d.vh\"\n");
  tree.set_mtime("inc1/a.vh", 11);
  tree.write("inc1/b.vh", "`include \"d.vh\"\n");
  tree.set_mtime("inc1/b.vh", 20);
  memory.read.clear();
  Context again;
  again.add_incdir("inc1");
  again.add_root_file("rtl/top.sv");
  document(again, &memory);
  EXPECT_EQ(again.db.file_info.at("inc1/a.vh").includes, (std::vector<std::string>{"inc1/c.vh"}));
  EXPECT_EQ(again.db.file_info.at("inc1/b.vh").includes, (std::vector<std::string>{"inc1/d.vh"}));
  EXPECT_EQ(memory.read, (std::set<std::string>{"inc1/b.vh", "inc1/d.vh"}));
  EXPECT_EQ(memory.recalled, (std::set<std::string>{"rtl/top.sv", "inc1/a.vh", "inc1/c.vh"}));
}

}  // namespace
}  // namespace hdlix
