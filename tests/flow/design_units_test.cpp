/*
 * Checks which design units a piece of SystemVerilog text declares and which packages and modules
 * it refers to, with small sources held in strings. Text goes through a scanner that records the
 * spans of active code and of macro definitions, then through the extractor, which reads just
 * those spans. Names met in ordinary code and names met in macro bodies come back in separate
 * lists, and the tests compare both. The last test stops before the extractor and compares the
 * spans themselves, as cut by the baseline and the AVX2 walk.
 */
#include "flow/design_units.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scanner/scanner.h"

namespace hdlix::flow {
namespace {

using Strings = std::vector<std::string>;

// The units of text as a build reads them: the scanner marks the active code, then the
// extractor reads it.
FileUnits units_of(const std::string& text, const Strings& defines = {}) {
  Scanner scanner;
  CodeSpans spans;
  // The span list has to be attached before the run, since the scanner fills it while it walks the
  // text. The predefined macros also go in before reset, so the FAST row below holds only if reset
  // keeps them.
  scanner.code_spans = &spans;
  for (const std::string& name : defines) scanner.macros.insert(name, "1");
  scanner.reset(text);
  scanner.run();
  return extract_units(scanner.text, spans);
}

// Drops the kinds, so the tests that use it compare names and their order; KindsOfDeclarations
// covers the kinds.
Strings declared_names(const FileUnits& units) {
  Strings names;
  for (const DeclaredUnit& unit : units.declared) names.push_back(unit.name);
  return names;
}

struct Case {
  const char* what;
  std::string text;
  Strings declared;
  Strings packages;
  Strings instances;
  // Stands last with a default, so that a row which predefines nothing can end after its
  // instances.
  Strings defines = {};
};

TEST(DesignUnits, DeclarationsAndReferencesOfActiveCode) {
  // The nested keyword row shows how regions stack. Under 1800-2005 checker is still a plain name,
  // so it can name a module. The inner 1364-1995 region also frees localparam and generate. The
  // first `end_keywords brings back the outer set, where checker c () is an instance but string s
  // is a variable. The `begin_keywords under `ifdef NEVER must have no effect, or logic l would be
  // read as an instance of logic.
  const std::vector<Case> cases{
      {"every unit kind a compiler looks up by name",
       "module a; endmodule\nmacromodule b; endmodule\ninterface c; endinterface\n"
       "program automatic d; endprogram\npackage static e; endpackage\n"
       "primitive f (o, i); output o; input i; table 0:0; endtable endprimitive\n"
       "checker g; endchecker\n",
       {"a", "b", "c", "d", "e", "f", "g"},
       {},
       {}},
      {"classes, extern modules and virtual interfaces declare nothing",
       "interface class ic; endclass\nextern module em (input a);\nclass k; virtual interface "
       "vi x; endclass\n",
       {},
       {},
       {"vi"}},
      {"instances with and without parameters, arrays of instances, a primitive",
       "module top;\n  child u_child (.a(a));\n  param_child #(.W(8)) u_p (.*);\n"
       "  child2 #(4) u_arr [3:0] (x);\n  and g (o, a, b);\n  my_udp u1 (o, a);\nendmodule\n",
       {"top"},
       {},
       {"child", "param_child", "child2", "my_udp"}},
      {"package imports, exports and scoped names; std is built in",
       "package p2; import p1::*; export p1::*; endpackage\n"
       "module m import p3::x; (input p4::t_e s);\n  localparam int A = p5::B;\n"
       "  std::process h;\nendmodule\n",
       {"p2", "m"},
       {"p1", "p3", "p4", "p5"},
       {}},
      {"interface ports with and without a modport, bind targets",
       "module m (bus_if.master b, other_if o);\nendmodule\nbind target_m checker_m u_chk (.*);\n",
       {"m"},
       {},
       {"bus_if", "other_if", "target_m", "checker_m"}},
      {"members, named connections, labels and casts name no unit",
       "module m;\n  always_comb begin : blk\n    x = a.b;\n  end : blk\n  c u (.port(sig), "
       ".q(q));\n"
       "  assign y = my_t'(z);\n  assign w = s ##1 t;\n  initial #5 z = 1;\nendmodule : m\n",
       {"m"},
       {},
       {"c"}},
      {"comments and strings are skipped, based numbers are no names",
       "module m;\n  // fake1 u1 ();\n  /* fake2 u2 (); */\n  initial $display(\"fake3 u3 ();\");\n"
       "  assign x = 8'hFF;\n  assign y = 4 'b 10_1;\n  real_one u4 ();\nendmodule\n",
       {"m"},
       {},
       {"real_one"}},
      {"escaped names",
       "module \\esc.top ;\n  \\weird.child u ();\nendmodule\n",
       {"esc.top"},
       {},
       {"weird.child"}},
      {"inactive branches are skipped, the active one read, also across an instance",
       "`ifdef FAST\nfast_core u ();\n`else\nslow_core u ();\n`endif\n"
       "wrapped #(\n`ifdef FAST\n.W(1)\n`else\n.W(2)\n`endif\n) u_w ();\n",
       {},
       {},
       {"slow_core", "wrapped"}},
      {"a predefined macro selects the other branch",
       "`ifdef FAST\nfast_core u ();\n`else\nslow_core u ();\n`endif\n",
       {},
       {},
       {"fast_core"},
       {"FAST"}},
      {"a macro use is no name, its arguments are code",
       "module m;\n  `ASSERT(a_chk, x |-> y)\n  `MY_INST(pkg_a::T) keep u ();\nendmodule\n",
       {"m"},
       {"pkg_a"},
       {"keep"}},
      {"a word reserved only by a later standard names a unit under an earlier one's keywords",
       "`begin_keywords \"1364-2001\"\nmodule bit (input a, output b);\n  logic u (a, b);\n"
       "  interface #(1) v (a, b);\nendmodule\n`end_keywords\nmodule m;\n  logic x;\nendmodule\n",
       {"bit", "m"},
       {},
       {"logic", "interface"}},
      {"the keywords of each standard in nested regions, and only in active ones",
       "`begin_keywords \"1800-2005\"\nmodule checker; endmodule\n"
       "`begin_keywords \"1364-1995\"\nmodule localparam; generate g (); endmodule\n"
       "`end_keywords\nmodule top; checker c (); string s; endmodule\n`end_keywords\n"
       "`ifdef NEVER\n`begin_keywords \"1364-1995\"\n`endif\nmodule k; logic l; endmodule\n",
       {"checker", "localparam", "top", "k"},
       {},
       {"generate", "checker"}},
      {"names are listed once, in the order first met",
       "module m; b u1 (); a u2 (); b u3 (); endmodule\n",
       {"m"},
       {},
       {"b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileUnits units = units_of(c.text, c.defines);
    // Vectors compare element by element, so order and repeats count: b, a, b in the last row must
    // give exactly b, a.
    EXPECT_EQ(declared_names(units), c.declared);
    EXPECT_EQ(units.packages, c.packages);
    EXPECT_EQ(units.instances, c.instances);
    // No row defines a macro, so a name landing here would have been taken from ordinary code.
    EXPECT_TRUE(units.macro_instances.empty());
  }
}

TEST(DesignUnits, KindsOfDeclarations) {
  const FileUnits units =
      units_of("package p; endpackage interface i; endinterface module m; endmodule");
  // Listed in text order. The source is a single line without a final newline, so the last unit
  // must be found right up to the end of the text.
  const std::vector<DeclaredUnit> expected{
      {"p", UnitKind::Package}, {"i", UnitKind::Interface}, {"m", UnitKind::Module}};
  EXPECT_EQ(units.declared, expected);
}

TEST(DesignUnits, MacroBodiesCountApart) {
  // A flop macro in the way OpenTitan's FSM macros instantiate: the parameter list, the
  // continuation backslashes and a name pasted with `` must not read as references.
  const std::string text =
      "`define FLOP_FSM(name, d, q, T) \\\n"
      "  sparse_fsm_flop #(.StateEnumT(T)) name``_regs ( \\\n"
      "    .d_i(d), .q_o(q), .state_i(fsm_pkg::Idle));\n"
      "`ifdef NEVER\n`define OTHER other_flop u ();\n`endif\n"
      "module m; plain u (); endmodule\n";
  const FileUnits units = units_of(text);
  EXPECT_EQ(declared_names(units), Strings{"m"});
  // FLOP_FSM is defined but never used, so its flop must not show up among the instances of the
  // code.
  EXPECT_EQ(units.instances, Strings{"plain"});
  // other_flop is missing because its `define sits in an inactive branch, which records no body.
  EXPECT_EQ(units.macro_instances, Strings{"sparse_fsm_flop"});
  EXPECT_EQ(units.macro_packages, Strings{"fsm_pkg"});
}

TEST(DesignUnits, AMacrosParameterListIsNoPartOfItsBody) {
  // In the TWO row the list holds a default that is itself a macro use; the body starts after the
  // closing parenthesis, at flop_c.
  const std::vector<std::pair<std::string, Strings>> cases{
      {"`define NONE() flop_a u ();\n", {"flop_a"}},
      {"`define ONE(n) flop_b n``_q ();\n", {"flop_b"}},
      {"`define TWO(a, b = `DEF) flop_c #(.W(b)) a ();\n", {"flop_c"}},
      // A space before the parenthesis makes it part of the body.
      {"`define SPACED (x) flop_d u ();\n", {"flop_d"}},
      {"`define BARE flop_e u ();\n", {"flop_e"}},
  };
  for (const auto& [text, instances] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(units_of(text).macro_instances, instances);
  }
}

TEST(CodeSpans, BothWalksCutTheSameSpans) {
  const std::string text =
      "a b;\n`ifdef X\nc d;\n`else\ne f;\n`endif\n`define M g h\n`include \"x.vh\"\n"
      "`FOO(i) j;\n/* `ifdef Y */ k;\n";
  CodeSpans base;
  CodeSpans fast;
  Scanner s;
  s.code_spans = &base;
  s.reset(text);
  // Calls one walk directly instead of run, so that each is tested whatever the machine would
  // choose.
  s.run_baseline();
  // The last piece of code reaches the end of the text with no directive after it to end it, so
  // the span is closed here by hand.
  base.close_at(text.size());
  // The AVX2 walk may run only where the processor has those instructions; elsewhere the baseline
  // is still checked against the expected pieces below.
  if (byte_scan::avx2_supported()) {
    Scanner t;
    t.code_spans = &fast;
    t.reset(text);
    t.run_avx2();
    fast.close_at(text.size());
    EXPECT_EQ(fast.code, base.code);
    EXPECT_EQ(fast.macro_bodies, base.macro_bodies);
  }
  Strings code;
  for (const TextSpan& span : base.code)
    code.push_back(text.substr(span.begin, span.end - span.begin));
  // The inactive branch and every directive line the scan runs are cut out; a macro use and
  // a comment that holds a directive stay in the code.
  const Strings expected_code{"a b;\n", "\ne f;\n", "\n", "\n`FOO(i) j;\n/* `ifdef Y */ k;\n"};
  // The newline after `else, `endif or `include stays in the code, whereas a `define takes its own
  // along. Hence the lone newline between `endif and `define, and no piece between `define and
  // `include.
  EXPECT_EQ(code, expected_code);
  // An assertion that ends the test, because the next check reads element 0.
  ASSERT_EQ(base.macro_bodies.size(), 1u);
  // The recorded span covers the whole directive, from the backtick through the newline, so
  // skipping the macro's name and parameters is left to the extractor.
  EXPECT_EQ(text.substr(base.macro_bodies[0].begin,
                        base.macro_bodies[0].end - base.macro_bodies[0].begin),
            "`define M g h\n");
}

}  // namespace
}  // namespace hdlix::flow
