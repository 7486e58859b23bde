#!/usr/bin/env python3
"""Tests of hdlix's inputs (file lists, include directories, predefined macros, all branches)
that run the real executable, against real compilers and real build tools.

Every test works in a fresh temporary copy of examples/filelist and dates its sources
explicitly. Expected outputs are written out by hand.

    filelist_test.py --hdlix PATH --example DIR [--verilator PATH] [--iverilog PATH]
                     [--ninja PATH] [--make PATH] [unittest arguments, e.g. a test class name]
"""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from cli_result import Result, run_tests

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


def verilator_line_markers(case, *args):
    """The files Verilator's preprocessor enters, by the line markers of `verilator -E`."""
    result = case.run_tool(TOOLS["verilator"], "-E", *args)
    case.assertEqual(result.rc, 0, result)
    entered = set()
    for line in result.out.decode().splitlines():
        # `line N "FILE" 1 marks the entry into FILE.
        if line.startswith("`line ") and line.endswith(" 1"):
            entered.add(line.split('"')[1])
    return entered


class ListSyntaxTest(ExampleCase):
    """Each way of writing a list that the compilers agree on, read by hdlix as they read it:
    the same list goes to hdlix, to `verilator -E` and to `iverilog -E -M`."""

    def setUp(self):
        super().setUp()
        self.write("x/y/a.vh", "`define A 1\n")
        self.write("inc 3/b.vh", "`define B 1\n")
        self.write("top_a.sv", '`include "a.vh"\nmodule top_a; endmodule\n')
        self.write("top_b.sv", '`include "b.vh"\nmodule top_b; endmodule\n')

    def need(self, tool):
        if tool not in TOOLS:
            self.skipTest(tool + " not found (the Debian package " + tool + " installs it)")

    def compilers_read(self, listfile, compilers):
        """What each of compilers that is installed reads through listfile, by tool."""
        reads = {}
        if "verilator" in compilers and "verilator" in TOOLS:
            reads["verilator"] = verilator_line_markers(self, "-f", listfile)
        if "iverilog" in compilers and "iverilog" in TOOLS:
            reads["iverilog"] = iverilog_reads(self, listfile)
        return reads

    def test_each_spelling_is_read_as_the_compilers_read_it(self):
        # (name, list, what is read, the compilers that take the spelling at all). Icarus
        # cannot hold a blank in an argument, so only Verilator is asked about the escape.
        rows = [
            ("a line starting with # is a comment",
             "# generated by a tool\n+incdir+x/y\n#+incdir+nowhere top_b.sv\ntop_a.sv\n",
             {"top_a.sv", "x/y/a.vh"}, ("verilator", "iverilog")),
            ("// inside a word is part of the path",
             "+incdir+x//y\ntop_a.sv\n", {"top_a.sv", "x//y/a.vh"}, ("verilator", "iverilog")),
            ("a backslash keeps a blank in the argument",
             "+incdir+inc\\ 3\ntop_b.sv\n", {"top_b.sv", "inc 3/b.vh"}, ("verilator",)),
        ]
        for name, text, reads, compilers in rows:
            with self.subTest(name):
                self.write("syntax.f", text)
                self.assertEqual(set(self.recorded("-f", "syntax.f")), reads)
                for tool, found in self.compilers_read("syntax.f", compilers).items():
                    self.assertEqual(found, reads, tool)

    def test_a_list_from_a_pipe_is_read(self):
        text = "+incdir+x/y top_a.sv"
        reads = {"top_a.sv", "x/y/a.vh"}
        for name, command, stdin in [
                ("process substitution", 'exec "$0" deps --format list -f <(echo "$1")', None),
                ("standard input", 'exec "$0" deps --format list -f /dev/stdin', text)]:
            with self.subTest(name):
                completed = subprocess.run(["bash", "-c", command, TOOLS["hdlix"], text],
                                           cwd=self.dir, capture_output=True, check=False,
                                           input=stdin.encode() if stdin else None)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertEqual(set(completed.stdout.decode().split()), reads)
        if "verilator" in TOOLS:
            completed = subprocess.run(["bash", "-c", 'exec "$0" -E -f <(echo "$1")',
                                        TOOLS["verilator"], text], cwd=self.dir,
                                       capture_output=True, check=False)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            self.assertIn(b'`line 1 "x/y/a.vh" 1', completed.stdout)

    def test_an_unknown_option_never_makes_its_argument_a_root(self):
        # As in a list written for another simulator: the argument of an option hdlix does
        # not know is skipped with it and said so; a source after such an option stays one.
        self.write("sim.f", "-cuname design_cuname\n-frob design_frob\n+incdir+x/y\n"
                            "-knob top_a.sv\n")
        result = self.hdlix("deps", "--format", "list", "-f", "sim.f")
        self.assertEqual(result.rc, 0, result)
        self.assertEqual(result.out.decode().splitlines(), ["top_a.sv", "x/y/a.vh"])
        self.assertEqual(result.err.decode().splitlines(), [
            "hdlix: warning: sim.f:2: unknown option '-frob' skipped with 'design_frob' as its "
            "argument (neither a source's extension nor an existing file)",
            "hdlix: warning: sim.f:4: unknown option '-knob', skipped"])

    def test_joined_option_forms_work_or_are_refused(self):
        self.assertEqual(set(self.recorded("--include-dir=x/y", "top_a.sv")),
                         {"top_a.sv", "x/y/a.vh"})
        self.write("flag.f", "--include-dir=x/y top_a.sv\n")
        self.assertEqual(set(self.recorded("-f", "flag.f")), {"top_a.sv", "x/y/a.vh"})
        # Forms the option parser would otherwise take for a flag or list of the help and drop.
        rows = [(word, "'%s': --all-branches takes no value" % word)
                for word in ("--all-branches=true", "--all-branches=false", "--all-branches=")]
        rows += [(word, "unknown option '%s'" % word) for word in ("-fflag.f", "-F=flag.f")]
        for word, message in rows:
            with self.subTest(word):
                result = self.hdlix("deps", "--format", "list", word, "top_a.sv")
                self.assertEqual((result.rc, result.out), (2, b""), result)
                self.assertEqual(result.err.decode(),
                                 "hdlix: %s (see 'hdlix deps --help')\n" % message)

    def test_lists_nest_to_any_depth(self):
        depth = 15000
        for i in range(depth):
            self.write("deep/l%d.f" % i, "-f deep/l%d.f\n" % (i + 1) if i + 1 < depth
                       else "+incdir+x/y top_a.sv\n", mtime_ns=None)
        self.assertEqual(set(self.recorded("-f", "deep/l0.f")), {"top_a.sv", "x/y/a.vh"})

    def test_a_missing_root_is_named_with_its_list_and_line(self):
        self.write("outer.f", "top_a.sv\n-f sub/inner.f\n")
        self.write("sub/inner.f", "+incdir+x/y\n\n  gone.sv\n")
        for command in (["scan", "-o", "deps.json"], ["update", "deps.json"],
                        ["deps", "--format", "list"]):
            with self.subTest(command[0]):
                result = self.hdlix(*command, "-f", "outer.f")
                self.assertEqual(result.rc, 1, result)
                self.assertEqual(result.err,
                                 b"hdlix: sub/inner.f:3: source file 'gone.sv' not found\n")
                self.assertFalse(os.path.exists(self.path("deps.json")))

    def test_control_bytes_in_a_message_are_shown_escaped_on_one_line(self):
        # A list's bytes reach the terminal only as text: no NUL, no escape sequence, and a
        # quoted line break does not split the one line of the message.
        rows = [
            (b"top\0+incdir+x.sv\n", "nul.f:1: source file 'top\\x00+incdir+x.sv' not found"),
            (b"a\x1b[31mred.sv\n", "esc.f:1: source file 'a\\x1B[31mred.sv' not found"),
            (b'"two\nlines.sv"\n', "break.f:1: source file 'two\\x0Alines.sv' not found"),
            (b"-f gone\x7f.f\n", "del.f:1: cannot read file list 'gone\\x7F.f'"),
        ]
        for text, message in rows:
            name = message.split(":")[0]
            with self.subTest(name):
                self.write(name, text)
                result = self.hdlix("deps", "--format", "list", "-f", name)
                self.assertIn(result.rc, (1, 2), result)
                self.assertEqual(result.err.decode(), "hdlix: " + message + "\n")

    def test_a_directory_given_as_a_source_is_refused(self):
        # Both compilers refuse it; read as an empty file it would pass as a source without
        # includes, and the depfile would name a directory.
        os.makedirs(self.path("lib/sub"))
        os.makedirs(self.path("lib/named.sv"))
        self.write("dirs.f", "top_a.sv\nlib/sub\n")
        rows = [
            (["lib/sub"], "source file 'lib/sub' is a directory"),
            (["x/y/"], "source file 'x/y/' is a directory"),
            # A source's extension does not make a directory a file.
            (["top_a.sv", "lib/named.sv"], "source file 'lib/named.sv' is a directory"),
            (["-f", "dirs.f"], "dirs.f:2: source file 'lib/sub' is a directory"),
        ]
        for inputs, message in rows:
            for command in (["scan", "-o", "deps.json"], ["update", "deps.json"],
                            ["deps", "--format", "list"], ["order"]):
                with self.subTest(inputs=inputs, command=command[0]):
                    result = self.hdlix(*command, "+incdir+x/y", *inputs)
                    self.assertEqual((result.rc, result.out, result.err.decode()),
                                     (1, b"", "hdlix: " + message + "\n"), result)
                    self.assertFalse(os.path.exists(self.path("deps.json")))

    def test_verilators_order_of_library_and_include_directories_is_an_input(self):
        # Verilator searches -y and -I directories for includes in one order: the same header
        # in both, the order decides which it reads, so a new order is no longer up to date.
        self.write("lib/a.vh", "")
        os.utime(self.path("lib"), ns=(BASE_NS, BASE_NS))
        given = ["--compiler", "verilator", "-y", "lib", "-Ix/y", "top_a.sv"]
        result = self.hdlix("update", "deps.json", "-q", *given)
        self.assertEqual(result.rc, 0, result)
        with open(self.path("deps.json"), "rb") as f:
            self.assertIn(b'"lib/a.vh"', f.read())
        swapped = ["--compiler", "verilator", "-Ix/y", "-y", "lib", "top_a.sv"]
        result = self.hdlix("check", "deps.json", *given)
        self.assertEqual(result.rc, 0, result)
        result = self.hdlix("check", "deps.json", "--explain", *swapped)
        self.assertEqual((result.rc, result.out),
                         (1, b"deps.json: not up to date (the include directories changed)\n"),
                         result)

    def test_a_file_too_large_for_memory_is_named(self):
        # Only where the kernel refuses an allocation larger than all memory at once: with
        # overcommit always on, the read would take the machine's memory instead.
        # AddressSanitizer's allocator reserves memory without committing it, which the kernel
        # grants whatever its setting: there too the read would fill the machine.
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("the command runs under AddressSanitizer")
        with open("/proc/sys/vm/overcommit_memory") as f:
            if f.read().strip() == "1":
                self.skipTest("the kernel grants any allocation (vm.overcommit_memory=1)")
        # 100 GB, or more where memory and swap together come near that.
        with open("/proc/meminfo") as f:
            fields = dict(line.split(":", 1) for line in f)
        memory = sum(int(fields[k].split()[0]) * 1024 for k in ("MemTotal", "SwapTotal"))
        size = max(100 << 30, 4 * memory)
        for name in ("huge.sv", "huge.json"):
            with open(self.path(name), "wb") as f:
                f.truncate(size)
        cases = [
            (["deps", "--format", "list", "huge.sv"],
             "hdlix: Failed to read file: huge.sv (%d bytes): not enough memory to hold it\n"
             % size),
            (["check", "huge.json", "top_a.sv"],
             "hdlix: cannot read 'huge.json': its %d bytes do not fit in memory\n" % size),
            (["update", "huge.json", "top_a.sv"],
             "hdlix: cannot read 'huge.json': its %d bytes do not fit in memory\n" % size),
        ]
        for command, message in cases:
            with self.subTest(command[0]):
                result = self.hdlix(*command)
                self.assertEqual((result.rc, result.err.decode()), (1, message), result)
        self.write("huge.f", b"")
        with open(self.path("huge.f"), "wb") as f:
            f.truncate(size)
        result = self.hdlix("deps", "--format", "list", "-f", "huge.f")
        self.assertEqual((result.rc, result.err),
                         (2, b"hdlix: cannot read file list 'huge.f': larger than 1073741824 "
                             b"bytes (see 'hdlix deps --help')\n"), result)


class OutputSafetyTest(ExampleCase):
    """No output replaces a file the call reads, a file list, or a source or list that hdlix
    did not write; its own outputs it replaces."""

    def setUp(self):
        super().setUp()
        self.write("outer.f", "-f files.f\n")
        self.write("spare.sv", "module spare; endmodule\n")
        self.write("notes.f", "// a hand-written list nobody reads here\n+incdir+include\n")

    def test_each_protected_file_is_refused_and_left_untouched(self):
        # (name, arguments, the file that must stay as it was, what the refusal says)
        rows = [
            ("-o took the first root, an empty variable before it",
             ["deps", "--format", "list", "-o", "rtl/top.sv", "+incdir+include", "rtl/alu.sv"],
             "rtl/top.sv",
             "is no document, depfile or list this tool wrote"),
            ("an empty name", ["deps", "--format", "list", "-o", "", "-f", "files.f"], None,
             "an empty name"),
            ("the depfile is the list read",
             ["update", "db.json", "-f", "files.f", "--depfile", "files.f", "--target", "t"],
             "files.f", "it is a file list this call reads"),
            ("the depfile is a nested list",
             ["update", "db.json", "-f", "outer.f", "--depfile", "files.f", "--target", "t"],
             "files.f", "it is a file list this call reads"),
            ("deps writes over its list", ["deps", "--format", "list", "-o", "files.f", "-f",
                                           "files.f"], "files.f",
             "it is a file list this call reads"),
            ("a source the call does not read",
             ["deps", "--format", "tree", "-o", "spare.sv", "-f", "files.f"], "spare.sv",
             "is no document, depfile or list this tool wrote"),
            ("a list the call does not read",
             ["deps", "--format", "make", "--target", "t", "-o", "notes.f", "-f", "files.f"],
             "notes.f", "is no document, depfile or list this tool wrote"),
            ("a header by a depfile",
             ["update", "db.json", "-f", "files.f", "--depfile", "include/defs.vh", "--target",
              "t"], "include/defs.vh", "the build reads it"),
        ]
        for name, args, kept, why in rows:
            with self.subTest(name):
                before = None
                if kept:
                    with open(self.path(kept), "rb") as f:
                        before = f.read()
                result = self.hdlix(*args)
                self.assertEqual(result.rc, 1, result)
                lines = result.err.decode().splitlines()
                self.assertEqual(len(lines), 1, result)
                self.assertTrue(lines[0].startswith("hdlix: refusing to write '"), result)
                self.assertIn(why, lines[0])
                if kept:
                    with open(self.path(kept), "rb") as f:
                        self.assertEqual(f.read(), before)
                self.assertFalse(os.path.exists(self.path("db.json")))

    def test_its_own_outputs_are_replaced_under_any_name(self):
        # Each output written twice, the second time with other roots: the first one's
        # content is recognised as this tool's.
        rows = [
            ("list", ["deps", "--format", "list", "-o", "out.f"]),
            ("null list", ["deps", "--format", "list", "-0", "-o", "out.f"]),
            ("depfile", ["deps", "--format", "make", "--target", "t", "--phony", "-o", "out.vh"]),
            ("document", ["scan", "-o", "out.sv"]),
        ]
        for name, args in rows:
            with self.subTest(name):
                first = self.hdlix(*args, "+incdir+include", "rtl/alu.sv")
                self.assertEqual(first.rc, 0, first)
                second = self.hdlix(*args, "-f", "files.f")
                self.assertEqual(second.rc, 0, second)
                with open(self.path(args[args.index("-o") + 1]), "rb") as f:
                    self.assertIn(b"rtl/fifo.sv", f.read())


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
    run_tests(TOOLS, ("hdlix", "example", "verilator", "iverilog", "ninja", "make"))


if __name__ == "__main__":
    main()
