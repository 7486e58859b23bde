#include "flow/build_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hdlix.h"

#include "support/built_document.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using namespace built;
using testing::TempTree;

TEST(BuildStateTest, TheLibraryLoadsTheDocumentWithItsStateUnchanged) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n`include \"nowhere.vh\"\n", base},
                {"inc/a.vh", "", base}};
  Built run;
  build(run, options_of({"top.sv"}, {"inc"}));
  ASSERT_NE(run.document, run.library_document);
  hdlix_context* plain = hdlix_create();
  hdlix_context* with_state = hdlix_create();
  ASSERT_EQ(hdlix_load_json(plain, run.library_document.c_str()), 0);
  ASSERT_EQ(hdlix_load_json(with_state, run.document.c_str()), 0);
  EXPECT_STREQ(hdlix_get_json(with_state), hdlix_get_json(plain));
  hdlix_destroy(plain);
  hdlix_destroy(with_state);
  // The state comes after the library's last member.
  EXPECT_LT(run.document.find("\"file_info\""), run.document.find("\"hdlix_build_state\""));
}

TEST(BuildStateTest, ReadsBackWhatItWrote) {
  TempTree tree{{"rtl/top.sv", "`include \"sub/a.vh\"\n`include \"gone.vh\"\n", base},
                {"inc/sub/a.vh", "", base}};
  std::filesystem::create_symlink("nowhere", "inc/gone.vh");
  FlowOptions options = options_of({"rtl/top.sv"}, {"no_such_dir", "inc"},
                                   {{"WIDTH", "8", false}, {"a\"b\\c", "", true}});
  options.library_dirs = {"lib"};
  options.library_files = {"cells.v"};
  options.library_extensions = {".v", ".sv"};
  options.all_branches = true;
  options.units = true;
  options.tops = {"top", "other"};
  Built run;
  build(run, options);
  BuildState read;
  long long version = 0;
  ASSERT_EQ(read_build_state(run.document, read, version), StateReading::Whole);
  EXPECT_EQ(read.started.tv_sec, started_late.tv_sec);
  EXPECT_EQ(read.started.tv_nsec, started_late.tv_nsec);
  EXPECT_EQ(read.options.roots, options.roots);
  EXPECT_EQ(read.options.incdirs, options.incdirs);
  ASSERT_EQ(read.options.macros.size(), 2u);
  EXPECT_EQ(read.options.macros[1].name, "a\"b\\c");
  EXPECT_TRUE(read.options.macros[1].undefine);
  EXPECT_EQ(read.options.library_extensions, options.library_extensions);
  EXPECT_TRUE(read.options.all_branches);
  EXPECT_TRUE(read.options.units);
  EXPECT_EQ(read.options.tops, options.tops);
  // For sub/a.vh the directory holding the last component is asked, present or not.
  // gone.vh then asks every directory the search holds by then.
  std::vector<std::string> paths;
  std::vector<bool> present;
  for (const DirectoryState& dir : read.directories) {
    paths.push_back(dir.path);
    present.push_back(dir.present);
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{"no_such_dir/sub", "inc/sub", "no_such_dir", "inc", "rtl"}));
  EXPECT_EQ(present, (std::vector<bool>{false, true, false, true, true}));
  EXPECT_EQ(read.directories, run.state.directories);
  EXPECT_EQ(read.links, (std::vector<std::string>{"inc/gone.vh"}));
  EXPECT_EQ(read.unresolved,
            (std::vector<std::pair<std::string, std::string>>{{"rtl/top.sv", "gone.vh"}}));
}

TEST(BuildStateTest, ADocumentCutAnywhereOrWithAByteChangedIsNotTrusted) {
  TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"a.vh", "", base}};
  Built run;
  build(run, options_of({"top.sv"}, {"."}));
  BuildState read;
  long long version = 0;
  for (std::size_t cut = 0; cut < run.document.size(); ++cut) {
    const StateReading reading = read_build_state(run.document.substr(0, cut), read, version);
    EXPECT_NE(reading, StateReading::Whole) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < run.document.size(); ++at) {
    std::string damaged = run.document;
    damaged[at] ^= 0x01;
    EXPECT_NE(read_build_state(damaged, read, version), StateReading::Whole) << "byte " << at;
  }
  EXPECT_EQ(read_build_state(run.library_document, read, version), StateReading::Absent);
  EXPECT_EQ(read_build_state(run.document + "\n", read, version), StateReading::Damaged);
}

TEST(BuildStateTest, AStateOfAnotherVersionIsNamed) {
  const std::string text =
      "{\"root_files\": [], \"file_info\": {}, \"hdlix_build_state\": {\"version\": 7, "
      "\"future\": 1}}";
  BuildState read;
  long long version = 0;
  EXPECT_EQ(read_build_state(text, read, version), StateReading::UnknownVersion);
  EXPECT_EQ(version, 7);
  EXPECT_EQ(decide(text, {}).reason, "build state of version 7, this hdlix keeps version 3");
}

TEST(BuildStateTest, OnlyTheLibrarysOpeningOrAPrefixOfItLooksLikeADocument) {
  EXPECT_TRUE(looks_like_document(""));
  EXPECT_TRUE(looks_like_document("{\"root_f"));
  EXPECT_TRUE(looks_like_document("{\"root_files\": [{\"name\": "));
  EXPECT_FALSE(looks_like_document("module top; endmodule\n"));
  EXPECT_FALSE(looks_like_document("[]"));
  EXPECT_FALSE(looks_like_document("{\"other\": 1}"));
}

// The compiler is kept by name, and a build under one compiler is not up to date for another;
// under its own, the directories its search asked (the current one among them) are watched.
TEST(BuildStateTest, TheCompilerIsKeptAndComparedByName) {
  for (const Compiler compiler : {Compiler::None, Compiler::Verilator, Compiler::Icarus}) {
    SCOPED_TRACE(static_cast<int>(compiler));
    TempTree tree{{"top.sv", "`include \"a.vh\"\n", base}, {"inc/keep", "", base}};
    settle(tree);
    FlowOptions options = options_of({"top.sv"}, {"inc"});
    options.compiler = compiler;
    Built run;
    build(run, options);
    BuildState read;
    long long version = 0;
    ASSERT_EQ(read_build_state(run.document, read, version), StateReading::Whole);
    EXPECT_EQ(read.options.compiler, compiler);
    EXPECT_TRUE(decide(run.document, options).up_to_date);
    FlowOptions other = options;
    other.compiler = compiler == Compiler::Verilator ? Compiler::Icarus : Compiler::Verilator;
    EXPECT_EQ(decide(run.document, other).reason, "--compiler changed");
  }
}

}  // namespace
}  // namespace hdlix::flow
