#!/usr/bin/env python3
"""Tests of hdlix's inputs (file lists, include directories, predefined macros, all branches)
that run the real executable, against real compilers and real build tools.

Every test works in a fresh temporary copy of examples/filelist and dates its sources
explicitly. Expected outputs are written out by hand.

    filelist_test.py --hdlix PATH --example DIR [--verilator PATH] [--iverilog PATH]
                     [--ninja PATH] [--make PATH] [unittest arguments, e.g. a test class name]
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from cli_result import Result

TOOLS = {}

BASE = 1_600_000_000
BASE_NS = BASE * 1_000_000_000

# What hdlix records from files.f with no defines, in the order of a depth-first walk.
PLAIN = [
    "rtl/top.sv",
    "include/defs.vh",
    "include/prim_assert.svh",
    "include/prim_assert_standard_macros.svh",
    "rtl/alu.sv",
    "include/alu_ops.vh",
    "rtl/fifo.sv",
]
DUMMY = "include/prim_assert_dummy_macros.svh"
STANDARD = "include/prim_assert_standard_macros.svh"
FAST = "include/alu_fast.vh"
OPS = "include/alu_ops.vh"


def replaced(files, old, new):
    return [new if f == old else f for f in files]


class ExampleCase(unittest.TestCase):
    """A temporary copy of the example, and a way to run hdlix and other tools in it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hdlix-filelist-")
        self.addCleanup(shutil.rmtree, self.dir)
        source = TOOLS["example"]
        for root, _, files in os.walk(source):
            for name in files:
                full = os.path.join(root, name)
                with open(full, "rb") as f:
                    self.write(os.path.relpath(full, source), f.read())
        # Directories written in the same clock tick as a build starts are, rightly, not
        # trusted by the next check; a tree nobody is editing has them dated long ago.
        for root, _, _ in os.walk(self.dir):
            os.utime(root, ns=(BASE_NS, BASE_NS))

    def path(self, relative):
        return os.path.join(self.dir, relative)

    def write(self, relative, content, mtime_ns=BASE_NS):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
        if mtime_ns is not None:
            os.utime(full, ns=(mtime_ns, mtime_ns))

    def run_tool(self, *args, env=None):
        return Result(subprocess.run([str(a) for a in args], cwd=self.dir, capture_output=True,
                                     env=env, check=False))

    def hdlix(self, *args, env=None):
        return self.run_tool(TOOLS["hdlix"], *args, env=env)

    def recorded(self, *inputs):
        """The files hdlix records from inputs, in the order it lists them."""
        result = self.hdlix("deps", "--format", "list", *inputs)
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.err, b"", result)
        return result.out.decode().splitlines()


class FileListTest(ExampleCase):
    def test_deps_of_the_file_list(self):
        self.assertEqual(self.recorded("-f", "files.f"), PLAIN)

    def test_the_same_inputs_spelled_on_the_command_line(self):
        roots = ["rtl/top.sv", "rtl/alu.sv", "rtl/fifo.sv"]
        for spelling in (["+incdir+include"], ["-I", "include"], ["-Iinclude"]):
            with self.subTest(spelling):
                self.assertEqual(self.recorded(*spelling, *roots), PLAIN)
        # The command line's roots and a list's stay in the order given.
        self.write("two.f", "rtl/fifo.sv rtl/alu.sv")
        self.assertEqual(self.recorded("+incdir+include", "rtl/top.sv", "-f", "two.f"),
                         PLAIN[:4] + ["rtl/fifo.sv", "rtl/alu.sv", OPS])

    def test_scan_takes_a_plus_option_for_an_option(self):
        result = self.hdlix("scan", "+incdir+include", "rtl/alu.sv")
        self.assertEqual(result.rc, 0, result)
        self.assertIn(b'"name": "include/alu_ops.vh"', result.out)

    def test_defines_and_all_branches(self):
        self.assertEqual(self.recorded("-f", "files.f", "-DVERILATOR"),
                         replaced(PLAIN, STANDARD, DUMMY))
        self.assertEqual(self.recorded("-f", "files.f", "+define+ALU_FAST+VERILATOR=1"),
                         replaced(replaced(PLAIN, STANDARD, DUMMY), OPS, FAST))
        self.assertEqual(self.recorded("-DVERILATOR", "-f", "files.f", "-U", "VERILATOR"), PLAIN)
        self.assertEqual(self.recorded("-f", "files.f", "--all-branches"),
                         PLAIN[:3] + [DUMMY, STANDARD, "rtl/alu.sv", FAST, OPS, "rtl/fifo.sv"])

    def test_every_subcommand_reads_the_inputs(self):
        result = self.hdlix("scan", "-o", "deps.json", "-f", "files.f")
        self.assertEqual(result.rc, 0, result)
        result = self.hdlix("check", "deps.json", "-f", "files.f")
        self.assertEqual((result.rc, result.out), (0, b"deps.json: up to date\n"), result)
        result = self.hdlix("update", "deps.json", "-q", "-f", "files.f")
        self.assertEqual(result.rc, 0, result)

    def test_library_search_is_kept_said_once_and_never_a_root(self):
        self.write("lib.f", "-f files.f -y lib -v cells.v +libext+.v+.sv -y more")
        result = self.hdlix("deps", "--format", "list", "-f", "lib.f")
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.out.decode().splitlines(), PLAIN)
        self.assertEqual(result.err, b"hdlix: warning: library search (-y, -v, +libext+, "
                         b"+libdir+) is kept but not followed: files found only through it "
                         b"are not scanned\n")

    def test_compiler_options_are_skipped_and_unknown_ones_warned(self):
        self.write("tool.f", "-f files.f\n-sv --top-module top -Wall -o obj\n"
                             "-timescale=1ns/1ps -g2012\n  --frobnicate\n")
        result = self.hdlix("deps", "--format", "list", "-f", "tool.f")
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.out.decode().splitlines(), PLAIN)
        self.assertEqual(result.err,
                         b"hdlix: warning: tool.f:4: unknown option '--frobnicate', skipped\n")

    def test_bad_input_is_one_error_exit_2_and_nothing_written(self):
        self.write("bad.f", "-f files.f\n\n+incdir+include -I\n")
        self.write("cycle.f", "-f files.f\n-F sub/back.f\n")
        self.write("sub/back.f", "-F ../cycle.f\n")
        cases = [
            (["-f", "bad.f"], b"bad.f:3: '-I' needs a directory"),
            (["-f", "none.f"], b"cannot read file list 'none.f'"),
            (["-f", "cycle.f"],
             b"sub/back.f:1: file lists include each other: cycle.f -> sub/back.f -> "
             b"sub/../cycle.f"),
            (["-f", "files.f", "-D"], b"'-D' needs NAME[=VALUE]"),
            (["-f", "files.f", "--bogus"], b"The following argument was not expected: --bogus"),
            (["-f", "files.f", "+bogus"], b"unknown option '+bogus'"),
        ]
        for inputs, message in cases:
            with self.subTest(inputs):
                result = self.hdlix("scan", "-o", "deps.json", *inputs)
                self.assertEqual(result.rc, 2, result)
                self.assertEqual(result.out, b"", result)
                self.assertTrue(result.err.startswith(b"hdlix: " + message), result)
                self.assertEqual(result.err.count(b"\n"), 1, result)
                self.assertFalse(os.path.exists(self.path("deps.json")))

    def test_variables_in_a_list(self):
        self.write("env.f", "+incdir+$(EXAMPLE)/include ${EXAMPLE}/rtl/top.sv\n")
        env = dict(os.environ, EXAMPLE=self.dir)
        result = self.hdlix("deps", "--format", "list", "-f", "env.f", env=env)
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.out.decode().splitlines()[0], self.dir + "/rtl/top.sv")
        env.pop("EXAMPLE")
        result = self.hdlix("deps", "--format", "list", "-f", "env.f", env=env)
        self.assertEqual((result.rc, result.err),
                         (2, b"hdlix: env.f:1: environment variable EXAMPLE is not set\n"))


def verilator_reads(case, listfile):
    """The example's files that Verilator reads through listfile, by its own dependency file."""
    obj = case.path("obj_verilator")
    shutil.rmtree(obj, ignore_errors=True)
    result = case.run_tool(TOOLS["verilator"], "-E", "--MMD", "--Mdir", obj, "-f", listfile)
    case.assertEqual(result.rc, 0, result)
    (depfile,) = glob.glob(os.path.join(obj, "*__ver.d"))
    with open(depfile) as f:
        words = f.read().split(":", 1)[1].split()
    return {w for w in words if not os.path.isabs(w) and not w.endswith(".f")}


def iverilog_reads(case, listfile):
    """The files Icarus reads through listfile, by its own dependency list."""
    deps = case.path("iverilog.deps")
    result = case.run_tool(TOOLS["iverilog"], "-g2012", "-E", "-o", case.path("iverilog.E"),
                           "-M", deps, "-c", listfile)
    case.assertEqual(result.rc, 0, result)
    with open(deps) as f:
        return set(f.read().split())


class CompilerTest(ExampleCase):
    """hdlix against the include set the compilers report, on sources that pass no macros
    from one file to another."""

    def setUp(self):
        super().setUp()
        # The same list with a define, nested as the compilers nest them.
        self.write("fast.f", "-f files.f\n+define+ALU_FAST\n")

    def need(self, tool):
        if tool not in TOOLS:
            self.skipTest(tool + " not found (the Debian package " + tool + " installs it)")

    def test_the_list_compiles(self):
        # Icarus marks its output executable, so as root "-o /dev/null" would change the
        # machine's /dev/null: it writes into the test's own directory instead.
        commands = {"verilator": ["--lint-only", "-Wall", "-f", "files.f"],
                    "iverilog": ["-g2012", "-o", self.path("a.vvp"), "-c", "files.f"]}
        for tool, args in commands.items():
            with self.subTest(tool):
                self.need(tool)
                result = self.run_tool(TOOLS[tool], *args)
                self.assertEqual(result.rc, 0, result)

    def test_icarus_reads_what_hdlix_records(self):
        self.need("iverilog")
        for listfile in ("files.f", "fast.f"):
            with self.subTest(listfile):
                self.assertEqual(set(self.recorded("-f", listfile)),
                                 iverilog_reads(self, listfile))
        self.assertIn(FAST, iverilog_reads(self, "fast.f"))

    def test_verilator_reads_what_hdlix_records_given_its_own_define(self):
        self.need("verilator")
        for listfile in ("files.f", "fast.f"):
            with self.subTest(listfile):
                reads = verilator_reads(self, listfile)
                self.assertEqual(set(self.recorded("-DVERILATOR", "-f", listfile)), reads)
                # Without it, hdlix takes the branch that every other tool takes.
                self.assertEqual(set(self.recorded("-f", listfile)),
                                 reads - {DUMMY} | {STANDARD})

    def test_each_compiler_reads_what_hdlix_records_for_it(self):
        # No -DVERILATOR needed: --compiler brings each compiler's own macros.
        for compiler, tool, reads in (("verilator", "verilator", verilator_reads),
                                      ("icarus", "iverilog", iverilog_reads)):
            for listfile in ("files.f", "fast.f"):
                with self.subTest(compiler=compiler, listfile=listfile):
                    self.need(tool)
                    self.assertEqual(set(self.recorded("--compiler", compiler, "-f", listfile)),
                                     reads(self, listfile))

    def test_all_branches_records_what_either_compiler_reads(self):
        self.need("verilator")
        self.need("iverilog")
        for listfile in ("files.f", "fast.f"):
            with self.subTest(listfile):
                every = set(self.recorded("--all-branches", "-f", listfile))
                self.assertLessEqual(verilator_reads(self, listfile), every)
                self.assertLessEqual(iverilog_reads(self, listfile), every)
                self.assertLessEqual({DUMMY, STANDARD, FAST, OPS}, every)


class FileListBuildCase(ExampleCase):
    """A real build with one rule per module that calls `hdlix update` on flags.f (the
    include directories and defines the compiler gets) and the module. Each "compile" records
    its module in built.log. Time is moved by hand, as in the command line's build tests."""

    MODULES = ["top", "alu", "fifo"]

    def setUp(self):
        super().setUp()
        self.write("flags.f", "// what the compiler is given besides the sources\n"
                              "+incdir+include\n")
        self.step_ns = BASE_NS

    def next_step(self):
        self.step_ns += 1000 * 1_000_000_000
        return self.step_ns

    def touch(self, relative):
        os.utime(self.path(relative), ns=(self.next_step(),) * 2)

    def build(self, hdlix_inputs):
        completed = subprocess.run(self.command(hdlix_inputs), cwd=self.dir, capture_output=True,
                                   check=False)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        log = self.path("built.log")
        modules = []
        if os.path.exists(log):
            with open(log) as f:
                modules = sorted(f.read().split())
            os.remove(log)
        # As if the build ran long ago: its outputs predate any edit that follows.
        when = self.next_step()
        for name in os.listdir(self.path("out")):
            os.utime(os.path.join(self.path("out"), name), ns=(when, when))
        return modules

    def check_workflow(self, hdlix_inputs, standard_users):
        """hdlix_inputs: what hdlix gets before -f flags.f; standard_users: the modules that
        must rebuild when the header for tools other than Verilator changes."""
        self.assertEqual(self.build(hdlix_inputs), ["alu", "fifo", "top"])
        self.assertEqual(self.build(hdlix_inputs), [])
        self.touch(DUMMY)
        self.assertEqual(self.build(hdlix_inputs), ["fifo", "top"])
        self.touch(STANDARD)
        self.assertEqual(self.build(hdlix_inputs), standard_users)
        self.touch(OPS)
        self.assertEqual(self.build(hdlix_inputs), ["alu"])
        self.assertEqual(self.build(hdlix_inputs), [])
        # A define changed in the list rebuilds every module that the list is given to.
        self.write("flags.f", "+incdir+include\n+define+ALU_FAST\n", mtime_ns=self.next_step())
        self.assertEqual(self.build(hdlix_inputs), ["alu", "fifo", "top"])
        self.assertEqual(self.build(hdlix_inputs), [])


class BuildWorkflows:
    """The workflows every build tool runs; mixed into each tool's case, so that the shared
    case above runs none of them itself."""

    def test_with_the_compilers_define(self):
        # Verilator defines VERILATOR itself, so hdlix is told: the header it reads rebuilds
        # its users, the other header nothing.
        self.check_workflow(["-DVERILATOR"], [])

    def test_with_all_branches(self):
        # Every header any defines could include: one more rebuild, never a missed one.
        self.check_workflow(["--all-branches"], ["fifo", "top"])


class NinjaFileListTest(BuildWorkflows, FileListBuildCase):
    def command(self, hdlix_inputs):
        rules = (
            "rule compile\n"
            "  command = {hdlix} update out/$name.json {inputs} -f flags.f $in"
            " --depfile out/$name.d --target $out -q && echo $name >> built.log && touch $out\n"
            "  depfile = out/$name.d\n"
            "  deps = gcc\n"
        ).format(hdlix=TOOLS["hdlix"], inputs=" ".join(hdlix_inputs))
        builds = "".join("build out/{0}.o: compile rtl/{0}.sv | flags.f\n  name = {0}\n"
                         .format(m) for m in self.MODULES)
        self.write("build.ninja", rules + builds, mtime_ns=None)
        return [TOOLS["ninja"]]


class MakeFileListTest(BuildWorkflows, FileListBuildCase):
    def command(self, hdlix_inputs):
        makefile = (
            "MODULES := {modules}\n"
            "all: $(MODULES:%=out/%.o)\n"
            "out/%.o: rtl/%.sv flags.f | out\n"
            "\t@{hdlix} update out/$*.json {inputs} -f flags.f $< --depfile out/$*.d"
            " --target $@ -q\n"
            "\t@echo $* >> built.log\n"
            "\t@touch $@\n"
            "out:\n"
            "\tmkdir -p out\n"
            "-include $(MODULES:%=out/%.d)\n"
        ).format(modules=" ".join(self.MODULES), hdlix=TOOLS["hdlix"],
                 inputs=" ".join(hdlix_inputs))
        self.write("Makefile", makefile, mtime_ns=None)
        return [TOOLS["make"], "--no-print-directory"]


def main():
    parser = argparse.ArgumentParser()
    for tool in ("hdlix", "example", "verilator", "iverilog", "ninja", "make"):
        parser.add_argument("--" + tool)
    options, rest = parser.parse_known_args()
    for tool, value in vars(options).items():
        if value:
            TOOLS[tool] = os.path.abspath(value)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
