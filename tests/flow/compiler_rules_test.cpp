#include "flow/compiler_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/context.h"
#include "flow/flow_options.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using testing::TempTree;
using Strings = std::vector<std::string>;

TEST(CompilerRulesTest, NamesAsTheCommandLineTakesThem) {
  EXPECT_EQ(compiler_named("verilator"), Compiler::Verilator);
  EXPECT_EQ(compiler_named("icarus"), Compiler::Icarus);
  for (const char* name : {"", "none", "Verilator", "iverilog", "gcc"}) {
    EXPECT_EQ(compiler_named(name), std::nullopt) << name;
  }
  for (const Compiler compiler : {Compiler::Verilator, Compiler::Icarus}) {
    EXPECT_EQ(compiler_named(compiler_name(compiler)), compiler);
  }
  EXPECT_EQ(compiler_choices(), "verilator or icarus");
}

// The search each compiler was seen to make: Verilator's -I and -y in order, each once, then
// the current directory and its output directory; Icarus's current directory first and no -y.
TEST(CompilerRulesTest, TheSearchListInEachCompilersOrder) {
  const FlowOptions given{.roots = {"rtl/top.sv"},
                          .incdirs = {"inc1", "inc2", "inc1"},
                          .library_dirs = {"ydir", "inc2"}};
  struct Row {
    Compiler compiler;
    Strings incdirs;
  };
  const std::vector<Row> rows = {
      {Compiler::None, {"inc1", "inc2", "inc1"}},
      {Compiler::Verilator, {"inc1", "inc2", "ydir", "", "obj_dir"}},
      {Compiler::Icarus, {".", "inc1", "inc2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(compiler_name(row.compiler));
    FlowOptions options = given;
    options.compiler = row.compiler;
    Context context;
    set_up_context(options, context);
    EXPECT_EQ(context.incdirs, row.incdirs);
    EXPECT_EQ(context.options.grow_incdirs, row.compiler == Compiler::None);
  }
}

// A compiler's macros stand before the build's own -D and -U, which therefore win.
TEST(CompilerRulesTest, DefinesAndUndefinesOfTheBuildWinOverTheCompilers) {
  TempTree tree{
      {"top.sv",
       "`ifdef VERILATOR\n`include \"v.vh\"\n`endif\n`ifdef __ICARUS__\n`include \"i.vh\"\n"
       "`endif\n`ifdef SYSTEMVERILOG\n`include \"sv.vh\"\n`endif\n"},
      {"inc/v.vh", ""},
      {"inc/i.vh", ""},
      {"inc/sv.vh", ""}};
  struct Row {
    Compiler compiler;
    std::vector<MacroOption> macros;
    Strings includes;
  };
  const std::vector<Row> rows = {
      {Compiler::None, {}, {}},
      {Compiler::Verilator, {}, {"inc/v.vh", "inc/sv.vh"}},
      {Compiler::Verilator, {{.name = "VERILATOR", .undefine = true}}, {"inc/sv.vh"}},
      {Compiler::Icarus, {}, {"inc/i.vh"}},
      {Compiler::Icarus, {{.name = "SYSTEMVERILOG"}}, {"inc/i.vh", "inc/sv.vh"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(compiler_name(row.compiler));
    Context context;
    set_up_context(FlowOptions{.roots = {"top.sv"},
                               .incdirs = {"inc"},
                               .macros = row.macros,
                               .compiler = row.compiler},
                   context);
    ASSERT_EQ(context.build(), 0) << context.error;
    EXPECT_EQ(context.db.file_info.at("top.sv").includes, row.includes);
  }
}

// The language's rules hold in every build the layer above sets up, with or without a
// compiler; a context of the nine functions keeps the library's reading.
TEST(CompilerRulesTest, TheLanguagesRulesAreOnAboveTheLibrary) {
  TempTree tree{{"top.sv", "`ifndef SYNTHESIS `include \"a.vh\" `endif\n"}, {"inc/a.vh", ""}};
  for (const Compiler compiler : {Compiler::None, Compiler::Verilator, Compiler::Icarus}) {
    SCOPED_TRACE(compiler_name(compiler));
    Context context;
    set_up_context(FlowOptions{.roots = {"top.sv"}, .incdirs = {"inc"}, .compiler = compiler},
                   context);
    ASSERT_EQ(context.build(), 0) << context.error;
    EXPECT_EQ(context.db.file_info.at("top.sv").includes, Strings{"inc/a.vh"});
  }
  Context library;
  library.add_incdir("inc");
  library.add_root_file("top.sv");
  ASSERT_EQ(library.build(), 0);
  EXPECT_EQ(library.db.file_info.at("top.sv").includes, Strings{});
}

}  // namespace
}  // namespace hdlix::flow
