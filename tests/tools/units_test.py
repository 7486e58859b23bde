#!/usr/bin/env python3
"""Tests of hdlix's design units (order, --top, library search) that run the real executable
against the real compilers and build tools.

    units_test.py --hdlix PATH [--verilator PATH] [--iverilog PATH] [--ninja PATH] [--make PATH]
                  [unittest arguments, e.g. a test class name]
"""

import itertools
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from cli_result import Result, run_tests

TOOLS = {}

BASE = 1_600_000_000
BASE_NS = BASE * 1_000_000_000


class UnitsCase(unittest.TestCase):
    """A temporary tree, and a way to run hdlix and the compilers in it."""

    # The tools a group runs besides hdlix; it is skipped when one was not given.
    NEEDS = ()

    def setUp(self):
        missing = [tool for tool in self.NEEDS if tool not in TOOLS]
        if missing:
            self.skipTest("needs " + ", ".join(missing))
        self.dir = tempfile.mkdtemp(prefix="hdlix-units-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, relative):
        return os.path.join(self.dir, relative)

    def write(self, relative, content, mtime_ns=BASE_NS):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(content)
        if mtime_ns is not None:
            os.utime(full, ns=(mtime_ns, mtime_ns))

    def write_tree(self, files):
        for relative, content in files.items():
            self.write(relative, content)
        # Directories dated long ago: one written in the tick a build starts is not trusted.
        for root, _, _ in os.walk(self.dir):
            os.utime(root, ns=(BASE_NS, BASE_NS))

    def run_tool(self, *args):
        return Result(subprocess.run([str(a) for a in args], cwd=self.dir, capture_output=True,
                                     check=False))

    def hdlix(self, *args):
        return self.run_tool(TOOLS["hdlix"], *args)

    def lines(self, *args):
        result = self.hdlix(*args)
        self.assertEqual((result.rc, result.err), (0, b""), result)
        return result.out.decode().splitlines()

    def verilator_lint(self, *args):
        obj = tempfile.mkdtemp(prefix="hdlix-obj-")
        self.addCleanup(shutil.rmtree, obj)
        return self.run_tool(TOOLS["verilator"], "--lint-only", "--Mdir", obj, *args)

    def iverilog(self, *args):
        # Into the test's own directory: Icarus marks its output executable, and as root that
        # would change the machine's /dev/null.
        return self.run_tool(TOOLS["iverilog"], "-g2012", "-o", self.path("a.vvp"), *args)


# Two packages, one using the other, and modules using them: most orders of these files are
# refused by Verilator, which wants a package before its first use.
PACKAGES = {
    "a_pkg.sv": "package a_pkg;\n  typedef logic [3:0] nibble_t;\nendpackage\n",
    "b_pkg.sv": "package b_pkg;\n  import a_pkg::*;\n  localparam nibble_t One = 4'd1;\n"
                "endpackage\n",
    "leaf.sv": "module leaf (output a_pkg::nibble_t q);\n  assign q = b_pkg::One;\nendmodule\n",
    "top.sv": "module top import b_pkg::*; (output logic [3:0] q);\n  leaf u_leaf (.q(q));\n"
              "endmodule\n",
}


class OrderTest(UnitsCase):
    NEEDS = ("verilator", "iverilog")

    def test_every_order_verilator_refuses_is_put_right(self):
        self.write_tree(PACKAGES)
        refused = 0
        for files in itertools.permutations(sorted(PACKAGES)):
            if self.verilator_lint(*files).rc == 0:
                continue
            refused += 1
            with self.subTest(files=files):
                ordered = self.lines("order", *files)
                self.assertEqual(sorted(ordered), sorted(files))
                self.assertEqual(self.verilator_lint(*ordered).rc, 0, ordered)
                self.assertEqual(self.iverilog(*ordered).rc, 0, ordered)
        # The table is only worth something when Verilator did refuse orders.
        self.assertGreater(refused, 0)

    def test_an_accepted_order_is_kept_and_formats_agree(self):
        self.write_tree(PACKAGES)
        given = ["a_pkg.sv", "b_pkg.sv", "top.sv", "leaf.sv"]
        self.assertEqual(self.lines("order", *given), given)
        self.assertEqual(self.lines("order", "--format", "make", "--target", "lint.stamp",
                                    *reversed(given)),
                         ["lint.stamp: a_pkg.sv b_pkg.sv leaf.sv top.sv"])
        self.assertEqual(self.lines("order", "--format", "json", "top.sv", "b_pkg.sv",
                                    "a_pkg.sv"),
                         ['{"sources": ["a_pkg.sv", "b_pkg.sv", "top.sv"], "found": []}'])

    def test_a_source_given_twice_is_listed_once(self):
        # Both compilers refuse a file read twice (a unit declared twice), so the compile order
        # names each file once, where it first could go, with or without tops.
        self.write_tree(PACKAGES)
        rows = [
            ["top.sv", "leaf.sv", "b_pkg.sv", "a_pkg.sv", "top.sv", "a_pkg.sv"],
            ["a_pkg.sv", "a_pkg.sv", "b_pkg.sv", "leaf.sv", "top.sv", "b_pkg.sv"],
            ["leaf.sv", "top.sv", "b_pkg.sv", "top.sv", "a_pkg.sv", "leaf.sv"],
        ]
        for given in rows:
            for tops in ([], ["--top", "top"]):
                with self.subTest(given=given, tops=tops):
                    self.assertNotEqual(self.verilator_lint(*given).rc, 0)
                    ordered = self.lines("order", *tops, *given)
                    self.assertEqual(sorted(ordered), sorted(set(given)))
                    self.assertEqual(self.verilator_lint(*ordered).rc, 0, ordered)
                    self.assertEqual(self.iverilog(*ordered).rc, 0, ordered)

    def test_the_file_list_format_is_read_by_both_compilers(self):
        files = dict(PACKAGES)
        files["inc/width.svh"] = "`define WIDTH 4\n"
        files["a_pkg.sv"] = ("`include \"width.svh\"\npackage a_pkg;\n"
                             "  typedef logic [`WIDTH-1:0] nibble_t;\nendpackage\n")
        self.write_tree(files)
        result = self.hdlix("order", "--format", "filelist", "-o", "sorted.f", "+incdir+inc",
                            "-DUNUSED=1", "top.sv", "leaf.sv", "b_pkg.sv", "a_pkg.sv")
        self.assertEqual(result.rc, 0, result)
        with open(self.path("sorted.f")) as f:
            self.assertEqual(f.read(), "// Written by hdlix order: the sources in compile order\n"
                             "+incdir+inc\n+define+UNUSED=1\n"
                             "a_pkg.sv\nb_pkg.sv\ntop.sv\nleaf.sv\n")
        self.assertEqual(self.verilator_lint("-f", "sorted.f").rc, 0)
        self.assertEqual(self.iverilog("-c", "sorted.f").rc, 0)
        # The README's rules write the list on every build: the next run replaces its own
        # list, but not one a person wrote.
        again = self.hdlix("order", "--format", "filelist", "-o", "sorted.f", "+incdir+inc",
                           "top.sv", "leaf.sv", "b_pkg.sv", "a_pkg.sv")
        self.assertEqual(again.rc, 0, again)
        with open(self.path("sorted.f")) as f:
            self.assertNotIn("UNUSED", f.read())
        self.write_tree({"mine.f": "+incdir+inc\ntop.sv\n"})
        refused = self.hdlix("order", "--format", "filelist", "-o", "mine.f", "top.sv",
                             "leaf.sv", "b_pkg.sv", "a_pkg.sv")
        self.assertEqual(refused.rc, 1, refused)
        with open(self.path("mine.f")) as f:
            self.assertEqual(f.read(), "+incdir+inc\ntop.sv\n")

    def test_the_file_list_refuses_words_the_compilers_read_otherwise(self):
        # Each word would reach at least one compiler as something else: split at its '+',
        # expanded, unquoted or cut as a comment.
        self.write_tree({"top.sv": "module top;\nendmodule\n"})
        rows = [
            (["-I", "a+b"], "'a+b' cannot be written into a file list: the compilers do not "
                            "split a '+' alike"),
            (["-DW=a+b"], "'a+b' cannot be written into a file list: the compilers do not "
                          "split a '+' alike"),
            (["-I", "in$c"], "'in$c' cannot be written into a file list: a '$' is read as a "
                             "variable"),
            (["-DW=$HOME"], "'$HOME' cannot be written into a file list: a '$' is read as a "
                            "variable"),
            (["-I", "a\\b"], "'a\\b' cannot be written into a file list: the compilers do "
                               "not read quotes and backslashes alike"),
            (["-DW=\"s\""], "'\"s\"' cannot be written into a file list: the compilers do not "
                              "read quotes and backslashes alike"),
            (["-I", "a/*b"], "'a/*b' cannot be written into a file list: it would be read as a "
                             "comment"),
            (["-I", "//net/inc"], "'//net/inc' cannot be written into a file list: it would be "
                                  "read as a comment"),
        ]
        for inputs, message in rows:
            with self.subTest(inputs):
                result = self.hdlix("order", "--format", "filelist", "-o", "sorted.f", *inputs,
                                    "top.sv")
                self.assertEqual((result.rc, result.err.decode()),
                                 (1, "hdlix: " + message + "\n"), result)
                self.assertFalse(os.path.exists(self.path("sorted.f")))

    def test_the_file_list_keeps_the_last_word_on_each_macro(self):
        # Icarus takes no -U in a list: a define undone or replaced later is left out, so that
        # both compilers read the macros hdlix read.
        self.write_tree({"top.sv": "`ifdef A\n`include \"a.vh\"\n`endif\n"
                                   "`ifdef B\n`include \"b.vh\"\n`endif\n"
                                   "module top;\nendmodule\n",
                         "inc/a.vh": "", "inc/b.vh": ""})
        inputs = ["+incdir+inc", "-DA=1", "-DB=1", "-UA", "-DB=2", "-DC", "-UC", "-DC=3",
                  "top.sv"]
        result = self.hdlix("order", "--format", "filelist", "-o", "sorted.f", *inputs)
        self.assertEqual(result.rc, 0, result)
        with open(self.path("sorted.f")) as f:
            self.assertEqual(f.read(), "// Written by hdlix order: the sources in compile order\n"
                             "+incdir+inc\n+define+B=2\n+define+C=3\ntop.sv\n")
        self.assertEqual(self.iverilog("-c", "sorted.f").rc, 0)
        self.assertEqual(self.verilator_lint("-f", "sorted.f").rc, 0)
        # The list read back gives the include set of the words it was written from.
        self.assertEqual(self.lines("deps", "--format", "list", "-f", "sorted.f"),
                         self.lines("deps", "--format", "list", *inputs))

    def test_a_package_cycle_is_an_error_naming_it(self):
        self.write_tree({
            "p.sv": "package p;\n  import q::*;\nendpackage\n",
            "q.sv": "package q;\n  localparam int X = p::Y;\nendpackage\n",
            "m.sv": "module m;\nendmodule\n",
        })
        result = self.hdlix("order", "m.sv", "p.sv", "q.sv")
        self.assertEqual(result.rc, 1, result)
        self.assertEqual(result.out, b"")
        self.assertEqual(result.err,
                         b"hdlix: package cycle: p.sv uses q from q.sv, which uses p from p.sv\n")


# A design whose top instantiates one module through a macro, as OpenTitan's FSM flops are.
MACRO_DESIGN = {
    "inc/flops.svh": "`define FSM_FLOP(name) sparse_flop #(.W(2)) name``_q (.d(2'd1), .q());\n",
    "rtl/sparse_flop.sv": "module sparse_flop #(parameter int W = 1)\n"
                          "    (input logic [W-1:0] d, output logic [W-1:0] q);\n"
                          "  assign q = d;\nendmodule\n",
    "rtl/top.sv": "`include \"flops.svh\"\nmodule top import cfg_pkg::*;\n"
                  "    (output logic [3:0] q);\n  `FSM_FLOP(state)\n  mid u_mid (.q(q));\n"
                  "endmodule\n",
    "rtl/mid.sv": "module mid (output logic [3:0] q);\n  assign q = 4'd2;\nendmodule\n",
    "rtl/cfg_pkg.sv": "package cfg_pkg;\n  localparam int N = 1;\nendpackage\n",
    "rtl/spare.sv": "module spare;\n  broken u ();\nendmodule\n",
    "rtl/other_top.sv": "module other_top;\n  mid u_mid (.q());\nendmodule\n",
}
MACRO_ROOTS = ["rtl/top.sv", "rtl/spare.sv", "rtl/mid.sv", "rtl/other_top.sv",
               "rtl/sparse_flop.sv", "rtl/cfg_pkg.sv"]


class TopTest(UnitsCase):
    NEEDS = ("verilator",)

    def test_top_keeps_what_it_needs_and_the_trimmed_list_lints(self):
        self.write_tree(MACRO_DESIGN)
        # The whole list does not lint: a spare module instantiates one that exists nowhere.
        self.assertNotEqual(self.verilator_lint("+incdir+inc", *MACRO_ROOTS).rc, 0)
        kept = self.lines("order", "--top", "top", "+incdir+inc", *MACRO_ROOTS)
        self.assertEqual(kept, ["rtl/mid.sv", "rtl/sparse_flop.sv", "rtl/cfg_pkg.sv",
                                "rtl/top.sv"])
        self.assertEqual(self.verilator_lint("+incdir+inc", *kept).rc, 0)
        # The module made by the macro is needed: without it the list does not lint.
        without = [f for f in kept if f != "rtl/sparse_flop.sv"]
        self.assertNotEqual(self.verilator_lint("+incdir+inc", *without).rc, 0)

    def test_a_unit_named_by_a_word_a_later_standard_reserves(self):
        # Legacy code under an older standard's keywords may call a module "bit" or "logic".
        self.write_tree({
            "top.v": "`begin_keywords \"1364-2001\"\nmodule top (input a, output b);\n"
                     "  bit u_bit (a, b);\nendmodule\n`end_keywords\n",
            "cells.v": "`begin_keywords \"1364-2001\"\nmodule bit (input a, output b);\n"
                       "  logic u_logic (a, b);\nendmodule\n`end_keywords\n",
            "lib/logic.v": "`begin_keywords \"1364-1995\"\nmodule logic (a, b);\n"
                           "  input a;\n  output b;\n  assign b = a;\nendmodule\n"
                           "`end_keywords\n",
            "spare.v": "module spare;\nendmodule\n",
        })
        kept = self.lines("order", "--top", "top", "-y", "lib", "top.v", "spare.v", "cells.v")
        self.assertEqual(kept, ["top.v", "cells.v", "lib/logic.v"])
        self.assertEqual(self.verilator_lint("--top-module", "top", *kept).rc, 0)
        if "iverilog" in TOOLS:
            self.assertEqual(self.iverilog(*kept).rc, 0)

    def test_deps_and_update_keep_the_same_files(self):
        self.write_tree(MACRO_DESIGN)
        deps = self.lines("deps", "--format", "list", "--top", "top", "--top", "other_top",
                          "+incdir+inc", *MACRO_ROOTS)
        self.assertEqual(deps, ["rtl/top.sv", "inc/flops.svh", "rtl/mid.sv", "rtl/other_top.sv",
                                "rtl/sparse_flop.sv", "rtl/cfg_pkg.sv"])
        result = self.hdlix("update", "db.json", "--depfile", "db.d", "--target", "out",
                            "--top", "top", "+incdir+inc", *MACRO_ROOTS)
        self.assertEqual(result.rc, 0, result)
        with open(self.path("db.d")) as f:
            depfile = f.read()
        self.assertIn("rtl/sparse_flop.sv", depfile)
        self.assertNotIn("spare.sv", depfile)
        self.assertNotIn("other_top.sv", depfile)
        result = self.hdlix("update", "db.json", "--top", "top", "+incdir+inc", *MACRO_ROOTS)
        self.assertEqual(result.out, b"db.json: up to date\n", result)
        # A root the top does not need is still watched: it could come to declare what the
        # top uses.
        # The rebuild reads the unchanged files' units again, not only their kept includes: the
        # depfile stays as it was, so it is not rewritten.
        self.write("rtl/spare.sv", "module spare;\nendmodule\n", mtime_ns=BASE_NS + 10**9)
        result = self.hdlix("update", "db.json", "--explain", "--depfile", "db.d", "--target",
                            "out", "--top", "top", "+incdir+inc", *MACRO_ROOTS)
        self.assertEqual(result.out, b"db.json: 'rtl/spare.sv' changed, rebuilt\n", result)
        with open(self.path("db.d")) as f:
            self.assertEqual(f.read(), depfile)
        result = self.hdlix("update", "db.json", "--explain", "--top", "mid", "+incdir+inc",
                            *MACRO_ROOTS)
        self.assertEqual(result.out, b"db.json: the top units changed, rebuilt\n", result)

    def test_a_top_no_file_declares_is_an_error(self):
        self.write_tree(MACRO_DESIGN)
        for command in (["order"], ["deps", "--format", "list"], ["update", "db.json"]):
            with self.subTest(command[0]):
                result = self.hdlix(*command, "--top", "nope", "+incdir+inc", *MACRO_ROOTS)
                self.assertEqual(result.rc, 1, result)
                self.assertEqual(result.err,
                                 b"hdlix: no source declares the top unit 'nope'\n")
                self.assertFalse(os.path.exists(self.path("db.json")))


# A top whose module is found only by library search, each way the compilers search.
# (name, inputs for both tools, inputs for hdlix alone, the file found)
LIBRARY_ROWS = [
    ("-y", ["-y", "lib"], [], "lib/leaf.v"),
    ("+libext+", ["-y", "lib", "+libext+.vlib"], [], "lib/leaf.vlib"),
    ("-v", ["-v", "cells/cells.v"], [], "cells/cells.v"),
    ("include directory", ["+incdir+inc"], ["--compiler", "verilator"], "inc/leaf.sv"),
]


class LibraryCase(UnitsCase):
    def library_tree(self, found):
        self.write_tree({
            "top.sv": "module top (output logic q);\n  leaf u_leaf (.q(q));\nendmodule\n",
            found: "module leaf (output logic q);\n  deep u_deep (.q(q));\nendmodule\n"
                   "module deep (output logic q);\n  assign q = 1'b1;\nendmodule\n",
        })


class LibrarySearchTest(LibraryCase):
    NEEDS = ("verilator",)

    def test_the_depfile_names_the_file_the_compiler_finds(self):
        for name, inputs, own, found in LIBRARY_ROWS:
            with self.subTest(name):
                self.setUp()
                self.library_tree(found)
                # Verilator finds the module the same way, or the row proves nothing.
                self.assertEqual(self.verilator_lint(*inputs, "top.sv").rc, 0)
                deps = self.lines("deps", "--format", "list", "--units", *own, *inputs,
                                  "top.sv")
                self.assertEqual(deps, ["top.sv", found])
                ordered = self.lines("order", *own, *inputs, "top.sv")
                self.assertEqual(ordered, ["top.sv", found])

    def test_icarus_takes_the_module_file_its_directory_lists_last(self):
        # Icarus reads a -y directory's names once and keeps, of leaf.v and leaf.EXT, whichever
        # the listing gives last, whatever the +libext+ order; hdlix must name that same file.
        if "iverilog" not in TOOLS:
            self.skipTest("needs iverilog")
        picks = set()
        for extension in (".sv", ".vlib", ".sva", ".vg", ".gv", ".x", ".y", ".lib", ".vp", ".vs", ".vt",
                          ".syn", ".net", ".hdl", ".src", ".ver"):
            for created_first in (".v", extension):
                for libext in (".v+" + extension, extension + "+.v", extension):
                    with self.subTest(extension=extension, first=created_first, libext=libext):
                        self.setUp()
                        self.library_tree("lib/leaf" + created_first)
                        other = ".v" if created_first == extension else extension
                        self.write("lib/leaf" + other, "module leaf (output logic q);\n"
                                   "  assign q = 1'b0;\nendmodule\n")
                        self.write("files.f", f"-y lib\n+libext+{libext}\ntop.sv\n")
                        compiled = self.iverilog("-M", self.path("read.txt"), "-c", "files.f")
                        self.assertEqual(compiled.rc, 0, compiled)
                        with open(self.path("read.txt")) as f:
                            read = sorted(set(f.read().split()))
                        self.assertEqual(len(read), 2, read)
                        picks.add(read[0])
                        deps = self.lines("deps", "--format", "list", "--units", "--compiler",
                                          "icarus", "-f", "files.f")
                        self.assertEqual(deps, ["top.sv", read[0]])
        # Both outcomes were seen, or the rows prove nothing about the listing's order.
        self.assertIn("lib/leaf.v", picks)
        self.assertGreater(len(picks), 1, picks)

    def test_without_units_library_search_stays_kept_and_not_followed(self):
        self.library_tree("lib/leaf.v")
        result = self.hdlix("deps", "--format", "list", "-y", "lib", "top.sv")
        self.assertEqual(result.out, b"top.sv\n", result)
        self.assertIn(b"kept but not followed", result.err)

    def test_a_directory_given_as_a_library_file_is_refused(self):
        self.library_tree("lib/leaf.v")
        # Verilator refuses it too, or the row proves nothing.
        self.assertNotEqual(self.verilator_lint("-v", "lib", "top.sv").rc, 0)
        for command in (["order"], ["deps", "--format", "list"], ["update", "db.json"]):
            with self.subTest(command[0]):
                result = self.hdlix(*command, "--units", "-v", "lib", "top.sv")
                self.assertEqual(result.rc, 1, result)
                self.assertEqual(result.out, b"")
                self.assertEqual(
                    result.err, b"hdlix: -v 'lib' is a directory, not a library file"
                    b" (a directory is -y DIR)\n")
                self.assertFalse(os.path.exists(self.path("db.json")))

    def test_a_module_file_created_edited_or_shadowed_rebuilds(self):
        self.library_tree("lib/leaf.v")
        os.makedirs(self.path("first"))
        os.utime(self.path("first"), ns=(BASE_NS, BASE_NS))
        args = ["update", "db.json", "--explain", "--units", "-y", "first", "-y", "lib", "top.sv"]
        self.assertEqual(self.hdlix(*args).out, b"db.json: missing, rebuilt\n")
        self.assertEqual(self.hdlix(*args).out, b"db.json: up to date\n")
        self.write("lib/leaf.v", "module leaf (output logic q);\n  assign q = 1;\nendmodule\n",
                   mtime_ns=BASE_NS + 10**9)
        self.assertIn(b"lib/leaf.v", self.hdlix(*args).out)
        self.assertEqual(self.hdlix(*args).out, b"db.json: up to date\n")
        # A file in an earlier directory shadows the one found: the directory changed.
        self.write("first/leaf.sv", "module leaf (output logic q);\n  assign q = 0;\nendmodule\n")
        result = self.hdlix(*args)
        self.assertIn(b"directory 'first' changed, rebuilt", result.out, result)
        self.assertEqual(self.lines("deps", "--format", "list", "--units", "-y", "first", "-y",
                                    "lib", "top.sv"), ["top.sv", "first/leaf.sv"])


class BuildWorkflow:
    """Each row's module file in a real build: touching it reruns the step."""

    def built(self):
        path = self.path("built.log")
        if not os.path.exists(path):
            return 0
        with open(path) as f:
            return len(f.read().split())

    def test_touching_the_found_module_reruns_the_step(self):
        for name, inputs, own, found in LIBRARY_ROWS:
            with self.subTest(name):
                self.setUp()
                self.library_tree(found)
                self.write_rules(" ".join(own + inputs))
                self.assertEqual(self.build().rc, 0)
                self.assertEqual(self.built(), 1)
                self.assertEqual(self.build().rc, 0)
                self.assertEqual(self.built(), 1)
                # Newer than the stamp the step wrote, as an edit is.
                now = time.time_ns() + 2 * 10**9
                os.utime(self.path(found), ns=(now, now))
                result = self.build()
                self.assertEqual(result.rc, 0, result)
                self.assertEqual(self.built(), 2, found)


class NinjaUnitsTest(BuildWorkflow, LibraryCase):
    NEEDS = ("ninja",)

    def write_rules(self, inputs):
        self.write("build.ninja",
                   "rule lint\n"
                   "  command = {hdlix} update out.json --units {inputs} top.sv --depfile out.d"
                   " --target $out -q && echo x >> built.log && touch $out\n"
                   "  depfile = out.d\n  deps = gcc\n"
                   "build out.stamp: lint top.sv\n".format(hdlix=TOOLS["hdlix"], inputs=inputs),
                   mtime_ns=None)

    def build(self):
        return self.run_tool(TOOLS["ninja"])


class MakeUnitsTest(BuildWorkflow, LibraryCase):
    NEEDS = ("make",)

    def write_rules(self, inputs):
        self.write("Makefile",
                   "out.stamp: top.sv\n"
                   "\t@{hdlix} update out.json --units {inputs} top.sv --depfile out.d"
                   " --target $@ -q\n\t@echo x >> built.log\n\t@touch $@\n"
                   "-include out.d\n".format(hdlix=TOOLS["hdlix"], inputs=inputs),
                   mtime_ns=None)

    def build(self):
        return self.run_tool(TOOLS["make"], "--no-print-directory")


def main():
    run_tests(TOOLS, ("hdlix", "verilator", "iverilog", "ninja", "make"))


if __name__ == "__main__":
    main()
