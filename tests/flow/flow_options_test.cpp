#include "flow/flow_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/context.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using testing::TempTree;
using Strings = std::vector<std::string>;

// A header chosen by a macro that the compiler defines itself, in the root and again in a
// header below it, and a header that a macro from an included header switches on.
TempTree design_tree() {
  return TempTree{
      {"rtl/top.sv",
       "`include \"assert.svh\"\n`ifdef VERILATOR\n`include \"top_dummy.svh\"\n`endif\n"},
      {"rtl/fast_user.sv", "`include \"defs.vh\"\n`ifdef USE_FAST\n`include \"fast.vh\"\n`endif\n"},
      {"inc/assert.svh",
       "`ifdef VERILATOR\n`include \"dummy.svh\"\n`else\n`include \"standard.svh\"\n`endif\n"},
      {"inc/dummy.svh", ""},
      {"inc/standard.svh", ""},
      {"inc/top_dummy.svh", ""},
      {"inc/defs.vh", "`define USE_FAST\n"},
      {"inc/fast.vh", ""},
  };
}

Strings includes_of(const Context& context, const std::string& path) {
  const auto it = context.db.file_info.find(path);
  return it == context.db.file_info.end() ? Strings{"(not recorded)"} : it->second.includes;
}

Context built(const FlowOptions& options) {
  Context context;
  set_up_context(options, context);
  EXPECT_EQ(context.build(), 0) << context.error;
  return context;
}

FlowOptions design_options() {
  return FlowOptions{.roots = {"rtl/top.sv", "rtl/fast_user.sv"}, .incdirs = {"inc"}};
}

TEST(SetUpContextTest, WithoutMacrosOrAllBranchesTheDocumentIsTheLibrarys) {
  TempTree tree = design_tree();
  Context plain;
  plain.add_incdir("inc");
  plain.add_root_file("rtl/top.sv");
  plain.add_root_file("rtl/fast_user.sv");
  ASSERT_EQ(plain.build(), 0);
  Context flow = built(design_options());
  EXPECT_EQ(flow.get_json(), plain.get_json());
  EXPECT_EQ(includes_of(flow, "inc/assert.svh"), (Strings{"inc/standard.svh"}));
  EXPECT_EQ(includes_of(flow, "rtl/fast_user.sv"), (Strings{"inc/defs.vh"}));
}

TEST(SetUpContextTest, APredefinedMacroReachesEveryFile) {
  TempTree tree = design_tree();
  FlowOptions options = design_options();
  options.macros = {{.name = "VERILATOR"}};
  const Context context = built(options);
  EXPECT_EQ(includes_of(context, "rtl/top.sv"), (Strings{"inc/assert.svh", "inc/top_dummy.svh"}));
  EXPECT_EQ(includes_of(context, "inc/assert.svh"), (Strings{"inc/dummy.svh"}));
  EXPECT_EQ(context.db.file_info.count("inc/standard.svh"), 0u);
}

TEST(SetUpContextTest, ALaterUndefineRemovesAnEarlierDefine) {
  TempTree tree = design_tree();
  FlowOptions options = design_options();
  options.macros = {{.name = "VERILATOR", .value = "1"},
                    {.name = "VERILATOR", .undefine = true},
                    {.name = "OTHER"}};
  const Context context = built(options);
  EXPECT_EQ(includes_of(context, "rtl/top.sv"), (Strings{"inc/assert.svh"}));
  EXPECT_EQ(includes_of(context, "inc/assert.svh"), (Strings{"inc/standard.svh"}));
}

// Every branch, so both headers a tool-defined macro chooses between, and the header that a
// macro from an included header switches on.
TEST(SetUpContextTest, AllBranchesRecordsEveryHeaderAnyDefinesCouldInclude) {
  TempTree tree = design_tree();
  FlowOptions options = design_options();
  options.all_branches = true;
  const Context context = built(options);
  EXPECT_EQ(includes_of(context, "rtl/top.sv"), (Strings{"inc/assert.svh", "inc/top_dummy.svh"}));
  EXPECT_EQ(includes_of(context, "inc/assert.svh"), (Strings{"inc/dummy.svh", "inc/standard.svh"}));
  EXPECT_EQ(includes_of(context, "rtl/fast_user.sv"), (Strings{"inc/defs.vh", "inc/fast.vh"}));
}

// A failed build's message names the list and line of a root that is not there; a root given
// on the command line, or one that exists, leaves the message alone.
TEST(NameMissingListRootTest, NamesTheFirstMissingRootAListNamed) {
  TempTree tree{{"here.sv", ""}};
  struct Row {
    const char* name;
    std::vector<std::string> roots;
    std::vector<RootOrigin> origins;
    std::string error;
  };
  const std::string failed = "Failed to open file: gone.sv";
  const std::vector<Row> rows = {
      {"from a list",
       {"here.sv", "gone.sv", "lost.sv"},
       {{1, 1}, {2, 7}, {2, 8}},
       "b.f:7: source file 'gone.sv' not found"},
      {"from the command line", {"gone.sv"}, {{0, 0}}, failed},
      {"every root there", {"here.sv"}, {{1, 1}}, failed},
      {"no origins recorded", {"gone.sv"}, {}, failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlowOptions options;
    options.roots = row.roots;
    options.lists = {"a.f", "b.f"};
    options.root_origins.of = row.origins;
    std::string error = failed;
    EXPECT_EQ(name_missing_list_root(options, error), row.error != failed);
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
}  // namespace hdlix::flow
