// How a subcommand's arguments are parted between its own options, which CLI11 parses, and the
// inputs, which the inputs reader reads as a compiler would.
#include "hdlix/input_arguments.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

namespace hdlix::cli {
namespace {

// The input options as every building subcommand declares them: in inputs_group, shown in the
// help only.
void add_inputs(CLI::App& command) {
  command.add_option("-f", "list")->group(inputs_group);
  command.add_option("-F", "list")->group(inputs_group);
  command.add_option("-I,--include-dir", "dir")->group(inputs_group);
  command.add_option("-D", "define")->group(inputs_group);
  command.add_option("-U", "undefine")->group(inputs_group);
  const std::string all_branches = "all branches";
  command.add_flag("--all-branches", all_branches)->group(inputs_group);
  command.add_option("--compiler", "compiler")->group(inputs_group);
  command.add_option("ROOT", "roots")->group(inputs_group);
}

// A command shaped like check: one positional of its own (the document), options with values,
// flags.
struct CheckLike {
  CheckLike() {
    command.add_option("DB", db)->required();
    add_inputs(command);
    command.add_option("--since", since);
    command.add_option("--newer-than", newer_than);
    command.add_flag("-q,--quiet", quiet);
    command.add_flag("--explain", explain);
  }
  CLI::App command{"check", "check"};
  std::string db;
  double since = 0;
  std::string newer_than;
  bool quiet = false;
  bool explain = false;
};

// A command shaped like deps: no positional of its own, a short option with a value and a
// short flag.
struct DepsLike {
  DepsLike() {
    add_inputs(command);
    command.add_option("--format", format);
    command.add_option("-o,--output", output);
    command.add_flag("-0,--null", null);
    command.add_flag("--phony", phony);
  }
  CLI::App command{"deps", "deps"};
  std::string format;
  std::string output;
  bool null = false;
  bool phony = false;
};

using Words = std::vector<std::string>;

struct PartRow {
  const char* name;
  Words arguments;
  Words own;
  Words inputs;
};

void expect_parted(const CLI::App& command, const PartRow& row) {
  SCOPED_TRACE(row.name);
  const PartedArguments parted = part_arguments(command, row.arguments);
  EXPECT_EQ(parted.own, row.own);
  EXPECT_EQ(parted.inputs, row.inputs);
}

TEST(PartArgumentsTest, ACommandWithADocumentTakesOnlyItsFirstPositional) {
  const CheckLike check;
  const PartRow rows[] = {
      {.name = "document and root",
       .arguments = {"db.json", "top.sv"},
       .own = {"db.json"},
       .inputs = {"top.sv"}},
      {.name = "a second positional is a root",
       .arguments = {"db.json", "other.json", "top.sv"},
       .own = {"db.json"},
       .inputs = {"other.json", "top.sv"}},
      {.name = "an input option's argument is no positional",
       .arguments = {"-I", "inc", "-f", "files.f", "db.json", "top.sv"},
       .own = {"db.json"},
       .inputs = {"-I", "inc", "-f", "files.f", "top.sv"}},
      {.name = "joined and plus forms",
       .arguments = {"+incdir+a+b", "-Iinc", "-DX=1", "+define+Y", "-UZ", "--include-dir=c",
                     "db.json", "top.sv"},
       .own = {"db.json"},
       .inputs = {"+incdir+a+b", "-Iinc", "-DX=1", "+define+Y", "-UZ", "--include-dir=c",
                  "top.sv"}},
      {.name = "options with values, separate and joined",
       .arguments = {"--since", "12.5", "db.json", "--newer-than=ref", "top.sv"},
       .own = {"--since", "12.5", "db.json", "--newer-than=ref"},
       .inputs = {"top.sv"}},
      {.name = "flags take no value",
       .arguments = {"-q", "db.json", "--explain", "top.sv"},
       .own = {"-q", "db.json", "--explain"},
       .inputs = {"top.sv"}},
      {.name = "an option's value that looks like a root stays with it",
       .arguments = {"--newer-than", "top.sv", "db.json", "a.sv"},
       .own = {"--newer-than", "top.sv", "db.json"},
       .inputs = {"a.sv"}},
      {.name = "a value option at the end is left for CLI11 to refuse",
       .arguments = {"db.json", "top.sv", "--since"},
       .own = {"db.json", "--since"},
       .inputs = {"top.sv"}},
      {.name = "inputs' flags and the compiler",
       .arguments = {"--all-branches", "--compiler", "verilator", "--compiler=icarus", "db.json",
                     "top.sv"},
       .own = {"db.json"},
       .inputs = {"--all-branches", "--compiler", "verilator", "--compiler=icarus", "top.sv"}},
      // -q is a flag, so "-quiet" is not "-q uiet": it is a compiler option the reader skips.
      {.name = "a word longer than a short flag is not that flag",
       .arguments = {"-quiet", "db.json", "top.sv"},
       .own = {"db.json"},
       .inputs = {"-quiet", "top.sv"}},
      {.name = "options of compilers that change no include",
       .arguments = {"-sv", "--top-module", "top", "-Wall", "-j", "4", "db.json", "top.sv"},
       .own = {"db.json"},
       .inputs = {"-sv", "--top-module", "top", "-Wall", "-j", "4", "top.sv"}},
      {.name = "-j takes only a count after it",
       .arguments = {"db.json", "-j", "top.sv"},
       .own = {"db.json"},
       .inputs = {"-j", "top.sv"}},
      {.name = "an unknown option is CLI11's to refuse",
       .arguments = {"--bogus", "db.json", "-x", "top.sv"},
       .own = {"--bogus", "db.json", "-x"},
       .inputs = {"top.sv"}},
      // CLI11 would take these as the help-only -f and -F and drop the list unread.
      {.name = "a list joined to its option goes to the reader, which refuses it",
       .arguments = {"db.json", "-ffiles.f", "-F=files.f", "top.sv"},
       .own = {"db.json"},
       .inputs = {"-ffiles.f", "-F=files.f", "top.sv"}},
      {.name = "a lone dash is an input",
       .arguments = {"db.json", "-"},
       .own = {"db.json"},
       .inputs = {"-"}},
      {.name = "nothing", .arguments = {}, .own = {}, .inputs = {}},
  };
  for (const PartRow& row : rows) expect_parted(check.command, row);
}

TEST(PartArgumentsTest, ACommandWithoutPositionalsGivesEveryRootToTheInputs) {
  const DepsLike deps;
  const PartRow rows[] = {
      {.name = "roots only", .arguments = {"a.sv", "b.sv"}, .own = {}, .inputs = {"a.sv", "b.sv"}},
      // A compiler's -o is skipped as an input; where the command has its own -o, it wins.
      {.name = "its own -o with a separate value",
       .arguments = {"-o", "out.d", "a.sv"},
       .own = {"-o", "out.d"},
       .inputs = {"a.sv"}},
      {.name = "its own -o with a joined value",
       .arguments = {"-oout.d", "--output=x.d", "a.sv"},
       .own = {"-oout.d", "--output=x.d"},
       .inputs = {"a.sv"}},
      {.name = "short and long flags",
       .arguments = {"-0", "--null", "--phony", "a.sv"},
       .own = {"-0", "--null", "--phony"},
       .inputs = {"a.sv"}},
      {.name = "a format value is no root",
       .arguments = {"--format", "list", "a.sv", "--format=make"},
       .own = {"--format", "list", "--format=make"},
       .inputs = {"a.sv"}},
  };
  for (const PartRow& row : rows) expect_parted(deps.command, row);

  // Without an -o of its own, a command passes a compiler's -o and its value to the reader.
  const CheckLike check;
  expect_parted(check.command, {.name = "a compiler's -o",
                                .arguments = {"db.json", "-o", "obj_dir", "top.sv"},
                                .own = {"db.json"},
                                .inputs = {"-o", "obj_dir", "top.sv"}});
}

// What CLI11 then parses of the own part lands in the command's variables, and it refuses
// nothing it was given.
TEST(PartArgumentsTest, CLI11ParsesTheOwnPart) {
  CheckLike check;
  const PartedArguments parted = part_arguments(
      check.command,
      {"-I", "inc", "--since=7", "-q", "db.json", "--newer-than", "ref.txt", "top.sv", "-DX"});
  std::vector<std::string> reversed(parted.own.rbegin(), parted.own.rend());
  ASSERT_NO_THROW(check.command.parse(reversed));
  EXPECT_EQ(check.db, "db.json");
  EXPECT_EQ(check.since, 7.0);
  EXPECT_EQ(check.newer_than, "ref.txt");
  EXPECT_TRUE(check.quiet);
  EXPECT_FALSE(check.explain);
  EXPECT_EQ(parted.inputs, (Words{"-I", "inc", "top.sv", "-DX"}));

  DepsLike deps;
  const PartedArguments deps_parted =
      part_arguments(deps.command, {"--format", "list", "-0", "-oout.txt", "a.sv"});
  std::vector<std::string> deps_reversed(deps_parted.own.rbegin(), deps_parted.own.rend());
  ASSERT_NO_THROW(deps.command.parse(deps_reversed));
  EXPECT_EQ(deps.format, "list");
  EXPECT_EQ(deps.output, "out.txt");
  EXPECT_TRUE(deps.null);
}

}  // namespace
}  // namespace hdlix::cli
