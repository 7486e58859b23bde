/*
 * Runs design builds over small source trees and checks which sources they keep, find and order. A
 * run reads the units that the roots declare and use, drops what the named tops do not need, or
 * searches the libraries for units that no given file declares. It leaves its result in the
 * design's sources and found lists and in the context's records; order() is asked only after a
 * successful run and sorts by package use. Both report failure by returning false with a message
 * in error.
 */
#include "flow/design_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/context.h"
#include "build/search_watch.h"
#include "flow/flow_options.h"
#include "support/temp_tree.h"

namespace hdlix::flow {
namespace {

using testing::TempTree;
using Strings = std::vector<std::string>;

// The files recorded by the context that a design build left, sorted.
Strings recorded(const Context& context) {
  // Sorting makes the comparisons independent of the order in which the records are walked.
  Strings files;
  for (const auto& [path, record] : context.db.file_info) files.push_back(path);
  std::sort(files.begin(), files.end());
  return files;
}

// The expected order comes from taking, each time, the first given root whose packages are already
// out. At first only other.sv and a_pkg.sv wait for nothing; a_pkg.sv then frees child.sv and
// b_pkg.sv, and b_pkg.sv frees top.sv.
TEST(DesignBuild, PackagesComeBeforeTheirUsersOtherwiseTheGivenOrderStays) {
  const TempTree tree{
      {"top.sv", "module top; import b_pkg::*; child u (); endmodule\n"},
      {"child.sv", "module child; a_pkg::t x; endmodule\n"},
      {"other.sv", "module other; endmodule\n"},
      {"b_pkg.sv", "package b_pkg; import a_pkg::*; endpackage\n"},
      // The package is declared in a header that its source includes.
      {"a_pkg.sv", "`include \"a_pkg.svh\"\n"},
      {"a_pkg.svh", "package a_pkg; typedef logic t; endpackage\n"},
  };
  FlowOptions options;
  // No tops are named here, so reading units is asked for outright; the runs with tops below leave
  // this unset.
  options.units = true;
  options.roots = {"top.sv", "child.sv", "other.sv", "b_pkg.sv", "a_pkg.sv"};
  Context context;
  DesignBuild design;
  ASSERT_TRUE(design.run(options, context, nullptr)) << design.error;
  Strings order;
  ASSERT_TRUE(design.order(order)) << design.error;
  EXPECT_EQ(order, (Strings{"other.sv", "a_pkg.sv", "child.sv", "b_pkg.sv", "top.sv"}));
}

// The run itself succeeds, since a cycle matters only once an order is wanted. An import and a
// plain r::Y both count as a use, and m.sv, which is outside the cycle, stays out of the message.
TEST(DesignBuild, ACycleOfPackagesNamesItsFilesAndPackages) {
  const TempTree tree{
      {"m.sv", "module m; endmodule\n"},
      {"p.sv", "package p; import q::*; endpackage\n"},
      {"q.sv", "package q; localparam X = r::Y; endpackage\n"},
      {"r.sv", "package r; import p::*; endpackage\n"},
  };
  FlowOptions options;
  options.units = true;
  options.roots = {"m.sv", "p.sv", "q.sv", "r.sv"};
  Context context;
  DesignBuild design;
  ASSERT_TRUE(design.run(options, context, nullptr)) << design.error;
  Strings order;
  EXPECT_FALSE(design.order(order));
  EXPECT_EQ(design.error,
            "package cycle: p.sv uses q from q.sv, which uses r from r.sv, which uses p from p.sv");
}

// Need is followed from user to used. The macro's body names sparse_flop, and the port of mid
// names the interface bus_if, so both stay. unused.sv instantiates mid, but nothing reachable from
// top uses it, so it goes. The kept sources stay in the order given.
TEST(DesignBuild, TopsKeepWhatTheyNeedIncludingMacroMadeInstances) {
  const TempTree tree{
      {"top.sv", "`include \"flops.svh\"\nmodule top; mid u (); `FSM_FLOP(st) endmodule\n"},
      {"mid.sv", "module mid (bus_if.master b); endmodule\n"},
      {"bus_if.sv", "interface bus_if; modport master (); endinterface\n"},
      {"flops.svh", "`define FSM_FLOP(n) sparse_flop #(.W(2)) n``_q (.*);\n"},
      {"sparse_flop.sv", "module sparse_flop; endmodule\n"},
      {"unused.sv", "module unused; mid u (); endmodule\n"},
      {"other_top.sv", "module other_top; endmodule\n"},
  };
  FlowOptions options;
  options.roots = {"unused.sv", "sparse_flop.sv", "top.sv", "mid.sv", "bus_if.sv", "other_top.sv"};
  options.tops = {"top"};
  Context context;
  DesignBuild design;
  design.record_dropped = true;
  ASSERT_TRUE(design.run(options, context, nullptr)) << design.error;
  EXPECT_EQ(design.sources, (Strings{"sparse_flop.sv", "top.sv", "mid.sv", "bus_if.sv"}));
  // The context's roots are the kept sources, so its views (depfile, list) name nothing
  // dropped; the dropped ones are still recorded, so that editing one rebuilds the document.
  Strings roots;
  for (const FileInfo& root : context.db.root_files) roots.push_back(root.name);
  EXPECT_EQ(roots, design.sources);
  EXPECT_EQ(recorded(context), (Strings{"./flops.svh", "bus_if.sv", "mid.sv", "other_top.sv",
                                        "sparse_flop.sv", "top.sv", "unused.sv"}));

  // A query records the kept sources only.
  Context query;
  DesignBuild just_kept;
  ASSERT_TRUE(just_kept.run(options, query, nullptr)) << just_kept.error;
  EXPECT_EQ(recorded(query),
            (Strings{"./flops.svh", "bus_if.sv", "mid.sv", "sparse_flop.sv", "top.sv"}));

  // One known top does not make up for an unknown one: the run fails and names the one that no
  // source declares.
  options.tops = {"top", "missing"};
  DesignBuild missing;
  EXPECT_FALSE(missing.run(options, context, nullptr));
  EXPECT_EQ(missing.error, "no source declares the top unit 'missing'");
}

// Every source reads the units of all it includes, whichever source reached a shared header
// first: a name met through one source counts again for the next.
TEST(DesignBuild, EachSourceReadsTheUnitsOfTheHeadersItShares) {
  // Only the headers lead from s2 to package p, two includes deep, whereas s2 names leaf itself as
  // well. So p.sv is the file that would be lost if the shared header counted for s1 alone.
  const TempTree tree{
      {"s1.sv", "`include \"shared.svh\"\nmodule s1; endmodule\n"},
      {"s2.sv", "`include \"shared.svh\"\nmodule s2; leaf again (); endmodule\n"},
      {"shared.svh", "`include \"deeper.svh\"\nimport p::*;\n"},
      {"deeper.svh", "leaf u (); p::t x;\n"},
      {"p.sv", "package p; typedef logic t; endpackage\n"},
      {"leaf.sv", "module leaf; endmodule\n"},
      {"alone.sv", "module alone; endmodule\n"},
  };
  const Strings roots = {"s1.sv", "s2.sv", "leaf.sv", "alone.sv", "p.sv"};
  for (const std::string top : {"s1", "s2"}) {
    FlowOptions options;
    options.roots = roots;
    options.tops = {top};
    Context context;
    DesignBuild design;
    ASSERT_TRUE(design.run(options, context, nullptr)) << design.error;
    EXPECT_EQ(design.sources, (Strings{top + ".sv", "leaf.sv", "p.sv"})) << top;
  }
  FlowOptions options;
  options.units = true;
  options.roots = roots;
  Context context;
  DesignBuild design;
  ASSERT_TRUE(design.run(options, context, nullptr)) << design.error;
  Strings order;
  ASSERT_TRUE(design.order(order)) << design.error;
  // Both s1 and s2 wait for p.sv. Had the header's units counted only for s1, s2.sv would be free
  // from the start and come out first. Instances set no order; leaf.sv leads only because the two
  // roots before it are waiting.
  EXPECT_EQ(order, (Strings{"leaf.sv", "alone.sv", "p.sv", "s1.sv", "s2.sv"}));
}

// The cases fill these fields by position, and the lists share one type, so swapping two of them
// still compiles.
struct SearchCase {
  const char* what;
  Compiler compiler;
  Strings dirs;
  Strings files;
  Strings extensions;
  Strings incdirs;
  Strings found;
  // The directories asked, which a kept state must watch.
  Strings watched;
};

// The search repeats for what a found file uses: top needs leaf, and lib/leaf.v in turn needs
// deep. With Icarus deep.sv is not tried, so deep stays unresolved, and the run still succeeds.
// Directory order goes before extension: shadow/leaf.sv is taken although lib holds leaf.v.
// Verilator also accepts the bare name inc/leaf, which the search without a compiler passes over
// in the same directory.
TEST(DesignBuild, LibrarySearchFindsUnitsAsTheCompilersDo) {
  const std::vector<SearchCase> cases{
      {"-y with a default extension, and what the found file uses is searched too",
       Compiler::None,
       {"lib"},
       {},
       {},
       {},
       {"lib/leaf.v", "lib/deep.sv"},
       {"lib"}},
      {"Icarus tries only .v", Compiler::Icarus, {"lib"}, {}, {}, {}, {"lib/leaf.v"}, {"lib"}},
      {"+libext+ adds an extension",
       Compiler::Icarus,
       {"lib"},
       {},
       {".sv"},
       {},
       {"lib/leaf.v", "lib/deep.sv"},
       {"lib"}},
      {"an earlier directory shadows a later one",
       Compiler::None,
       {"shadow", "lib"},
       {},
       {},
       {},
       {"shadow/leaf.sv"},
       {"shadow"}},
      {"a name found nowhere has every directory asked",
       Compiler::None,
       {"nothing", "inc"},
       {},
       {},
       {},
       {},
       {"nothing", "inc"}},
      {"a -v file that declares the unit needs no search",
       Compiler::None,
       {"lib"},
       {"cells.v"},
       {},
       {},
       {},
       {}},
      {"Verilator looks in its include directories too",
       Compiler::Verilator,
       {},
       {},
       {},
       {"inc"},
       {"inc/leaf"},
       {"inc"}},
      {"include directories are no library without Verilator",
       Compiler::Icarus,
       {},
       {},
       {},
       {"inc"},
       {},
       {}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempTree tree{
        {"top.sv", "module top; leaf u (); endmodule\n"},
        {"lib/leaf.v", "module leaf; deep u (); endmodule\n"},
        {"lib/deep.sv", "module deep; endmodule\n"},
        {"shadow/leaf.sv", "module leaf; endmodule\n"},
        {"cells.v", "module leaf; endmodule\n"},
        {"inc/leaf", "module leaf; endmodule\n"},
    };
    FlowOptions options;
    options.roots = {"top.sv"};
    options.units = true;
    options.compiler = c.compiler;
    options.library_dirs = c.dirs;
    options.library_files = c.files;
    options.library_extensions = c.extensions;
    options.incdirs = c.incdirs;
    Context context;
    SearchWatch watch;
    DesignBuild design;
    ASSERT_TRUE(design.run(options, context, &watch)) << design.error;
    // Compared in order: deep can only follow leaf, because it is first met on reading lib/leaf.v.
    EXPECT_EQ(design.found, c.found);
    // A found file is built like a root: recorded, so that editing it rebuilds.
    for (const std::string& file : c.found) EXPECT_TRUE(context.db.file_info.contains(file));
    // Every library directory asked is watched, so a file created there rebuilds.
    for (const std::string& dir : c.watched) {
      // Only presence is checked, so the order of the watched directories is left open. The
      // directory "nothing" is not in the tree but must be watched all the same, since a file
      // could later appear there.
      EXPECT_NE(std::find(watch.directories.begin(), watch.directories.end(), dir),
                watch.directories.end())
          << dir;
    }
  }
}

}  // namespace
}  // namespace hdlix::flow
