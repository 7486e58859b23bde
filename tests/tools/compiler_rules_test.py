#!/usr/bin/env python3
"""The files hdlix records against the files the compilers read, case by case.

Each row of CASES is a small tree, the include options and a root. Every row runs through
`hdlix deps` and through the real compilers (`verilator -E` and its line markers, `iverilog -E
-M`); with `--compiler X` hdlix must record exactly the set X reads, wherever X succeeds, and
X must fail exactly on the rows that say so. Rows marked as the language's own hold without
`--compiler` too: their trees are laid out so that the search order cannot matter.

    compiler_rules_test.py --hdlix PATH [--verilator PATH] [--iverilog PATH]
                           [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from cli_result import Result, run_tests

TOOLS = {}

# hdlix's name for each compiler, and the tool that runs it.
COMPILERS = {"verilator": "verilator", "icarus": "iverilog"}


class Case:
    def __init__(self, name, files, root, options=(), language=False, fails=(),
                 default=None, env=None):
        self.name = name
        self.files = files          # path -> text; "{dir}" stands for the tree's absolute path
        self.root = root
        self.options = list(options)
        self.language = language    # the default reading must give the compilers' set too
        self.fails = set(fails)     # the compilers that refuse the row
        self.default = default      # what hdlix records without --compiler, when it differs
        self.env = env or {}        # variables set for hdlix and the compilers alike


CASES = [
    # The language's rules.
    Case("an endif after code on the ifdef's line",
         {"rtl/top.sv": '`ifdef FOO wire w; `endif\n`include "a.vh"\nmodule top; endmodule\n',
          "inc/a.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True),
    Case("an include between ifndef and endif on one line",
         {"rtl/top.sv": '`ifndef SYNTHESIS `include "a.vh" `endif\n`include "b.vh"\n'
                        "module top; endmodule\n",
          "inc/a.vh": "", "inc/b.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True, fails=["icarus"]),
    Case("an include in a macro body, used",
         {"rtl/top.sv": '`define INC_A `include "a.vh"\n`INC_A\nmodule top; endmodule\n',
          "inc/a.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True),
    Case("an include of a macro's parameter",
         {"rtl/top.sv": '`define INCF(f) `include f\n`INCF("b.vh")\nmodule top; endmodule\n',
          "inc/b.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True),
    Case("an including macro defined in a header and used by its includer",
         {"rtl/top.sv": '`include "m.vh"\n`INC_A\nmodule top; endmodule\n',
          "inc/m.vh": '`define INC_A `include "a.vh"\n', "inc/a.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True),
    Case("an include named by a macro",
         {"rtl/top.sv": '`define HDR "e.vh"\n`include `HDR\nmodule top; endmodule\n',
          "inc/e.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True),
    Case("the include's name on the next line",
         {"rtl/top.sv": '`include\n  "a.vh"\nmodule top; endmodule\n', "inc/a.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True, fails=["icarus"]),
    Case("an absolute name",
         {"rtl/top.sv": '`include "{dir}/hdr/a.vh"\nmodule top; endmodule\n',
          "hdr/a.vh": ""},
         "rtl/top.sv", ["-Iinc"], language=True),
    # Each compiler's own choices.
    Case("the compiler's predefined macros",
         {"rtl/top.sv": '`ifdef VERILATOR\n`include "v.vh"\n`elsif __ICARUS__\n'
                        '`include "i.vh"\n`else\n`include "n.vh"\n`endif\n'
                        '`ifdef SYSTEMVERILOG\n`include "sv.vh"\n`endif\n'
                        "module top; endmodule\n",
          "inc/v.vh": "", "inc/i.vh": "", "inc/n.vh": "", "inc/sv.vh": ""},
         "rtl/top.sv", ["-Iinc"], default=["rtl/top.sv", "inc/n.vh"]),
    Case("a header in the current directory only",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "a.vh": ""},
         "rtl/top.sv", ["-Iinc"], default=["rtl/top.sv"]),
    Case("the current directory against an include directory",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "a.vh": "",
          "inc/a.vh": ""},
         "rtl/top.sv", ["-Iinc"], default=["rtl/top.sv", "inc/a.vh"]),
    Case("a header beside the root",
         {"rtl/top.sv": '`include "b.vh"\nmodule top; endmodule\n', "rtl/b.vh": "",
          "b.vh": ""},
         "rtl/top.sv", ["-Iinc"], default=["rtl/top.sv", "rtl/b.vh"]),
    Case("a library directory",
         {"rtl/top.sv": '`include "c.vh"\nmodule top; endmodule\n', "ydir/c.vh": "",
          "c.vh": ""},
         "rtl/top.sv", ["-Iinc", "-y", "ydir"], default=["rtl/top.sv"]),
    Case("a library directory before an include directory",
         {"rtl/top.sv": '`include "c.vh"\nmodule top; endmodule\n', "ydir/c.vh": "",
          "inc/c.vh": ""},
         "rtl/top.sv", ["-y", "ydir", "-Iinc"], default=["rtl/top.sv", "inc/c.vh"]),
    Case("a relative include from a nested header",
         {"rtl/top.sv": '`include "sub/x.vh"\nmodule top; endmodule\n',
          "inc/sub/x.vh": '`include "y.vh"\n', "inc/sub/y.vh": "", "y.vh": ""},
         "rtl/top.sv", ["-Iinc"], default=["rtl/top.sv", "inc/sub/x.vh", "inc/sub/y.vh"]),
    Case("a name with ..",
         {"rtl/top.sv": '`include "../hdr/up.vh"\nmodule top; endmodule\n',
          "hdr/up.vh": "", "inc/keep.vh": ""},
         "rtl/top.sv", ["-Iinc"]),
    Case("one name in several directories, one given twice",
         {"rtl/top.sv": '`include "d.vh"\nmodule top; endmodule\n', "inc2/d.vh": "",
          "inc1/d.vh": ""},
         "rtl/top.sv", ["-Iinc2", "-Iinc1", "-Iinc2"]),
    Case("a directory named like the header",
         {"rtl/top.sv": '`include "d.vh"\nmodule top; endmodule\n',
          "inc1/d.vh/keep": "", "inc2/d.vh": ""},
         "rtl/top.sv", ["-Iinc1", "-Iinc2"]),
    Case("a name without its extension",
         {"rtl/top.sv": '`include "q"\nmodule top; endmodule\n', "inc/q.v": "",
          "inc/q.sv": ""},
         "rtl/top.sv", ["-Iinc"], fails=["icarus"], default=["rtl/top.sv"]),
    Case("an include directory with a trailing slash",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "inc/a.vh": ""},
         "rtl/top.sv", ["-Iinc/"]),
    # How each compiler reads its arguments and lists.
    Case("a '+' inside an include directory option in a list",
         {"rtl/top.sv": '`include "a.vh"\n`include "b.vh"\nmodule top; endmodule\n',
          "l.f": "+incdir+inc+inc2\n", "inc/a.vh": "", "inc2/b.vh": "", "inc+inc2/b.vh": "",
          "a.vh": ""},
         "rtl/top.sv", ["-f", "l.f"], default=["rtl/top.sv", "inc/a.vh", "inc2/b.vh"]),
    Case("a variable in an include directory on the command line",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "inc/a.vh": "",
          "a.vh": ""},
         "rtl/top.sv", ["-I$HDLIX_ROW_INC"], env={"HDLIX_ROW_INC": "inc"},
         default=["rtl/top.sv"]),
    Case("a variable in a list's path and in a root on the command line",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "inc/a.vh": "",
          "lists/l.f": "+incdir+inc\n", "a.vh": ""},
         "${HDLIX_ROW_RTL}/top.sv", ["-f", "$(HDLIX_ROW_LISTS)/l.f"],
         env={"HDLIX_ROW_RTL": "rtl", "HDLIX_ROW_LISTS": "lists"}, fails=["icarus"]),
    Case("a quoted define in a list names an include",
         {"rtl/top.sv": '`include `HDR\nmodule top; endmodule\n', "inc/a.vh": "",
          "l.f": '+define+HDR="a.vh"\n'},
         "rtl/top.sv", ["-Iinc", "-f", "l.f"], fails=["verilator"], default=["rtl/top.sv"]),
    Case("a list named inside a list",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "inc/a.vh": "",
          "inc2/a.vh": "", "sub/l.f": "-f m.f\n", "sub/m.f": "+incdir+inc\n",
          "m.f": "+incdir+inc2\n"},
         "rtl/top.sv", ["-f", "sub/l.f"], default=["rtl/top.sv", "inc2/a.vh"]),
    Case("Icarus's -c inside a list",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "inc/a.vh": "",
          "inc2/a.vh": "", "sub/l.f": "-c m.f\n", "sub/m.f": "+incdir+inc\n",
          "m.f": "+incdir+inc2\n"},
         "rtl/top.sv", ["-f", "sub/l.f"], fails=["verilator"]),
    Case("a system task as a define's value in a list",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; initial `SAY("hi"); endmodule\n',
          "inc/a.vh": "", "l.f": "+define+SAY=$display\n+incdir+inc\n"},
         "rtl/top.sv", ["-f", "l.f"], language=True),
    Case("a variable in a define's value in a list, quoted as Icarus keeps quotes",
         {"rtl/top.sv": '`include `X\nmodule top; endmodule\n', "inc/a.vh": "",
          "$HDLIX_ROW_D/a.vh": "", "l.f": '+define+X="$HDLIX_ROW_D/a.vh"\n'},
         "rtl/top.sv", ["-f", "l.f"], env={"HDLIX_ROW_D": "inc"}, fails=["verilator"],
         default=["rtl/top.sv"]),
    Case("a variable in a define's value in a list, quoted as Verilator removes quotes",
         {"rtl/top.sv": '`include `X\nmodule top; endmodule\n', "inc/a.vh": "",
          "$HDLIX_ROW_D/a.vh": "", "l.f": '+define+X=\\"$HDLIX_ROW_D/a.vh\\"\n'},
         "rtl/top.sv", ["-f", "l.f"], env={"HDLIX_ROW_D": "inc"}, fails=["icarus"],
         default=["rtl/top.sv"]),
    Case("a backslash in a list's include directory",
         {"rtl/top.sv": '`include "a.vh"\nmodule top; endmodule\n', "a\\b/a.vh": "",
          "ab/a.vh": "", "l.f": "+incdir+a\\b\n"},
         "rtl/top.sv", ["-f", "l.f"], default=["rtl/top.sv", "ab/a.vh"]),
]


class CompilerRulesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hdlix-compiler-")
        self.addCleanup(shutil.rmtree, self.dir)

    def lay_out(self, case):
        for relative, text in case.files.items():
            full = os.path.join(self.dir, relative)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text.replace("{dir}", self.dir))

    def run_tool(self, *args, env=None):
        return Result(subprocess.run([str(a) for a in args], cwd=self.dir, capture_output=True,
                                     env=dict(os.environ, **env) if env else None, check=False))

    def recorded(self, case, *extra):
        result = self.run_tool(TOOLS["hdlix"], "deps", "--format", "list", *extra,
                               *case.options, case.root, env=case.env)
        self.assertEqual(result.rc, 0, result)
        return set(result.out.decode().splitlines())

    def reads(self, compiler, case):
        """The files compiler reads for case, or None when it refuses the row."""
        if compiler == "verilator":
            result = self.run_tool(TOOLS["verilator"], "-E", *case.options, case.root,
                                   env=case.env)
            if result.rc != 0:
                return None
            return set(re.findall(r'^`line \d+ "([^"]*)" \d+$', result.out.decode(),
                                  re.MULTILINE))
        deps = os.path.join(self.dir, "iverilog.deps")
        if os.path.exists(deps):
            os.remove(deps)
        result = self.run_tool(TOOLS["iverilog"], "-g2012", "-E", "-o",
                               os.path.join(self.dir, "iverilog.E"), "-M", deps,
                               *case.options, case.root, env=case.env)
        if result.rc != 0:
            return None
        with open(deps) as f:
            return set(f.read().split())

    def each_case(self, check):
        for case in CASES:
            with self.subTest(case.name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.lay_out(case)
                check(case)

    def check_compiler(self, compiler):
        if COMPILERS[compiler] not in TOOLS:
            self.skipTest(COMPILERS[compiler] + " not found")

        def check(case):
            read = self.reads(compiler, case)
            if compiler in case.fails:
                self.assertIsNone(read, "%s now reads this row" % compiler)
                return
            self.assertIsNotNone(read, "%s refuses this row" % compiler)
            self.assertEqual(self.recorded(case, "--compiler", compiler), read)
            if case.language:
                self.assertEqual(self.recorded(case), read)
        self.each_case(check)

    def test_verilator(self):
        self.check_compiler("verilator")

    def test_icarus(self):
        self.check_compiler("icarus")

    def test_without_a_compiler(self):
        """What the default records, where it is not what a compiler reads: the library's
        search (the root's and each header's directory, no current directory) and no macro
        of any compiler."""
        def check(case):
            if case.default is not None:
                self.assertEqual(self.recorded(case), set(case.default))
        self.each_case(check)


def main():
    run_tests(TOOLS, ("hdlix", "verilator", "iverilog"))


if __name__ == "__main__":
    main()
