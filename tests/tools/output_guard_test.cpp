// Which outputs the command line refuses to write: files the call reads, and existing sources
// and lists it did not write itself.
#include "hdlix/output_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/dependency_database.h"
#include "flow/flow_options.h"
#include "support/temp_tree.h"

namespace hdlix::cli {
namespace {

using namespace std::string_literals;
using hdlix::testing::TempTree;

constexpr const char* verilog = "module top;\nendmodule\n";

// A build of rtl/top.sv through the list files.f, which found inc/defs.vh; beside them, files
// of every shape that an output could land on.
class OutputGuardTest : public ::testing::Test {
 protected:
  OutputGuardTest()
      : tree({{"rtl/top.sv", verilog},
              {"inc/defs.vh", "`define W 8\n"},
              {"files.f", "rtl/top.sv\n"},
              {"other.sv", verilog},
              {"empty.sv", ""},
              {"notes.txt", verilog},
              {"doc.json", "{\"root_files\": [], \"file_info\": {}}\n"},
              {"doc.vh", "{\"root_files\": [{\"name\": \"rtl/top.sv\"}], \"file_info\": {}}\n"},
              {"cut_doc.sv", "{\"root_fi"},
              {"dep.sv", "top.o: rtl/top.sv \\\n  inc/defs.vh\n"},
              {"phony_dep.svh",
               "top.o: rtl/top.sv \\\n  inc/defs.vh \\\n  my\\ dir/x.vh\n\ninc/defs.vh:\n\n"
               "my\\ dir/x.vh:\n"},
              {"one_line_dep.v", "top.o: rtl/top.sv\n"},
              {"bare_blank_dep.v", "top.o: rtl/top.sv inc/defs.vh\n"},
              {"unended_dep.v", "top.o: rtl/top.sv"},
              {"dangling_dep.v", "top.o: rtl/top.sv \\\n"},
              {"continued_badly.v", "top.o: rtl/top.sv \\\ninc/defs.vh\n"},
              {"paths.f", "rtl/top.sv\ninc/defs.vh\n"},
              {"paths0.f", "rtl/top.sv\0inc/defs.vh\0"s},
              {"stale_paths.f", "rtl/top.sv\ngone.vh\n"},
              {"real_list.f", "-I inc\nrtl/top.sv\n"},
              {"blank_line_paths.f", "rtl/top.sv\n\ninc/defs.vh\n"}}) {
    inputs.roots = {"rtl/top.sv"};
    inputs.lists = {"files.f"};
    db.add_root(FileInfo{
        .name = "rtl/top.sv", .timestamp = 1.0, .visited = false, .includes = {"inc/defs.vh"}});
    db.get_or_insert("rtl/top.sv") = db.root_files.front();
    db.get_or_insert("inc/defs.vh").name = "inc/defs.vh";
  }

  // Empty when output may be written, else the reason after the name.
  std::string decision(const std::string& output, bool with_db = true) {
    std::string error;
    if (!refuse_output(output, inputs, with_db ? &db : nullptr, error)) return "";
    const std::string opening = "refusing to write '" + output + "': ";
    EXPECT_EQ(error.rfind(opening, 0), 0u) << error;
    return error.substr(opening.size());
  }

  TempTree tree;
  flow::FlowOptions inputs;
  DependencyDatabase db;
};

constexpr const char* reads_it = "the build reads it";
constexpr const char* a_list = "it is a file list this call reads";
constexpr const char* not_ours =
    "it has a source's or a list's name and is no document, depfile or list this tool wrote";

struct GuardRow {
  const char* output;
  // Empty: written.
  std::string refusal;
};

TEST_F(OutputGuardTest, WhatTheCallReadsIsNeverReplaced) {
  std::filesystem::create_symlink("rtl/top.sv", "root_link.d");
  std::filesystem::create_hard_link("files.f", "list_copy.d");
  const GuardRow rows[] = {
      {.output = "rtl/top.sv", .refusal = reads_it},
      {.output = "./rtl//top.sv", .refusal = reads_it},
      {.output = "root_link.d", .refusal = reads_it},
      {.output = "inc/defs.vh", .refusal = reads_it},
      {.output = "inc/../inc/defs.vh", .refusal = reads_it},
      {.output = "files.f", .refusal = a_list},
      {.output = "list_copy.d", .refusal = a_list},
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.output);
    EXPECT_EQ(decision(row.output), row.refusal);
  }
  // Before a build only the roots and lists are known to be read; a header is then guarded by
  // its name and content alone.
  EXPECT_EQ(decision("root_link.d", false), reads_it);
  EXPECT_EQ(decision("inc/defs.vh", false), not_ours);
}

TEST_F(OutputGuardTest, AnExistingSourceOrListMustShowThatThisToolWroteIt) {
  const GuardRow rows[] = {
      {.output = "other.sv", .refusal = not_ours},
      {.output = "empty.sv", .refusal = not_ours},
      {.output = "doc.vh", .refusal = ""},
      // A document cut short by a killed write still counts as one.
      {.output = "cut_doc.sv", .refusal = ""},
      {.output = "dep.sv", .refusal = ""},
      {.output = "phony_dep.svh", .refusal = ""},
      {.output = "one_line_dep.v", .refusal = ""},
      {.output = "bare_blank_dep.v", .refusal = not_ours},
      {.output = "unended_dep.v", .refusal = not_ours},
      {.output = "dangling_dep.v", .refusal = not_ours},
      {.output = "continued_badly.v", .refusal = not_ours},
      {.output = "paths.f", .refusal = ""},
      {.output = "paths0.f", .refusal = ""},
      {.output = "stale_paths.f", .refusal = not_ours},
      {.output = "real_list.f", .refusal = not_ours},
      {.output = "blank_line_paths.f", .refusal = not_ours},
      // Other names may be replaced whatever they hold.
      {.output = "notes.txt", .refusal = ""},
      {.output = "doc.json", .refusal = ""},
      {.output = "new.sv", .refusal = ""},
      {.output = "new_dir/new.f", .refusal = ""},
      {.output = "-", .refusal = ""},
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.output);
    EXPECT_EQ(decision(row.output), row.refusal);
  }
}

// A link's own name says nothing: the file a write would replace decides.
TEST_F(OutputGuardTest, TheFileALinkLeadsToDecides) {
  std::filesystem::create_symlink("other.sv", "to_source.txt");
  std::filesystem::create_symlink("to_source.txt", "to_link.d");
  std::filesystem::create_symlink("notes.txt", "to_notes.sv");
  std::filesystem::create_symlink("missing.sv", "dangling.d");
  EXPECT_EQ(decision("to_source.txt"), not_ours);
  EXPECT_EQ(decision("to_link.d"), not_ours);
  EXPECT_EQ(decision("to_notes.sv"), "");
  EXPECT_EQ(decision("dangling.d"), "");
}

// A FIFO or a directory is not a file a write replaces: the write itself answers for them.
TEST_F(OutputGuardTest, WhatIsNoRegularFileIsLeftToTheWrite) {
  ASSERT_EQ(::mkfifo("pipe.sv", 0600), 0);
  std::filesystem::create_directory("dir.sv");
  EXPECT_EQ(decision("pipe.sv"), "");
  EXPECT_EQ(decision("dir.sv"), "");
}

TEST_F(OutputGuardTest, AnEmptyNameIsRefused) {
  EXPECT_EQ(decision(""),
            "an empty name (an unset variable leaves the option to take the next word as its "
            "file)");
  EXPECT_EQ(decision("", false),
            "an empty name (an unset variable leaves the option to take the next word as its "
            "file)");
}

}  // namespace
}  // namespace hdlix::cli
