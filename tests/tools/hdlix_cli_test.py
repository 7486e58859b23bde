#!/usr/bin/env python3
"""Tests of the hdlix command line that run the real executable.

Every test works in a fresh temporary directory and dates its sources explicitly (nothing
waits for the clock). Expected outputs are written out by hand.

    hdlix_cli_test.py --hdlix PATH --examples DIR --project-version X.Y.Z [--ninja PATH]
                      [--make PATH] [--dot PATH] [--preload PATH]
                      [unittest arguments, e.g. a test class name]
"""

import argparse
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from cli_result import Result

TOOLS = {}
PROJECT = {}

# Sources are dated long before any build, at a time a double holds exactly.
BASE = 1_600_000_000
BASE_NS = BASE * 1_000_000_000

EXAMPLE_ROOTS = ["rtl/top.sv", "rtl/alu.sv", "rtl/uart.sv"]
EXAMPLE_ARGS = ["-I", "include", "-I", "lib"] + EXAMPLE_ROOTS

EXAMPLE_TREE = b"""\
rtl/top.sv
|-- include/defs.vh
`-- include/bus.vh
    `-- lib/bus_types.vh
        `-- include/bus.vh (cycle)
rtl/alu.sv
|-- include/defs.vh
`-- lib/alu_ops.vh
rtl/uart.sv
|-- include/defs.vh
`-- lib/fifo.vh
"""

EXAMPLE_LIST = b"""\
rtl/top.sv
include/defs.vh
include/bus.vh
lib/bus_types.vh
rtl/alu.sv
lib/alu_ops.vh
rtl/uart.sv
lib/fifo.vh
"""

EXAMPLE_DOT = b"""\
digraph includes {
  node [shape=box];
  n0 [label="rtl/top.sv", peripheries=2];
  n1 [label="include/defs.vh"];
  n2 [label="include/bus.vh"];
  n3 [label="lib/bus_types.vh"];
  n4 [label="rtl/alu.sv", peripheries=2];
  n5 [label="lib/alu_ops.vh"];
  n6 [label="rtl/uart.sv", peripheries=2];
  n7 [label="lib/fifo.vh"];
  n0 -> n1;
  n0 -> n2;
  n2 -> n3;
  n3 -> n2;
  n4 -> n1;
  n4 -> n5;
  n6 -> n1;
  n6 -> n7;
}
"""

# Each module of the example and the files it reads, as the library resolves them.
EXAMPLE_RECORDS = {
    "rtl/top.sv": ["include/defs.vh", "include/bus.vh"],
    "rtl/alu.sv": ["include/defs.vh", "lib/alu_ops.vh"],
    "rtl/uart.sv": ["include/defs.vh", "lib/fifo.vh"],
    "include/defs.vh": [],
    "include/bus.vh": ["lib/bus_types.vh"],
    "lib/bus_types.vh": ["include/bus.vh"],
    "lib/alu_ops.vh": [],
    "lib/fifo.vh": [],
}


def fs(path):
    return path if isinstance(path, bytes) else os.fsencode(path)


class CliCase(unittest.TestCase):
    """A temporary working directory and a way to run hdlix in it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hdlix-cli-")
        self.addCleanup(self.remove_dir)

    def remove_dir(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir)

    def path(self, relative):
        return os.path.join(fs(self.dir), fs(relative))

    def write(self, relative, content, mtime_ns=BASE_NS):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
        if mtime_ns is not None:
            self.set_mtime(relative, mtime_ns)

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def set_mtime(self, relative, mtime_ns):
        os.utime(self.path(relative), ns=(mtime_ns, mtime_ns))

    def mtime_ns(self, relative):
        return os.stat(self.path(relative)).st_mtime_ns

    def listing(self, relative="."):
        return sorted(os.fsdecode(name) for name in os.listdir(self.path(relative)))

    def copy_example(self):
        source = TOOLS["examples"]
        for root, _, files in os.walk(source):
            for name in files:
                full = os.path.join(root, name)
                relative = os.path.relpath(full, source)
                with open(full, "rb") as f:
                    self.write(relative, f.read())
        self.settle()

    def settle(self):
        """Dates every directory of the tree long ago, as a tree nobody is editing looks: a
        directory changed in the same clock tick as a build is not trusted by the next call."""
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                full = os.path.join(root, d)
                if not os.path.islink(full):
                    os.utime(full, ns=(BASE_NS, BASE_NS))
        os.utime(self.dir, ns=(BASE_NS, BASE_NS))

    def hdlix(self, *args, stdout=subprocess.PIPE, env=None, cwd=None):
        completed = subprocess.run(
            [TOOLS["hdlix"]] + [fs(a) for a in args],
            cwd=cwd or self.dir,
            stdout=stdout,
            stderr=subprocess.PIPE,
            env=env,
            check=False,
        )
        return Result(completed)

    def assert_fails(self, result, rc, message):
        """The one-line failure every subcommand gives: exit status and the whole line."""
        self.assertEqual(result.rc, rc, result)
        self.assertEqual(result.out, b"", result)
        self.assertEqual(result.err, b"hdlix: " + fs(message) + b"\n", result)


class HelpTest(CliCase):
    def test_every_subcommand_has_help_with_exit_statuses(self):
        for command in ([], ["scan"], ["check"], ["update"], ["deps"]):
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    r = self.hdlix(*command, flag)
                    self.assertEqual(r.rc, 0, r)
                    self.assertEqual(r.err, b"")
                    usage = " ".join(["Usage: hdlix"] + command).encode()
                    self.assertIn(usage, r.out)
                    self.assertIn(b"Exit status:\n  0  ", r.out)
                    self.assertIn(b"\n  1  not up to date, or failed", r.out)
                    self.assertIn(b"\n  2  bad usage\n", r.out)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_help_and_version_that_cannot_be_written_fail(self):
        for args in (["--help"], ["deps", "-h"], ["--version"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = self.hdlix(*args, stdout=full)
                self.assertEqual(r.rc, 1, r)
                self.assertEqual(
                    r.err, b"hdlix: cannot write to standard output: No space left on device\n")

    def test_help_names_the_depfile_bytes_that_cannot_be_written(self):
        r = self.hdlix("deps", "--help")
        text = b" ".join(r.out.split())
        self.assertIn(b"control byte", text)
        self.assertIn(b"\" & ' * ; < > ? [ ] ^ ` | % =", text)

    def test_version_is_the_projects(self):
        r = self.hdlix("--version")
        expected = b"hdlix " + PROJECT["version"].encode() + b"\n"
        self.assertEqual((r.rc, r.out, r.err), (0, expected, b""))


class UsageTest(CliCase):
    """Every way to misuse the command line: exit status 2, one line, nothing written."""

    ROWS = [
        ("no subcommand", [], "A subcommand is required (see 'hdlix --help')"),
        ("unknown subcommand", ["frob", "a.sv"],
         "unknown subcommand 'frob'; choose scan, check, update, deps or order (see 'hdlix --help')"),
        ("unknown option", ["scan", "--bogus", "a.sv"],
         "The following argument was not expected: --bogus (see 'hdlix scan --help')"),
        ("scan without roots", ["scan", "-I", "inc"], "ROOT is required (see 'hdlix scan --help')"),
        ("include dir without value", ["scan", "a.sv", "-I"],
         "'-I' needs a directory (see 'hdlix scan --help')"),
        ("check without DB", ["check"], "DB is required (see 'hdlix check --help')"),
        ("check without roots", ["check", "db.json"], "ROOT is required (see 'hdlix check --help')"),
        ("since not a number", ["check", "--since", "soon", "db.json", "a.sv"],
         "--since: 'soon' is not a finite number of seconds (see 'hdlix check --help')"),
        ("since not finite", ["check", "--since", "inf", "db.json", "a.sv"],
         "--since: 'inf' is not a finite number of seconds (see 'hdlix check --help')"),
        ("since not a number at all", ["check", "--since", "nan", "db.json", "a.sv"],
         "--since: 'nan' is not a finite number of seconds (see 'hdlix check --help')"),
        ("since too large for a double", ["check", "--since", "1e999", "db.json", "a.sv"],
         "--since: '1e999' is not a finite number of seconds (see 'hdlix check --help')"),
        ("since negative infinity", ["check", "--since", "-infinity", "db.json", "a.sv"],
         "--since: '-infinity' is not a finite number of seconds (see 'hdlix check --help')"),
        ("since with trailing text", ["check", "--since", "12s", "db.json", "a.sv"],
         "--since: '12s' is not a finite number of seconds (see 'hdlix check --help')"),
        ("since and newer-than", ["check", "--since", "1", "--newer-than", "f", "db.json", "a.sv"],
         "--since excludes --newer-than (see 'hdlix check --help')"),
        ("update without roots", ["update", "db.json"], "ROOT is required (see 'hdlix update --help')"),
        ("depfile without target", ["update", "db.json", "a.sv", "--depfile", "a.d"],
         "--depfile requires --target (see 'hdlix update --help')"),
        ("target without depfile", ["update", "db.json", "a.sv", "--target", "a.o"],
         "--target requires --depfile (see 'hdlix update --help')"),
        ("deps without format", ["deps", "a.sv"], "--format is required (see 'hdlix deps --help')"),
        ("deps unknown format", ["deps", "--format", "xml", "a.sv"],
         "--format: xml not in {make,list,json,tree,dot} (see 'hdlix deps --help')"),
        ("format by number", ["deps", "--format", "2", "a.sv"],
         "--format: 2 not in {make,list,json,tree,dot} (see 'hdlix deps --help')"),
        ("order unknown format", ["order", "--format", "f", "a.sv"],
         "--format: f not in {list,make,json,filelist} (see 'hdlix order --help')"),
        ("order format by number", ["order", "--format", "3", "a.sv"],
         "--format: 3 not in {list,make,json,filelist} (see 'hdlix order --help')"),
        ("make without target", ["deps", "--format", "make", "a.sv"],
         "--format make needs --target NAME (see 'hdlix deps --help')"),
        ("target outside make", ["deps", "--format", "list", "--target", "x", "a.sv"],
         "--target and --phony belong to --format make (see 'hdlix deps --help')"),
        ("phony outside make", ["deps", "--format", "tree", "--phony", "a.sv"],
         "--target and --phony belong to --format make (see 'hdlix deps --help')"),
        ("null outside list", ["deps", "--format", "dot", "-0", "a.sv"],
         "--null belongs to --format list (see 'hdlix deps --help')"),
        ("compiler unknown", ["update", "db.json", "--compiler", "gcc", "a.sv"],
         "'--compiler' needs verilator or icarus (see 'hdlix update --help')"),
        ("compiler without a name", ["scan", "a.sv", "--compiler"],
         "'--compiler' needs verilator or icarus (see 'hdlix scan --help')"),
        ("compiler with an empty name", ["check", "--compiler=", "db.json", "a.sv"],
         "'--compiler' needs verilator or icarus (see 'hdlix check --help')"),
        ("answer format with quiet", ["check", "--format", "json", "-q", "db.json", "a.sv"],
         "--quiet excludes --format (see 'hdlix check --help')"),
        ("unknown answer format", ["update", "--format", "yaml", "db.json", "a.sv"],
         "--format: yaml not in {text,json} (see 'hdlix update --help')"),
    ]

    def test_bad_usage(self):
        self.write("a.sv", "module a; endmodule\n")
        for name, args, message in self.ROWS:
            with self.subTest(name):
                self.assert_fails(self.hdlix(*args), 2, message)
                self.assertEqual(self.listing(), ["a.sv"])


class ScanTest(CliCase):
    def test_prints_the_document_followed_by_a_newline(self):
        self.write("top.sv", "module top; endmodule\n", mtime_ns=BASE_NS + 250_000_000)
        r = self.hdlix("scan", "top.sv")
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.err, b"")
        self.assertEqual(
            r.out,
            b'{"root_files": [{"name": "top.sv", "timestamp": 1600000000.250000, "includes": []}],'
            b' "file_info": {"top.sv": {"name": "top.sv", "timestamp": 1600000000.250000,'
            b' "includes": []}}}\n')

    def test_scans_the_example_design(self):
        self.copy_example()
        r = self.hdlix("scan", *EXAMPLE_ARGS)
        self.assertEqual(r.rc, 0, r)
        # file_info follows the hash map's order, so the records are compared one by one.
        import json
        document = json.loads(r.out)
        self.assertEqual([root["name"] for root in document["root_files"]], EXAMPLE_ROOTS)
        self.assertEqual({k: v["includes"] for k, v in document["file_info"].items()},
                         EXAMPLE_RECORDS)
        self.assertTrue(all(v["timestamp"] == BASE for v in document["file_info"].values()))

    def test_include_directories_are_searched_in_the_order_given(self):
        self.write("top.sv", '`include "defs.vh"\n')
        self.write("a/defs.vh", "")
        self.write("b/defs.vh", "")
        for order, expected in ((["-I", "a", "-I", "b"], b'"a/defs.vh"'),
                                (["-Ib", "--include-dir", "a"], b'"b/defs.vh"')):
            with self.subTest(order=order):
                r = self.hdlix("scan", *order, "top.sv")
                self.assertEqual(r.rc, 0, r)
                self.assertIn(b'"includes": [' + expected + b"]", r.out)

    def test_paths_pass_through_as_bytes(self):
        # Not UTF-8, a quote and a backslash: the document carries the bytes, escaped as JSON.
        self.write("top.sv", b'`include "caf\xe9.vh"\n`include <q"b\\s.vh>\n')
        self.write(b"caf\xe9.vh", "")
        self.write(b'q"b\\s.vh', "")
        r = self.hdlix("scan", "top.sv")
        self.assertEqual(r.rc, 0, r)
        self.assertIn(b'"includes": ["./caf\xe9.vh", "./q\\"b\\\\s.vh"]', r.out)

    def test_writes_the_document_to_a_file(self):
        self.write("top.sv", '`include "missing.vh"\n')
        printed = self.hdlix("scan", "top.sv").out
        r = self.hdlix("scan", "-o", "deps.json", "top.sv")
        self.assertEqual((r.rc, r.out, r.err),
                         (0, b"", b'hdlix: warning: top.sv: include "missing.vh" not found\n'))
        # The library's document, with the build state as its last member.
        written = self.read("deps.json")
        self.assertTrue(written.startswith(printed[:-2] + b', "hdlix_build_state": {"version": 4, '),
                        written)
        self.assertTrue(written.endswith(b'"}}'), written)
        self.assertEqual(self.listing(), ["deps.json", "top.sv"])
        mode = stat.S_IMODE(os.stat(self.path("deps.json")).st_mode)
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(mode, 0o666 & ~umask)

    def test_failed_build_prints_the_library_message_and_writes_nothing(self):
        self.write("top.sv", "")
        self.write("deps.json", '{"root_files": []}', mtime_ns=BASE_NS)
        r = self.hdlix("scan", "-o", "deps.json", "top.sv", "missing.sv")
        self.assert_fails(r, 1, "Failed to open file: missing.sv")
        self.assertEqual(self.read("deps.json"), b'{"root_files": []}')
        self.assertEqual(self.mtime_ns("deps.json"), BASE_NS)
        self.assertEqual(self.listing(), ["deps.json", "top.sv"])
        self.assert_fails(self.hdlix("scan", "missing.sv"), 1, "Failed to open file: missing.sv")

    def test_unwritable_outputs_fail_naming_the_file(self):
        self.write("top.sv", "")
        os.mkdir(self.path("adir"))
        rows = [
            ("missing directory", "nodir/deps.json",
             "cannot write 'nodir/deps.json': No such file or directory"),
            ("a directory", "adir", "cannot write 'adir': Is a directory"),
        ]
        if os.geteuid() != 0:  # root writes into read-only directories anyway
            os.mkdir(self.path("locked"), 0o555)
            rows.append(("read-only directory", "locked/deps.json",
                         "cannot write 'locked/deps.json': Permission denied"))
        for name, output, message in rows:
            with self.subTest(name):
                before = self.listing()
                self.assert_fails(self.hdlix("scan", "-o", output, "top.sv"), 1, message)
                self.assertEqual(self.listing(), before)
                self.assertEqual(self.listing("adir"), [])

    def test_full_standard_output_fails(self):
        self.write("top.sv", "")
        with open("/dev/full", "wb") as full:
            r = self.hdlix("scan", "top.sv", stdout=full)
        self.assertEqual(r.rc, 1)
        self.assertEqual(r.err, b"hdlix: cannot write to standard output: No space left on device\n")


class CheckTest(CliCase):
    def setUp(self):
        super().setUp()
        self.copy_example()
        r = self.hdlix("scan", "-o", "db.json", *EXAMPLE_ARGS)
        self.assertEqual(r.rc, 0, r)
        self.db_ns = self.mtime_ns("db.json")

    def check(self, *extra, roots=EXAMPLE_ROOTS):
        return self.hdlix("check", "db.json", "-I", "include", "-I", "lib", *extra, *roots)

    def assert_answer(self, result, up_to_date):
        expected = b"db.json: up to date\n" if up_to_date else b"db.json: not up to date\n"
        self.assertEqual((result.rc, result.out, result.err),
                         (0 if up_to_date else 1, expected, b""))

    def test_a_fresh_document_is_up_to_date(self):
        self.assert_answer(self.check(), True)
        q = self.check("-q")
        self.assertEqual((q.rc, q.out, q.err), (0, b"", b""))

    def test_any_other_time_of_a_recorded_file_is_a_change(self):
        # The document's own time plays no part: a copy or a skewed clock changes it.
        self.set_mtime("db.json", self.db_ns + 3600 * 1_000_000_000)
        self.assert_answer(self.check(), True)
        self.set_mtime("db.json", BASE_NS - 1_000_000_000)
        self.assert_answer(self.check(), True)
        # At the microseconds the document records.
        for name, header_ns in (("a microsecond earlier", BASE_NS - 1000),
                                ("at the build's start", self.db_ns),
                                ("a second later", self.db_ns + 1_000_000_000)):
            with self.subTest(name):
                self.set_mtime("lib/fifo.vh", header_ns)
                self.assert_answer(self.check(), False)
        q = self.check("--quiet")
        self.assertEqual((q.rc, q.out, q.err), (1, b"", b""))

    def test_since_and_newer_than_give_the_reference_time(self):
        self.write("stamp", "", mtime_ns=BASE_NS - 1_000_000_000)
        self.set_mtime("include/bus.vh", BASE_NS + 500_000_000)
        self.settle()
        self.assertEqual(self.hdlix("scan", "-o", "db.json", *EXAMPLE_ARGS).rc, 0)
        for args, up_to_date in ((["--since", "1600000000.5"], True),
                                 (["--since", "1600000000.499"], False),
                                 (["--since", "1.6e9"], False),
                                 (["--since", "+1600000000.5"], True),
                                 (["--newer-than", "stamp"], False)):
            with self.subTest(args=args):
                self.assert_answer(self.check(*args), up_to_date)
        self.set_mtime("stamp", BASE_NS + 500_000_000)
        self.assert_answer(self.check("--newer-than", "stamp"), True)

    def test_deleted_header_or_other_roots_are_not_up_to_date(self):
        self.assert_answer(self.check(roots=["rtl/alu.sv", "rtl/top.sv", "rtl/uart.sv"]), False)
        self.assert_answer(self.check(roots=["rtl/top.sv", "rtl/alu.sv"]), False)
        os.remove(self.path("lib/bus_types.vh"))
        self.assert_answer(self.check(), False)

    def test_failures_name_the_file(self):
        self.write("bad.json", "[]")
        os.mkdir(self.path("adir"))
        os.mkfifo(self.path("fifo.json"))
        rows = [
            ("missing document", ["check", "nope.json", "rtl/top.sv"],
             "cannot read 'nope.json': No such file or directory"),
            ("document is a directory", ["check", "adir", "rtl/top.sv"],
             "cannot read 'adir': Is a directory"),
            ("not a document", ["check", "bad.json", "rtl/top.sv"],
             "cannot load 'bad.json': Failed to parse JSON"),
            ("a FIFO", ["check", "fifo.json", "rtl/top.sv"],
             "cannot read 'fifo.json': not a regular file"),
            ("missing reference file", ["check", "db.json", "--newer-than", "nope"] + EXAMPLE_ROOTS,
             "cannot read the time of 'nope': No such file or directory"),
        ]
        for name, args, message in rows:
            with self.subTest(name):
                self.assert_fails(self.hdlix(*args), 1, message)


class UpdateTest(CliCase):
    DEPFILE = b"""\
out/top.o: rtl/top.sv \\
  include/defs.vh \\
  include/bus.vh \\
  lib/bus_types.vh

include/defs.vh:

include/bus.vh:

lib/bus_types.vh:
"""

    def setUp(self):
        super().setUp()
        self.copy_example()

    def update(self, *extra):
        return self.hdlix("update", "db.json", "-I", "include", "-I", "lib", "--depfile", "top.d",
                          "--target", "out/top.o", *extra, "rtl/top.sv")

    def assert_prints(self, result, *lines):
        self.assertEqual((result.rc, result.err), (0, b""), result)
        self.assertEqual(result.out, b"".join(fs(line) + b"\n" for line in lines))

    def test_builds_once_then_touches_nothing(self):
        self.assert_prints(self.update(), "db.json: missing, rebuilt", "top.d: written")
        self.assertEqual(self.read("top.d"), self.DEPFILE)
        library_document = self.hdlix("scan", "-I", "include", "-I", "lib", "rtl/top.sv").out
        self.assertTrue(self.read("db.json").startswith(library_document[:-2] + b", "))
        before = {f: os.stat(self.path(f)) for f in ("db.json", "top.d")}
        self.assert_prints(self.update(), "db.json: up to date")
        for f, status in before.items():
            after = os.stat(self.path(f))
            self.assertEqual((after.st_ino, after.st_mtime_ns), (status.st_ino, status.st_mtime_ns))
        self.assert_prints(self.update("-q"))
        self.assertEqual(self.listing(), ["db.json", "include", "lib", "rtl", "top.d"])

    def test_the_depfile_names_every_list_read_at_any_depth_once(self):
        # Inside a -F list, paths are taken from the list's directory; common.f is read twice
        # under one name and named once, and once more under another.
        self.write("lists/top.f", "-F inner/dirs.f\n-f common.f\n-f common.f\n")
        self.write("lists/inner/dirs.f", "+define+A\n-F ../common.f\n")
        self.write("lists/common.f", "+define+B\n")
        expected = b"""\
out/top.o: rtl/top.sv \\
  include/defs.vh \\
  include/bus.vh \\
  lib/bus_types.vh \\
  lists/top.f \\
  lists/inner/dirs.f \\
  lists/inner/../common.f \\
  lists/common.f

include/defs.vh:

include/bus.vh:

lib/bus_types.vh:

lists/top.f:

lists/inner/dirs.f:

lists/inner/../common.f:

lists/common.f:
"""
        inputs = ["-I", "include", "-I", "lib", "-F", "lists/top.f", "rtl/top.sv"]
        r = self.hdlix("update", "db.json", "--depfile", "top.d", "--target", "out/top.o",
                       *inputs)
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(self.read("top.d"), expected)
        r = self.hdlix("deps", "--format", "make", "--phony", "--target", "out/top.o", *inputs)
        self.assertEqual((r.rc, r.out), (0, expected), r)

    def test_the_stamp_moves_only_when_the_set_of_files_read_changes(self):
        args = ("update", "db.json", "--stamp", "top.stamp", "-I", "include", "-I", "lib",
                "rtl/top.sv")
        r = self.hdlix(*args)
        self.assertEqual(r.out, b"db.json: missing, rebuilt\ntop.stamp: touched\n", r)
        self.assertEqual(self.read("top.stamp"), b"")
        self.set_mtime("top.stamp", BASE_NS)
        steps = [
            ("up to date", None, b"db.json: up to date\n", False),
            ("a header edited: the depfile's part",
             lambda: self.set_mtime("lib/bus_types.vh", BASE_NS + 10**9),
             b"db.json: 'lib/bus_types.vh' changed, rebuilt\n", False),
            ("the stamp deleted", lambda: os.remove(self.path("top.stamp")),
             b"db.json: up to date\ntop.stamp: touched\n", True),
            # Last: the directory's new time may lie too close to the rebuild's start for the
            # call after it to trust it.
            ("a header that shadows one read",
             lambda: self.write("include/bus_types.vh", ""),
             b"db.json: directory 'include' changed, rebuilt\ntop.stamp: touched\n", True),
        ]
        for name, change, out, touched in steps:
            with self.subTest(name):
                if os.path.exists(self.path("top.stamp")):
                    self.set_mtime("top.stamp", BASE_NS)
                if change:
                    change()
                r = self.hdlix(*args, "--explain")
                self.assertEqual((r.rc, r.out), (0, out), r)
                self.assertEqual(self.mtime_ns("top.stamp") != BASE_NS, touched)

    def test_a_stamp_that_is_not_an_empty_file_is_refused(self):
        for stamp, message in [
                ("rtl/alu.sv", "refusing to use 'rtl/alu.sv' as a stamp: it is not an empty file"),
                ("db.json", "the stamp must differ from the document and the depfile ('db.json')"),
                ("top.d", "the stamp must differ from the document and the depfile ('top.d')")]:
            with self.subTest(stamp):
                before = self.read("rtl/alu.sv")
                r = self.update("--stamp", stamp)
                self.assert_fails(r, 1, message)
                self.assertEqual(self.read("rtl/alu.sv"), before)

    def test_a_newer_header_rebuilds_and_keeps_an_unchanged_depfile(self):
        self.update()
        depfile_ns = self.mtime_ns("top.d")
        self.set_mtime("lib/bus_types.vh", self.mtime_ns("db.json") + 1_000_000)
        self.assert_prints(self.update(), "db.json: not up to date, rebuilt")
        self.assertEqual(self.mtime_ns("top.d"), depfile_ns)
        self.assert_prints(self.update(), "db.json: up to date")

    def test_a_deleted_depfile_is_written_again(self):
        # Ninja reads a depfile into its own log and deletes it.
        self.update()
        db_ns = self.mtime_ns("db.json")
        os.remove(self.path("top.d"))
        self.assert_prints(self.update(), "db.json: up to date", "top.d: written")
        self.assertEqual(self.read("top.d"), self.DEPFILE)
        self.assertEqual(self.mtime_ns("db.json"), db_ns)

    def test_a_dropped_include_leaves_the_depfile(self):
        self.update()
        self.write("rtl/top.sv", '`include "defs.vh"\n', mtime_ns=self.mtime_ns("db.json") + 1000)
        os.remove(self.path("include/bus.vh"))
        self.assert_prints(self.update(), "db.json: not up to date, rebuilt", "top.d: written")
        self.assertEqual(self.read("top.d"),
                         b"out/top.o: rtl/top.sv \\\n  include/defs.vh\n\ninclude/defs.vh:\n")

    def test_unusable_documents_are_rebuilt(self):
        self.update()
        for name, content, why in (("empty", b"", "not up to date"),
                                   ("the library's document alone", b'{"root_files": []}',
                                    "not up to date"),
                                   ("built from other roots", None, "not up to date")):
            with self.subTest(name):
                if content is None:
                    self.hdlix("scan", "-o", "db.json", "rtl/alu.sv")
                else:
                    self.write("db.json", content)
                self.assert_prints(self.update(), "db.json: " + why + ", rebuilt")
                self.assert_prints(self.update(), "db.json: up to date")
                self.assertEqual(self.read("top.d"), self.DEPFILE)
        # A FIFO in place of the document must not hang the build that asks, nor be replaced.
        os.mkfifo(self.path("fifo.json"))
        r = self.hdlix("update", "fifo.json", "rtl/alu.sv")
        self.assert_fails(r, 1, "cannot read 'fifo.json': not a regular file")
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo.json")).st_mode))

    def test_failures_write_nothing(self):
        self.update()
        db = self.read("db.json")
        self.set_mtime("include/defs.vh", self.mtime_ns("db.json") + 1000)
        os.remove(self.path("top.d"))
        r = self.hdlix("update", "db.json", "--depfile", "top.d", "--target", "out/top.o",
                       "rtl/top.sv", "rtl/gone.sv")
        self.assert_fails(r, 1, "Failed to open file: rtl/gone.sv")
        self.assertEqual(self.read("db.json"), db)
        self.assertFalse(os.path.exists(self.path("top.d")))

        self.write("rtl/odd.sv", '`include "odd&name.vh"\n')
        self.write("rtl/odd&name.vh", "")
        r = self.hdlix("update", "odd.json", "--depfile", "odd.d", "--target", "odd.o",
                       "rtl/odd.sv")
        self.assert_fails(r, 1, "cannot write 'rtl/odd&name.vh' into a depfile: "
                                "Make and Ninja do not read '&' alike")
        self.assertFalse(os.path.exists(self.path("odd.json")))

        os.mkdir(self.path("adir"))
        r = self.hdlix("update", "adir", "rtl/alu.sv")
        self.assert_fails(r, 1, "cannot read 'adir': Is a directory")
        self.assertEqual(self.listing("adir"), [])


class JsonAnswerTest(CliCase):
    """check and update with --format json: one line for programs, with the verdict, the
    reason, the includes found nowhere and the outputs written."""

    INPUTS = ("-I", "inc", "top.sv")
    WARNING = b'hdlix: warning: top.sv: include "gone.vh" not found\n'
    MEMBERS = ("database", "up_to_date", "rebuilt", "reason", "unresolved", "written")

    def setUp(self):
        super().setUp()
        self.write("top.sv", '`include "a.vh"\n`include "gone.vh"\n')
        self.write("inc/a.vh", "")
        self.settle()

    def answer(self, *args, rc=0):
        """The parsed answer of a call that must print exactly one line on stdout."""
        r = self.hdlix(*args)
        self.assertEqual(r.rc, rc, r)
        self.assertTrue(r.out.endswith(b"\n"), r)
        self.assertEqual(r.out.count(b"\n"), 1, r)
        return json.loads(r.out.decode("utf-8", "surrogateescape")), r

    @staticmethod
    def expected(up_to_date, reason=None, unresolved=(), written=(), rebuilt=False,
                 database="db.json"):
        return {"database": database, "up_to_date": up_to_date, "rebuilt": rebuilt,
                "reason": reason,
                "unresolved": [{"file": f, "include": i} for f, i in unresolved],
                "written": [{"output": o, "path": p} for o, p in written]}

    def test_update_answers_why_and_what_it_wrote(self):
        args = ("update", "--format", "json", "db.json", "--depfile", "top.d", "--target",
                "top.o", "--stamp", "top.stamp") + self.INPUTS
        gone = [("top.sv", "gone.vh")]
        steps = [
            ("missing", None,
             self.expected(False, "missing", gone,
                           [("document", "db.json"), ("depfile", "top.d"), ("stamp", "top.stamp")],
                           rebuilt=True)),
            ("up to date", None, self.expected(True, None, gone)),
            ("the depfile deleted", lambda: os.remove(self.path("top.d")),
             self.expected(True, None, gone, [("depfile", "top.d")])),
            ("a header edited", lambda: self.set_mtime("inc/a.vh", BASE_NS + 10**9),
             self.expected(False, "'inc/a.vh' changed", gone, [("document", "db.json")],
                           rebuilt=True)),
            ("the stamp deleted", lambda: os.remove(self.path("top.stamp")),
             self.expected(True, None, gone, [("stamp", "top.stamp")])),
            # Last: the new header's directory may be too new for the next call to trust.
            ("the missing header made", lambda: self.write("inc/gone.vh", ""),
             self.expected(False, "directory 'inc' changed", [],
                           [("document", "db.json"), ("depfile", "top.d"),
                            ("stamp", "top.stamp")], rebuilt=True)),
        ]
        for name, change, expected in steps:
            with self.subTest(name):
                if change:
                    change()
                answer, r = self.answer(*args)
                self.assertEqual(answer, expected)
                # Warnings stay on stderr, as without --format json.
                self.assertEqual(r.err, self.WARNING if expected["unresolved"] else b"")
                for output in answer["written"]:
                    self.assertTrue(os.path.exists(self.path(output["path"])))

    def test_check_answers_what_explain_says(self):
        self.assertEqual(self.hdlix("scan", "-o", "db.json", *self.INPUTS).rc, 0)
        rows = [
            ("up to date", None, self.INPUTS),
            ("other inputs", None, ("top.sv",)),
            ("a header edited", lambda: self.set_mtime("inc/a.vh", BASE_NS + 10**9), self.INPUTS),
        ]
        for name, change, inputs in rows:
            with self.subTest(name):
                if change:
                    change()
                text = self.hdlix("check", "--explain", "db.json", *inputs)
                answer, r = self.answer("check", "--format", "json", "db.json", *inputs,
                                        rc=text.rc)
                self.assertEqual(r.err, b"")
                if text.rc == 0:
                    self.assertEqual(text.out, b"db.json: up to date\n")
                    expected = self.expected(True, None, [("top.sv", "gone.vh")])
                else:
                    prefix, suffix = b"db.json: not up to date (", b")\n"
                    self.assertTrue(text.out.startswith(prefix) and text.out.endswith(suffix))
                    reason = text.out[len(prefix):-len(suffix)].decode()
                    self.assertNotEqual(reason, "")
                    # The names kept as found nowhere belong to a document no longer trusted.
                    expected = self.expected(False, reason)
                self.assertEqual(answer, expected)

    def test_a_failure_prints_no_answer(self):
        rows = [
            ("check a missing document", ["check", "--format", "json", "nope.json", "top.sv"],
             b"hdlix: cannot read 'nope.json': No such file or directory\n"),
            ("check strict", ["check", "--format", "json", "--strict", "db.json", *self.INPUTS],
             b'hdlix: top.sv: include "gone.vh" not found\n'),
            ("update strict", ["update", "--format", "json", "--strict", "new.json",
                               *self.INPUTS],
             b'hdlix: top.sv: include "gone.vh" not found\n'),
        ]
        self.assertEqual(self.hdlix("scan", "-o", "db.json", *self.INPUTS).rc, 0)
        for name, args, err in rows:
            with self.subTest(name):
                r = self.hdlix(*args)
                self.assertEqual((r.rc, r.out, r.err), (1, b"", err))
        self.assertFalse(os.path.exists(self.path("new.json")))

    def test_paths_keep_their_bytes(self):
        # A quote, a backslash and a tab that JSON escapes, and a byte that is not UTF-8.
        root = b'r"\\\t\xff.sv'
        database = b'db"\xfe.json'
        self.write(root, b'`include "a.vh"\n`include "gone\xff.vh"\n')
        self.settle()
        for command in ("update", "check"):
            with self.subTest(command):
                answer, r = self.answer(command, "--format", "json", database, "-I", "inc",
                                        root)
                self.assertEqual(os.fsencode(answer["database"]), database)
                self.assertEqual([(os.fsencode(u["file"]), os.fsencode(u["include"]))
                                  for u in answer["unresolved"]], [(root, b"gone\xff.vh")])
                self.assertEqual([os.fsencode(w["path"]) for w in answer["written"]],
                                 [database] if command == "update" else [])
                # The escapes are JSON's own: the raw control byte never reaches the line.
                self.assertNotIn(b"\t", r.out)
                self.assertIn(b'r\\"\\\\\\t\xff.sv', r.out)

    def test_help_names_every_member(self):
        for command in ("check", "update"):
            with self.subTest(command):
                text = b" ".join(self.hdlix(command, "--help").out.split())
                self.assertIn(b"--format json", text)
                for member in self.MEMBERS:
                    self.assertIn(b'"' + member.encode() + b'"', text)


class SoundCase(CliCase):
    """update and check on trees changed between calls: the answer, then the depfile that the
    rebuild leaves against the one a fresh build gives."""

    ARGS_TAIL = ("--depfile", "out.d", "--target", "out.o", "--explain")

    def update(self, args, cwd=None):
        return self.hdlix("update", "db.json", *self.ARGS_TAIL, *args, cwd=cwd)

    def fresh_depfile(self, args, cwd=None):
        r = self.hdlix("deps", "--format", "make", "--phony", "--target", "out.o", *args, cwd=cwd)
        self.assertEqual(r.rc, 0, r)
        return r.out

    def assert_rebuilt_fresh(self, args, reason, sub="."):
        """The next update rebuilds, naming reason, and leaves the depfile a fresh build gives."""
        cwd = self.path(sub)
        r = self.update(args, cwd=cwd)
        self.assertEqual(r.rc, 0, r)
        first = r.out.split(b"\n")[0]
        self.assertEqual(first, b"db.json: " + fs(reason) + b", rebuilt", r)
        self.assertEqual(self.read(os.path.join(sub, "out.d")), self.fresh_depfile(args, cwd=cwd))

    def temporaries(self, sub="."):
        return [n for n in self.listing(sub) if ".hdlix-tmp." in n]


def replace_by_older_file(case, sub):
    case.write(sub + "/other.vh", '`include "b.vh"\n', mtime_ns=BASE_NS - 100_000_000_000)
    os.rename(case.path(sub + "/other.vh"), case.path(sub + "/inc/a.vh"))


def switch_link(case, sub):
    os.symlink("v2", case.path(sub + "/inc.new"))
    os.rename(case.path(sub + "/inc.new"), case.path(sub + "/inc"))


def future_document_then_edit(case, sub):
    now_ns = time.time_ns()
    case.set_mtime(sub + "/db.json", now_ns + 86400 * 1_000_000_000)
    with open(case.path(sub + "/inc/a.vh"), "wb") as f:
        f.write(b'`include "b.vh"\n')


class StaleAnswerTest(SoundCase):
    # name, tree, args of the first call, change, args of the next call, reason it names
    TOP = '`include "a.vh"\n'
    ROWS = [
        ("1 an include found nowhere is created later",
         {"top.sv": '`include "a.vh"\n`include "gen.vh"\n', "inc/a.vh": ""},
         ["-I", "inc", "top.sv"],
         lambda case, sub: case.write(sub + "/inc/gen.vh", "", mtime_ns=None),
         None, "directory 'inc' changed"),
        ("2 a new header in an earlier directory shadows the recorded one",
         {"top.sv": TOP, "early/keep": "", "late/a.vh": ""},
         ["-I", "early", "-I", "late", "top.sv"],
         lambda case, sub: case.write(sub + "/early/a.vh", '`include "keep"\n', mtime_ns=None),
         None, "directory 'early' changed"),
        ("3 the -I order changes",
         {"top.sv": TOP, "early/a.vh": "", "late/a.vh": '`include "b.vh"\n', "late/b.vh": ""},
         ["-I", "early", "-I", "late", "top.sv"], None,
         ["-I", "late", "-I", "early", "top.sv"], "the include directories changed"),
        ("4 an -I directory is dropped",
         {"top.sv": TOP, "early/a.vh": "", "late/a.vh": '`include "b.vh"\n', "late/b.vh": ""},
         ["-I", "early", "-I", "late", "top.sv"], None,
         ["-I", "late", "top.sv"], "the include directories changed"),
        ("3 a predefined macro changes",
         {"top.sv": '`ifdef FAST\n`include "b.vh"\n`else\n`include "a.vh"\n`endif\n',
          "inc/a.vh": "", "inc/b.vh": ""},
         ["-I", "inc", "top.sv"], None,
         ["-I", "inc", "-DFAST", "top.sv"], "the predefined macros changed"),
        ("5 a header is replaced by mv of an older file",
         {"top.sv": TOP, "inc/a.vh": "", "inc/b.vh": ""},
         ["-I", "inc", "top.sv"], replace_by_older_file, None, "'inc/a.vh' changed"),
        ("6 an include directory link is switched",
         {"top.sv": TOP, "v1/a.vh": "", "v2/a.vh": '`include "b.vh"\n', "v2/b.vh": ""},
         ["-I", "inc", "top.sv"], switch_link, None, "directory 'inc' is another directory now"),
        ("7 the document's time is in the future, then a header is edited",
         {"top.sv": TOP, "inc/a.vh": "", "inc/b.vh": ""},
         ["-I", "inc", "top.sv"], future_document_then_edit, None, "'inc/a.vh' changed"),
        ("8 the compiler followed changes",
         {"top.sv": '`ifdef VERILATOR\n`include "b.vh"\n`else\n`include "a.vh"\n`endif\n',
          "inc/a.vh": "", "inc/b.vh": ""},
         ["-I", "inc", "top.sv"], None,
         ["-I", "inc", "--compiler", "verilator", "top.sv"], "--compiler changed"),
        ("9 one compiler for another",
         {"top.sv": TOP, "a.vh": "", "inc/a.vh": ""},
         ["--compiler", "verilator", "-I", "inc", "top.sv"], None,
         ["--compiler=icarus", "-I", "inc", "top.sv"], "--compiler changed"),
    ]

    def test_each_change_is_seen_and_the_rebuild_is_fresh(self):
        for i, (name, tree, args, change, next_args, reason) in enumerate(self.ROWS):
            with self.subTest(name):
                sub = "case%d" % i
                for path, content in tree.items():
                    self.write(sub + "/" + path, content)
                if name.startswith("6"):
                    os.symlink("v1", self.path(sub + "/inc"))
                self.settle()
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out.split(b"\n")[0], b"db.json: missing, rebuilt", r)
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out, b"db.json: up to date\n", r)
                if change:
                    change(self, sub)
                self.assert_rebuilt_fresh(next_args or args, reason, sub)

    def test_a_document_cut_at_any_byte_is_rebuilt(self):
        # 9: a copy onto a full disk, a partial restore from a cache.
        self.copy_example()
        args = ["-I", "include", "-I", "lib"] + EXAMPLE_ROOTS
        self.assertEqual(self.update(args).rc, 0)
        whole = self.read("db.json")
        fresh = self.fresh_depfile(args)
        trusted = []
        for cut in range(len(whole)):
            with open(self.path("db.json"), "wb") as f:
                f.write(whole[:cut])
            os.remove(self.path("out.d"))
            r = self.update(args)
            if r.rc != 0 or not r.out.startswith(b"db.json: ") or b", rebuilt\n" not in r.out:
                trusted.append((cut, r))
            elif self.read("out.d") != fresh:
                trusted.append((cut, "depfile differs"))
        self.assertEqual(trusted, [])
        self.assertEqual(self.update(args).out, b"db.json: up to date\n")

    def test_a_header_edited_in_the_second_of_the_build_on_a_one_second_file_system(self):
        # 8: ext4 with 128-byte inodes keeps whole seconds.
        if os.geteuid() != 0:
            self.skipTest("mounting a 1-second file system needs root")
        if shutil.which("mkfs.ext4") is None or not os.path.exists("/dev/loop-control"):
            self.skipTest("no mkfs.ext4 or no loop devices")
        image = self.path("ext4.img")
        mount = self.path("mnt")
        os.mkdir(mount)
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-I", "128", image], capture_output=True)
        if made.returncode != 0:
            self.skipTest("mkfs.ext4 failed: %r" % made.stderr)
        mounted = subprocess.run(["mount", "-o", "loop", image, mount], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("mount -o loop failed: %r" % mounted.stderr)
        self.addCleanup(subprocess.run, ["umount", mount], check=False)
        args = ["-I", "inc", "top.sv"]
        for attempt in range(5):
            sub = "mnt/try%d" % attempt
            self.write(sub + "/top.sv", '`include "a.vh"\n', mtime_ns=None)
            self.write(sub + "/inc/b.vh", "", mtime_ns=None)
            self.write(sub + "/inc/a.vh", "", mtime_ns=None)
            r = self.update(args, cwd=self.path(sub))
            self.assertEqual(r.rc, 0, r)
            # Edited in place, most likely within the same second as the build read it.
            with open(self.path(sub + "/inc/a.vh"), "wb") as f:
                f.write(b'`include "b.vh"\n')
            self.assertEqual(os.stat(self.path(sub + "/inc/a.vh")).st_mtime_ns % 1_000_000_000, 0)
            r = self.update(args, cwd=self.path(sub))
            self.assertEqual(r.rc, 0, r)
            self.assertTrue(r.out.startswith(b"db.json: ") and b", rebuilt\n" in r.out, r)
            self.assertEqual(self.read(sub + "/out.d"),
                             self.fresh_depfile(args, cwd=self.path(sub)))

    def test_check_names_the_reason_and_the_document_stays_loadable(self):
        self.copy_example()
        args = ["-I", "include", "-I", "lib"] + EXAMPLE_ROOTS
        self.assertEqual(self.update(args).rc, 0)
        r = self.hdlix("check", "db.json", "--explain", *args)
        self.assertEqual((r.rc, r.out), (0, b"db.json: up to date\n"), r)
        r = self.hdlix("check", "db.json", "--explain", "-I", "lib", "-I", "include",
                       *EXAMPLE_ROOTS)
        self.assertEqual((r.rc, r.out),
                         (1, b"db.json: not up to date (the include directories changed)\n"), r)
        self.write("db.json", self.read("db.json")[:-1])
        r = self.hdlix("check", "db.json", "--explain", *args)
        self.assertEqual((r.rc, r.out), (1, b"db.json: not up to date (cut short or damaged)\n"),
                         r)


class UnresolvedTest(SoundCase):
    def setUp(self):
        super().setUp()
        self.write("top.sv", '`include "a.vh"\n`include "gen.vh"\n`include "gen.vh"\n')
        self.write("inc/a.vh", '`include "gen.vh"\n`include "sub/x.vh"\n')
        self.settle()

    # In the build's order, depth first: a.vh's names before top.sv's second one; the repeated
    # gen.vh of top.sv once.
    WARNINGS = (b'hdlix: warning: inc/a.vh: include "gen.vh" not found\n'
                b'hdlix: warning: inc/a.vh: include "sub/x.vh" not found\n'
                b'hdlix: warning: top.sv: include "gen.vh" not found\n')

    def test_every_command_warns_once_per_file_and_name(self):
        # The second update rebuilds nothing and warns from the kept state.
        for args in (["scan", "-I", "inc", "top.sv"],
                     ["deps", "--format", "list", "-I", "inc", "top.sv"],
                     ["update", "db.json", "-I", "inc", "top.sv"],
                     ["update", "db.json", "-I", "inc", "top.sv"]):
            with self.subTest(args=args):
                r = self.hdlix(*args)
                self.assertEqual((r.rc, r.err), (0, self.WARNINGS), r)
        self.assertEqual(r.out, b"db.json: up to date\n")
        # check is a query: silent, unless --strict makes the kept names a failure.
        r = self.hdlix("check", "db.json", "-I", "inc", "top.sv")
        self.assertEqual((r.rc, r.out, r.err), (0, b"db.json: up to date\n", b""), r)
        r = self.hdlix("check", "db.json", "--strict", "-I", "inc", "top.sv")
        self.assertEqual((r.rc, r.out, r.err), (1, b"", self.WARNINGS.replace(b"warning: ", b"")),
                         r)

    def test_strict_fails_and_writes_nothing(self):
        for args in (["scan", "--strict", "-o", "out.json", "-I", "inc", "top.sv"],
                     ["deps", "--strict", "--format", "list", "-o", "out.json", "-I", "inc",
                      "top.sv"],
                     ["update", "out.json", "--strict", "-I", "inc", "top.sv"]):
            with self.subTest(args=args):
                r = self.hdlix(*args)
                self.assertEqual(r.rc, 1, r)
                self.assertEqual(r.out, b"")
                self.assertIn(b'hdlix: top.sv: include "gen.vh" not found\n', r.err)
                self.assertFalse(os.path.exists(self.path("out.json")))

    def test_json_and_tree_show_them(self):
        r = self.hdlix("deps", "--format", "json", "-I", "inc", "top.sv")
        self.assertTrue(r.out.endswith(
            b', "unresolved": [{"file": "inc/a.vh", "include": "gen.vh"}, '
            b'{"file": "inc/a.vh", "include": "sub/x.vh"}, '
            b'{"file": "top.sv", "include": "gen.vh"}]}\n'), r.out)
        r = self.hdlix("deps", "--format", "tree", "-I", "inc", "top.sv")
        self.assertEqual(r.out, b'top.sv\n'
                                b'|-- inc/a.vh\n'
                                b'|   |-- "gen.vh" (not found)\n'
                                b'|   `-- "sub/x.vh" (not found)\n'
                                b'`-- "gen.vh" (not found)\n')

    def assert_fails_after_warnings(self, result, message):
        self.assertEqual((result.rc, result.out), (1, b""), result)
        self.assertEqual(result.err, self.WARNINGS + b"hdlix: " + fs(message) + b"\n", result)

    def test_the_streamed_tree_keeps_the_output_rules(self):
        # The tree is written piece by piece, through the writer every other output uses.
        tree = (b'top.sv\n|-- inc/a.vh\n|   |-- "gen.vh" (not found)\n'
                b'|   `-- "sub/x.vh" (not found)\n`-- "gen.vh" (not found)\n')
        args = ["deps", "--format", "tree", "-I", "inc", "top.sv"]
        os.mkdir(self.path("shared"))
        os.symlink("shared/tree.txt", self.path("tree.txt"))
        for output in ("tree.txt", "tree.txt", "-"):
            with self.subTest(output=output):
                r = self.hdlix(*args[:3], "-o", output, *args[3:])
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(r.out, tree if output == "-" else b"")
        self.assertTrue(os.path.islink(self.path("tree.txt")))
        self.assertEqual(self.read("shared/tree.txt"), tree)
        self.assertEqual((self.temporaries(), self.temporaries("shared")), ([], []))

        os.mkfifo(self.path("pipe"))
        self.assert_fails_after_warnings(self.hdlix(*args[:3], "-o", "pipe", *args[3:]),
                                         "cannot write 'pipe': nothing reads it")
        # The read end is open before the command starts, as in OutputTest.
        reader = os.open(self.path("pipe"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.assertEqual(self.hdlix(*args[:3], "-o", "pipe", *args[3:]).rc, 0)
            self.assertEqual(os.read(reader, 1 << 16), tree)
        finally:
            os.close(reader)

        source = self.read("inc/a.vh")
        for output, message in (("inc/a.vh", "refusing to write 'inc/a.vh': the build reads it"),
                                ("inc", "cannot write 'inc': Is a directory")):
            with self.subTest(output=output):
                self.assert_fails_after_warnings(self.hdlix(*args[:3], "-o", output, *args[3:]),
                                                 message)
        self.assertEqual(self.read("inc/a.vh"), source)
        self.assertEqual(self.temporaries("inc"), [])


class OutputTest(SoundCase):
    def setUp(self):
        super().setUp()
        self.copy_example()
        self.args = ["-I", "include", "-I", "lib", "rtl/top.sv"]

    def test_an_empty_db_variable_leaves_the_source_alone(self):
        # 10: 'hdlix update $(DB) rtl/alu.sv rtl/top.sv' with DB empty.
        source = self.read("rtl/alu.sv")
        r = self.hdlix("update", "rtl/alu.sv", "rtl/top.sv")
        self.assert_fails(r, 1, "refusing to replace 'rtl/alu.sv': it is not a dependency document")
        self.assertEqual(self.read("rtl/alu.sv"), source)
        self.write("notes.json", '{"other": 1}')
        r = self.hdlix("update", "notes.json", "rtl/top.sv")
        self.assert_fails(r, 1, "refusing to replace 'notes.json': it is not a dependency document")
        r = self.hdlix("scan", "-o", "rtl/alu.sv", "rtl/top.sv")
        self.assert_fails(r, 1, "refusing to replace 'rtl/alu.sv': it is not a dependency document")
        self.assertEqual(self.read("rtl/alu.sv"), source)
        self.assertEqual(self.update(self.args).rc, 0)
        self.assertEqual(self.read("out.d"), self.fresh_depfile(self.args))

    def test_files_the_build_reads_are_refused_as_outputs(self):
        header = self.read("include/defs.vh")
        for args, output in (
                (["deps", "--format", "list", "-o", "include/defs.vh"] + self.args, "include/defs.vh"),
                (["deps", "--format", "list", "-o", "./rtl/top.sv"] + self.args, "./rtl/top.sv"),
                (["update", "db.json", "--depfile", "include/defs.vh", "--target", "x"] + self.args,
                 "include/defs.vh")):
            with self.subTest(args=args):
                self.assert_fails(self.hdlix(*args), 1,
                                  "refusing to write '%s': the build reads it" % output)
        self.assertEqual(self.read("include/defs.vh"), header)
        r = self.hdlix("update", "db.json", "--depfile", "./db.json", "--target", "x", *self.args)
        self.assert_fails(r, 1, "the depfile and the document must be different files ('db.json')")

    def test_links_devices_fifos_and_standard_output(self):
        # 11
        os.mkdir(self.path("shared"))
        os.symlink("shared/real.json", self.path("db.json"))
        self.assertEqual(self.update(self.args).rc, 0)
        self.assertTrue(os.path.islink(self.path("db.json")))
        self.assertTrue(self.read("shared/real.json").startswith(b'{"root_files": ['))
        self.assertEqual(self.update(self.args).out, b"db.json: up to date\n")

        library_document = self.hdlix("scan", *self.args).out
        for output in ("-", "/dev/stdout"):
            with self.subTest(output):
                r = self.hdlix("scan", "-o", output, *self.args)
                self.assertEqual((r.rc, r.err), (0, b""), r)
                self.assertTrue(r.out.startswith(library_document[:-2]), r.out)
        r = self.hdlix("deps", "--format", "list", "-o", "-", *self.args)
        self.assertEqual(r.out, b"rtl/top.sv\ninclude/defs.vh\ninclude/bus.vh\nlib/bus_types.vh\n")

        os.mkfifo(self.path("pipe"))
        r = self.hdlix("deps", "--format", "list", "-o", "pipe", *self.args)
        self.assert_fails(r, 1, "cannot write 'pipe': nothing reads it")
        # The read end is open before the command starts (a reader process started just before
        # it may not have opened the pipe yet); the list is far below a pipe's capacity.
        reader = os.open(self.path("pipe"), os.O_RDONLY | os.O_NONBLOCK)
        try:
            r = self.hdlix("deps", "--format", "list", "-o", "pipe", *self.args)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(os.read(reader, 1 << 16),
                             b"rtl/top.sv\ninclude/defs.vh\ninclude/bus.vh\nlib/bus_types.vh\n")
        finally:
            os.close(reader)
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("pipe")).st_mode))

        if os.geteuid() == 0:
            os.mknod(self.path("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            r = self.hdlix("scan", "-o", "null", *self.args)
            self.assertEqual((r.rc, r.err), (0, b""), r)
            self.assertTrue(stat.S_ISCHR(os.stat(self.path("null")).st_mode))

    def test_long_output_names_fit_the_name_limit(self):
        # 12: the temporary name must not grow past the file system's limit.
        for length in (245, 255):
            name = "d" * (length - 5) + ".json"
            with self.subTest(length=length):
                r = self.hdlix("update", name, *self.args)
                self.assertEqual(r.rc, 0, r)
                self.assertTrue(self.read(name).startswith(b'{"root_files": ['))

    def test_a_kill_at_each_write_step_leaves_nothing_the_next_run_keeps(self):
        # 12: SIGKILL injected at each system call that writes the document, then the depfile.
        if TOOLS.get("strace") is None:
            self.skipTest("strace not found")
        points = [("flock", 1), ("fchmod", 1), ("write", 1), ("utimensat", 1), ("fsync", 1),
                  ("rename", 1), ("write", 2), ("flock", 2), ("fchmod", 2), ("write", 3),
                  ("fsync", 2), ("rename", 2)]
        fresh = self.fresh_depfile(self.args)
        for call, when in points:
            with self.subTest(call=call, when=when):
                # Stale document and no depfile, so that both are written.
                self.set_mtime("include/defs.vh", time.time_ns() - 10_000_000_000)
                if os.path.exists(self.path("out.d")):
                    os.remove(self.path("out.d"))
                self.settle()
                before = self.read("db.json") if os.path.exists(self.path("db.json")) else None
                killed = subprocess.run(
                    [TOOLS["strace"], "-f", "-o", "/dev/null", "-e",
                     "inject=%s:signal=KILL:when=%d" % (call, when), TOOLS["hdlix"], "update",
                     "db.json", *self.ARGS_TAIL, *self.args],
                    cwd=self.dir, capture_output=True)
                self.assertNotEqual(killed.returncode, 0, killed)
                # The document is the old one or a whole new one, never a part.
                if os.path.exists(self.path("db.json")):
                    text = self.read("db.json")
                    self.assertTrue(text == before or text.endswith(b'"}}'), text[-40:])
                r = self.update(self.args)
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(self.temporaries(), [])
                self.assertEqual(self.read("out.d"), fresh)


class StampKillTest(CliCase):
    def test_a_kill_at_any_write_of_a_rebuild_that_changes_the_set_leaves_the_stamp_moved(self):
        # Once the document records the new set, no later call moves the stamp: it must have
        # moved before, or the next call must move it.
        if TOOLS.get("strace") is None:
            self.skipTest("strace not found")
        self.copy_example()
        args = ["update", "db.json", "--depfile", "out.d", "--target", "out.o", "--stamp",
                "out.stamp", "-I", "include", "-I", "lib", "rtl/top.sv"]
        self.assertEqual(self.hdlix(*args).rc, 0)
        for when in (1, 2, 3):
            with self.subTest(rename=when):
                self.set_mtime("out.stamp", BASE_NS)
                # A header in the directory searched first shadows lib/bus_types.vh, or stops.
                shadow = self.path("include/bus_types.vh")
                if os.path.exists(shadow):
                    os.remove(shadow)
                else:
                    self.write("include/bus_types.vh", "")
                killed = subprocess.run(
                    [TOOLS["strace"], "-f", "-o", "/dev/null", "-e",
                     "inject=rename:signal=KILL:when=%d" % when, TOOLS["hdlix"], *args],
                    cwd=self.dir, capture_output=True)
                self.assertNotEqual(killed.returncode, 0, killed)
                r = self.hdlix(*args)
                self.assertEqual(r.rc, 0, r)
                self.assertNotEqual(self.mtime_ns("out.stamp"), BASE_NS, r)


def as_other_user():
    """The command prefix that runs a call as a user who cannot read a directory the test
    closes: root reads every directory, so as root the call runs as nobody."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return None
    return [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def make_link(case, sub, link, target):
    os.symlink(target, case.path(sub + "/" + link))


class LinkAndPermissionTest(SoundCase):
    """Changes that leave every searched directory's modification time as it was: a target
    appearing behind a symbolic link the search met, and a directory's permissions."""

    TOP = '`include "a.vh"\n'
    TWO = ["-I", "inc1", "-I", "inc2", "top.sv"]
    BOTH = {"top.sv": TOP, "inc1/a.vh": "inc1_was_read\n", "inc2/a.vh": "inc2_was_read\n"}

    def make_target(case, sub):
        # Dated long ago, like the rest of the tree, and so is the directory that holds it
        # (the rebuild watches it, as it does every directory a link leads through): only
        # the link's target appearing shows.
        case.write(sub + "/gen/a.vh", "gen_was_read\n")
        case.set_mtime(sub + "/gen", BASE_NS)

    def make_far_target(case, sub):
        case.write(sub + "/far/gen/a.vh", "gen_was_read\n")
        case.set_mtime(sub + "/far/gen", BASE_NS)

    def make_suffixed_target(case, sub):
        case.write(sub + "/gen/a.v", "gen_was_read\n")
        case.set_mtime(sub + "/gen", BASE_NS)

    def open_up(case, sub):
        os.chmod(case.path(sub + "/inc1"), 0o755)

    def close_down(case, sub):
        case.close(sub + "/inc1")

    # Each row: the tree, its links, the directories closed at the build, whether the calls
    # must run as another user (as root, a closed directory is open to the calls otherwise),
    # the change, the reason the next update names, the header the rebuild then records and
    # the word of that header that Verilator reads.
    ROWS = [
        dict(name="a dangling link in the first of two include directories gets its target",
             tree={"top.sv": TOP, "inc2/a.vh": "inc2_was_read\n", "gen/keep": "",
                   "inc1/keep": ""},
             links={"inc1/a.vh": "../gen/a.vh"}, args=TWO, change=make_target,
             reason="link 'inc1/a.vh' leads to a file now", header="inc1/a.vh",
             reads="gen_was_read"),
        dict(name="a dangling link in the only include directory gets its target",
             tree={"top.sv": TOP, "gen/keep": "", "inc1/keep": ""},
             links={"inc1/a.vh": "../gen/a.vh"}, args=["-I", "inc1", "top.sv"],
             change=make_target, reason="link 'inc1/a.vh' leads to a file now",
             header="inc1/a.vh", reads="gen_was_read"),
        dict(name="a dangling link beside the including file gets its target",
             tree={"top.sv": TOP, "gen/keep": ""}, links={"a.vh": "gen/a.vh"},
             args=["top.sv"], change=make_target, reason="link './a.vh' leads to a file now",
             header="./a.vh", reads="gen_was_read"),
        # Made in a directory that nothing watches: the sources' own directory is.
        dict(name="a link whose target's directory is made later",
             tree={"top.sv": TOP, "inc2/a.vh": "inc2_was_read\n", "inc1/keep": "",
                   "far/keep": ""},
             links={"inc1/a.vh": "../far/gen/a.vh"}, args=TWO, change=make_far_target,
             reason="link 'inc1/a.vh' leads to a file now", header="inc1/a.vh",
             reads="gen_was_read"),
        # A compiler's search, which tries suffixes and lists the directories as the
        # library's does, watches the links it meets likewise.
        dict(name="Verilator's search: a dangling link in the first directory gets its target",
             tree={"top.sv": TOP, "inc2/a.vh": "inc2_was_read\n", "gen/keep": "",
                   "inc1/keep": ""},
             links={"inc1/a.vh": "../gen/a.vh"}, args=["--compiler", "verilator"] + TWO,
             change=make_target, reason="link 'inc1/a.vh' leads to a file now",
             header="inc1/a.vh", reads="gen_was_read"),
        dict(name="Verilator's search: a dangling link named with a suffix gets its target",
             tree={"top.sv": '`include "a"\n', "inc2/a.sv": "inc2_was_read\n", "gen/keep": "",
                   "inc1/keep": ""},
             links={"inc1/a.v": "../gen/a.v"}, args=["--compiler", "verilator"] + TWO,
             change=make_suffixed_target, reason="link 'inc1/a.v' leads to a file now",
             header="inc1/a.v", reads="gen_was_read"),
        dict(name="a directory the build could not search becomes searchable",
             tree=BOTH, closed=["inc1"], other_user=True, args=TWO, change=open_up,
             reason="directory 'inc1' changed its permissions, owner or attributes",
             header="inc1/a.vh", reads="inc1_was_read"),
        # The reverse: the header found in it can no longer be seen.
        dict(name="a directory the build searched is closed",
             tree=BOTH, other_user=True, args=TWO, change=close_down,
             reason="'inc1/a.vh' is gone",
             header="inc2/a.vh", reads="inc2_was_read"),
    ]

    def setUp(self):
        super().setUp()
        self.prefix = []

    def hdlix(self, *args, stdout=subprocess.PIPE, env=None, cwd=None):
        completed = subprocess.run(
            self.prefix + [TOOLS["hdlix"]] + [fs(a) for a in args],
            cwd=cwd or self.dir, stdout=stdout, stderr=subprocess.PIPE, env=env, check=False)
        return Result(completed)

    def close(self, relative):
        """Makes a directory one that the calls of this test cannot search: owned by root and
        closed to others when they run as nobody, else closed to its owner."""
        if self.prefix:
            os.lchown(self.path(relative), 0, 0)
            os.chmod(self.path(relative), 0o700)
        else:
            os.chmod(self.path(relative), 0o600)

    def open_to_calls(self, sub):
        """As nobody, the calls must reach the tree and write their outputs into it."""
        if not self.prefix:
            return
        os.chmod(self.dir, 0o755)
        for root, dirs, files in os.walk(self.path(sub)):
            for name in dirs + files + [b""]:
                os.lchown(os.path.join(root, name), 65534, 65534)

    def verilator_reads(self, args, sub):
        if "verilator" not in TOOLS:
            return None
        # Verilator takes -I with its directory joined; hdlix's --compiler is not its option.
        if args[:1] == ["--compiler"]:
            args = args[2:]
        joined = [a + b for a, b in zip(args, args[1:]) if a == "-I"]
        roots = [a for i, a in enumerate(args) if a != "-I" and (i == 0 or args[i - 1] != "-I")]
        completed = subprocess.run([TOOLS["verilator"], "-E"] + joined + roots, cwd=self.path(sub),
                                   capture_output=True, check=False)
        self.assertEqual(completed.returncode, 0, completed)
        return sorted(set(w for w in completed.stdout.split() if w.endswith(b"_was_read")))

    def test_each_change_is_seen_and_the_rebuild_reads_what_verilator_reads(self):
        other = as_other_user()
        for i, row in enumerate(self.ROWS):
            with self.subTest(row["name"]):
                if row.get("other_user") and other is None:
                    self.skipTest("running as root without setpriv to run a call as nobody")
                self.prefix = other if row.get("other_user") else []
                sub = "case%d" % i
                args = row["args"]
                for path, content in row["tree"].items():
                    self.write(sub + "/" + path, content)
                for link, target in row.get("links", {}).items():
                    make_link(self, sub, link, target)
                self.open_to_calls(sub)
                for directory in row.get("closed", []):
                    self.close(sub + "/" + directory)
                self.settle()
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out.split(b"\n")[0], b"db.json: missing, rebuilt", r)
                self.assertNotIn(fs(row["header"]), self.read(sub + "/out.d"))
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out, b"db.json: up to date\n", r)
                row["change"](self, sub)
                self.assert_rebuilt_fresh(args, row["reason"], sub)
                self.assertIn(b"\n" + fs(row["header"]) + b":\n", self.read(sub + "/out.d"))
                # Verilator runs as this process does, which sees what the calls saw unless
                # they ran as another user.
                if not self.prefix:
                    read = self.verilator_reads(args, sub)
                    if read is not None:
                        self.assertEqual(read, [fs(row["reads"])])
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out, b"db.json: up to date\n", r)
                r = self.hdlix("check", "db.json", *args, cwd=self.path(sub))
                self.assertEqual((r.rc, r.out), (0, b"db.json: up to date\n"), r)


def rename_over(case, sub, path, content):
    """Puts another file in path's place by rename, with path's modification time and size:
    a checkout or an unpacked tree that dates every file alike does so."""
    old = os.stat(case.path(sub + "/" + path))
    case.write(sub + "/" + path + ".new", content, mtime_ns=old.st_mtime_ns)
    os.rename(case.path(sub + "/" + path + ".new"), case.path(sub + "/" + path))


def switch_link_to(case, sub, link, target):
    os.symlink(target, case.path(sub + "/" + link + ".new"))
    os.rename(case.path(sub + "/" + link + ".new"), case.path(sub + "/" + link))


class ReplacedFileTest(SoundCase):
    """A recorded file that becomes another file while its time and size stay the recorded
    ones: replaced by rename, or reached through a link switched to another tree. Only the
    directory that holds it moves, and only by the new entry: a root's directory that no
    include search asks, and a directory kept by its names because the document is written
    there."""

    TOP = '`include "a.vh"\n'
    OTHER = '`include "b.vh"\n'  # the same size as TOP
    HEADERS = {"inc/a.vh": "", "inc/b.vh": ""}
    V = ["--compiler", "verilator", "-I", "inc", "rtl/top.sv"]
    I = ["--compiler", "icarus", "-I", "inc", "rtl/top.sv"]
    PLAIN = ["-I", "inc", "rtl/top.sv"]

    ROWS = [
        dict(name="replaced by rename under Verilator's search",
             tree=dict(HEADERS, **{"rtl/top.sv": TOP}), args=V,
             change=lambda case, sub: rename_over(case, sub, "rtl/top.sv", ReplacedFileTest.OTHER),
             reason="directory 'rtl' changed"),
        dict(name="replaced by rename under Icarus's search",
             tree=dict(HEADERS, **{"rtl/top.sv": TOP}), args=I,
             change=lambda case, sub: rename_over(case, sub, "rtl/top.sv", ReplacedFileTest.OTHER),
             reason="directory 'rtl' changed"),
        dict(name="replaced by rename, every name found in an include directory",
             tree=dict(HEADERS, **{"rtl/top.sv": TOP}), args=PLAIN,
             change=lambda case, sub: rename_over(case, sub, "rtl/top.sv", ReplacedFileTest.OTHER),
             reason="directory 'rtl' changed"),
        dict(name="a link to the root switched to another file of the same time",
             tree=dict(HEADERS, **{"rtl/v1.sv": TOP, "rtl/v2.sv": OTHER}),
             links={"rtl/top.sv": "v1.sv"}, args=V,
             change=lambda case, sub: switch_link_to(case, sub, "rtl/top.sv", "v2.sv"),
             reason="directory 'rtl' changed"),
        dict(name="a root beside the document replaced by rename",
             tree=dict(HEADERS, **{"top.sv": TOP}), args=["-I", "inc", "top.sv"],
             change=lambda case, sub: rename_over(case, sub, "top.sv", ReplacedFileTest.OTHER),
             reason="directory '.' changed"),
        dict(name="a header beside the document replaced by rename",
             tree={"top.sv": TOP, "a.vh": "", "inc/b.vh": ""}, args=["-I", "inc", "top.sv"],
             change=lambda case, sub: rename_over(case, sub, "a.vh", ReplacedFileTest.OTHER),
             reason="directory '.' changed"),
        dict(name="a header beside the document replaced by rename under Icarus's search",
             tree={"top.sv": TOP, "a.vh": "", "inc/b.vh": ""}, args=["--compiler", "icarus", "-I", "inc", "top.sv"],
             change=lambda case, sub: rename_over(case, sub, "a.vh", ReplacedFileTest.OTHER),
             reason="directory '.' changed"),
        dict(name="a header's link target replaced by rename in a directory no search asks",
             tree={"top.sv": TOP, "inc/b.vh": "", "gen/a.vh": ""},
             links={"inc/a.vh": "../gen/a.vh"}, args=["-I", "inc", "top.sv"],
             change=lambda case, sub: rename_over(case, sub, "gen/a.vh", ReplacedFileTest.OTHER),
             reason="directory 'inc/../gen' changed"),
        dict(name="a link halfway along a header's chain of links switched",
             tree={"top.sv": TOP, "inc/b.vh": "", "mid/keep": "", "gen/v1.vh": "",
                   "gen/v2.vh": OTHER},
             links={"inc/a.vh": "../mid/a.vh", "mid/a.vh": "../gen/v1.vh"},
             args=["-I", "inc", "top.sv"],
             change=lambda case, sub: switch_link_to(case, sub, "mid/a.vh", "../gen/v2.vh"),
             reason="directory 'inc/../mid' changed"),
        dict(name="the root's directory is a link switched to another tree",
             tree=dict(HEADERS, **{"v1/top.sv": TOP, "v2/top.sv": OTHER}),
             links={"rtl": "v1"}, args=V,
             change=lambda case, sub: switch_link_to(case, sub, "rtl", "v2"),
             reason="directory 'rtl' is another directory now"),
    ]

    def test_each_replacement_is_seen_and_the_rebuild_is_fresh(self):
        for i, row in enumerate(self.ROWS):
            with self.subTest(row["name"]):
                sub = "case%d" % i
                args = row["args"]
                for path, content in row["tree"].items():
                    self.write(sub + "/" + path, content)
                for link, target in row.get("links", {}).items():
                    make_link(self, sub, link, target)
                self.settle()
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out.split(b"\n")[0], b"db.json: missing, rebuilt", r)
                self.assertNotIn(b"b.vh", self.read(sub + "/out.d"))
                r = self.update(args, cwd=self.path(sub))
                self.assertEqual(r.out, b"db.json: up to date\n", r)
                row["change"](self, sub)
                self.assert_rebuilt_fresh(args, row["reason"], sub)
                self.assertIn(b"inc/b.vh:", self.read(sub + "/out.d"))


class ChangedBehindItsTimeStampTest(SoundCase):
    """A file the step reads, changed while its time stays the recorded one, with the same
    includes: the build tool compares times alone, so only the stamp can make it run the step."""

    TOP = '`include "a.vh"\n'
    SAME_INCLUDES = '`include "a.vh"\n// x\n'

    def replaced(case, sub):
        # Its directory moves: the call builds everything again.
        rename_over(case, sub, "rtl/top.sv", ChangedBehindItsTimeStampTest.SAME_INCLUDES)

    def replaced_and_new_header(case, sub):
        ChangedBehindItsTimeStampTest.replaced(case, sub)
        case.write(sub + "/inc/new.vh", "")

    def rewritten_beside_an_edit(case, sub):
        # Rewritten in place, its time put back, and the header edited: no search can have
        # changed, so the call reads only these two again instead of building everything.
        case.write(sub + "/rtl/top.sv", ChangedBehindItsTimeStampTest.SAME_INCLUDES)
        case.write(sub + "/inc/a.vh", "// edited\n", mtime_ns=BASE_NS + 1_000_000_000)

    ROWS = [
        ("replaced by rename", replaced),
        ("replaced by rename, and a header created", replaced_and_new_header),
        ("rewritten with its time put back, and a header edited", rewritten_beside_an_edit),
    ]

    def test_the_stamp_moves(self):
        args = ["-I", "inc", "rtl/top.sv"]
        for i, (name, also) in enumerate(self.ROWS):
            with self.subTest(name):
                sub = "case%d" % i
                self.write(sub + "/rtl/top.sv", self.TOP)
                self.write(sub + "/inc/a.vh", "")
                self.settle()
                stamped = args + ["--stamp", "out.stamp"]
                r = self.update(stamped, cwd=self.path(sub))
                self.assertIn(b"out.stamp: touched\n", r.out, r)
                self.set_mtime(sub + "/out.stamp", BASE_NS)
                self.assertEqual(self.update(stamped, cwd=self.path(sub)).out,
                                 b"db.json: up to date\n")
                also(self, sub)
                r = self.update(stamped, cwd=self.path(sub))
                self.assertEqual(r.rc, 0, r)
                self.assertIn(b", rebuilt\n", r.out, r)
                self.assertIn(b"out.stamp: touched\n", r.out, r)
                self.assertNotEqual(self.mtime_ns(sub + "/out.stamp"), BASE_NS)
                self.assertEqual(self.read(sub + "/out.d"), self.fresh_depfile(args, cwd=self.path(sub)))


class EditDuringBuildTest(CliCase):
    """A header saved while a build runs counts as changed at the next call."""

    def setUp(self):
        super().setUp()
        self.copy_example()
        # The edit comes when the build opens lib/fifo.vh, after it has read defs.vh.
        self.env = dict(os.environ, LD_PRELOAD=TOOLS["preload"], HDLIX_TEST_ON_OPEN="/fifo.vh",
                        HDLIX_TEST_TOUCH=self.path("include/defs.vh"))
        # Under AddressSanitizer the preloaded library would come before its runtime.
        self.env["ASAN_OPTIONS"] = self.env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"

    def test_update(self):
        r = self.hdlix("update", "db.json", "-I", "include", "-I", "lib", "rtl/uart.sv",
                       env=self.env)
        self.assertEqual((r.out, r.err), (b"db.json: missing, rebuilt\n", b""), r)
        self.assertGreater(self.mtime_ns("include/defs.vh"), BASE_NS)
        r = self.hdlix("update", "db.json", "-I", "include", "-I", "lib", "rtl/uart.sv")
        self.assertEqual(r.out, b"db.json: not up to date, rebuilt\n", r)
        r = self.hdlix("update", "db.json", "-I", "include", "-I", "lib", "rtl/uart.sv")
        self.assertEqual(r.out, b"db.json: up to date\n", r)

    def test_scan_to_a_file(self):
        r = self.hdlix("scan", "-o", "db.json", "rtl/uart.sv", "-I", "lib", "-I", "include",
                       env=self.env)
        self.assertEqual((r.rc, r.err), (0, b""), r)
        self.assertGreater(self.mtime_ns("include/defs.vh"), BASE_NS)
        r = self.hdlix("check", "db.json", "rtl/uart.sv", "-I", "lib", "-I", "include")
        self.assertEqual((r.rc, r.out), (1, b"db.json: not up to date\n"), r)


class DepsTest(CliCase):
    def deps(self, *args):
        return self.hdlix("deps", *args)

    def assert_output(self, result, expected):
        self.assertEqual((result.rc, result.err), (0, b""), result)
        self.assertEqual(result.out, expected)

    def test_formats_of_the_example(self):
        self.copy_example()
        self.assert_output(self.deps("--format", "tree", *EXAMPLE_ARGS), EXAMPLE_TREE)
        self.assert_output(self.deps("--format", "list", *EXAMPLE_ARGS), EXAMPLE_LIST)
        self.assert_output(self.deps("--format", "list", "-0", *EXAMPLE_ARGS),
                           EXAMPLE_LIST.replace(b"\n", b"\0"))
        self.assert_output(self.deps("--format", "dot", *EXAMPLE_ARGS), EXAMPLE_DOT)
        self.assert_output(self.deps("--format", "json", *EXAMPLE_ARGS),
                           self.hdlix("scan", *EXAMPLE_ARGS).out[:-2] + b', "unresolved": []}\n')
        self.assert_output(
            self.deps("--format", "make", "--target", "design.bit", *EXAMPLE_ARGS),
            b"design.bit: rtl/top.sv \\\n  include/defs.vh \\\n  include/bus.vh \\\n"
            b"  lib/bus_types.vh \\\n  rtl/alu.sv \\\n  lib/alu_ops.vh \\\n  rtl/uart.sv \\\n"
            b"  lib/fifo.vh\n")
        r = self.deps("--format", "list", "-o", "files.txt", *EXAMPLE_ARGS)
        self.assertEqual((r.rc, r.out, r.err), (0, b"", b""))
        self.assertEqual(self.read("files.txt"), EXAMPLE_LIST)

    def test_tree_expands_each_file_once_and_marks_cycles(self):
        self.write("top.sv", '`include "a.vh"\n`include "b.vh"\n`include "top.sv"\n')
        self.write("a.vh", '`include "c.vh"\n')
        self.write("b.vh", '`include "a.vh"\n`include "c.vh"\n')
        self.write("c.vh", "")
        self.write("other.sv", '`include "b.vh"\n')
        self.assert_output(self.deps("--format", "tree", "top.sv", "other.sv", "a.vh"), b"""\
top.sv
|-- ./a.vh
|   `-- ./c.vh
|-- ./b.vh
|   |-- ./a.vh (see above)
|   `-- ./c.vh
`-- ./top.sv
    |-- ./a.vh (see above)
    |-- ./b.vh (see above)
    `-- ./top.sv (cycle)
other.sv
`-- ./b.vh (see above)
a.vh
`-- ./c.vh
""")
        self.assert_output(self.deps("--format", "list", "top.sv", "other.sv"),
                           b"top.sv\n./a.vh\n./c.vh\n./b.vh\n./top.sv\nother.sv\n")

    def test_tree_of_a_deep_chain_is_written_as_it_is_made(self):
        # The tree of a chain n deep is about 2 n^2 bytes: 18 MB for 3,000, far more than
        # the database. Written piece by piece, the process never holds it whole.
        depth = 3000
        for k in range(depth):
            below = '`include "c%d.vh"\n' % (k + 1) if k + 1 < depth else ""
            self.write("c%d.vh" % k, below)
        expected = [b"c0.vh"]
        for k in range(1, depth):
            expected.append(b"    " * (k - 1) + b"`-- ./c%d.vh" % k)
        expected = b"\n".join(expected) + b"\n"
        # A fresh interpreter whose only child is hdlix reports that child's peak; the list
        # of the same files, measured the same way, is the yardstick.
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")

        def peak_kib(*args):
            return int(subprocess.run([sys.executable, "-c", probe, TOOLS["hdlix"]] + list(args),
                                      cwd=self.dir, stdout=subprocess.PIPE, check=True).stdout)

        list_peak = peak_kib("deps", "--format", "list", "c0.vh")
        self.assert_output(self.deps("--format", "tree", "c0.vh"), expected)
        r = self.deps("-o", "tree.txt", "--format", "tree", "c0.vh")
        self.assertEqual((r.rc, r.out, r.err), (0, b"", b""), r)
        self.assertEqual(self.read("tree.txt"), expected)
        for args in (["--format", "tree"], ["-o", "tree.txt", "--format", "tree"]):
            with self.subTest(args=args):
                tree_peak = peak_kib("deps", *args, "c0.vh")
                self.assertLess((tree_peak - list_peak) * 1024, len(expected) // 4)

    def test_odd_bytes_are_shown_escaped_to_people(self):
        self.write("top.sv", b'`include "caf\xc3\xa9.vh"\n`include "bad\xe9\tname.vh"\n')
        self.write(b"caf\xc3\xa9.vh", "")
        self.write(b"bad\xe9\tname.vh", "")
        self.assert_output(self.deps("--format", "tree", "top.sv"),
                           b"top.sv\n|-- ./caf\xc3\xa9.vh\n`-- ./bad\\xE9\\x09name.vh\n")
        self.assert_output(self.deps("--format", "list", "top.sv"),
                           b"top.sv\n./caf\xc3\xa9.vh\n./bad\xe9\tname.vh\n")

    def test_list_refuses_a_path_with_a_line_break_unless_null_terminated(self):
        self.write(b"two\nlines.sv", "")
        self.assert_fails(self.deps("--format", "list", b"two\nlines.sv"), 1,
                          "the path 'two\\x0Alines.sv' holds a line break, which a list of "
                          "lines cannot show; use --null")
        self.assert_output(self.deps("--format", "list", "-0", b"two\nlines.sv"),
                           b"two\nlines.sv\0")

    def test_depfile_escapes(self):
        rows = [
            ("space", b"a b.vh", b"a\\ b.vh"),
            ("two spaces", b"a  b.vh", b"a\\ \\ b.vh"),
            ("backslash before a space", b"a\\ b.vh", b"a\\\\\\ b.vh"),
            ("hash", b"a#b.vh", b"a\\#b.vh"),
            ("dollar", b"a$b.vh", b"a$$b.vh"),
            ("colon", b"a:b.vh", b"a\\:b.vh"),
            ("colon and space", b"a: b.vh", b"a\\:\\ b.vh"),
            ("backslash", b"a\\b.vh", b"a\\b.vh"),
            ("plain punctuation", b"a+b,c@d!e{f}g~h.vh", b"a+b,c@d!e{f}g~h.vh"),
            ("closing parenthesis alone", b"e).vh", b"e).vh"),
            ("not ASCII", b"caf\xe9.vh", b"caf\xe9.vh"),
        ]
        for name, header, escaped in rows:
            with self.subTest(name):
                self.write(b"h/" + header, "")
                self.write("top.sv", b'`include "' + header + b'"\n')
                self.assert_output(
                    self.deps("--format", "make", "--phony", "--target", "t$ #", "-I", "h",
                              "top.sv"),
                    b"t$$\\ \\#: top.sv \\\n  h/" + escaped + b"\n\nh/" + escaped + b":\n")

    def test_depfile_refuses_paths_the_tools_do_not_read_alike(self):
        rows = [
            (b"a\tb.vh", "a control byte has no escape that Make and Ninja share", b"a\\x09b.vh"),
            (b"a\x7fb.vh", "a control byte has no escape that Make and Ninja share",
             b"a\\x7Fb.vh"),
            (b"x.vh\\", "a backslash at the end escapes what follows it", None),
            (b"x.vh:", "Ninja reads a ':' at the end as the end of a target", None),
            (b"a\\#b.vh", "Make and Ninja do not read a backslash before '#' alike", None),
            (b"a\\$b.vh", "Make and Ninja do not read a backslash before '$' alike", None),
            (b"a\\:b.vh", "Make and Ninja do not read a backslash before ':' alike", None),
            (b"lib(mem)", "Make reads a '(' after the first byte as naming an archive member",
             None),
            (b"(mem)", "Make reads a '(' after the first byte as naming an archive member", None),
            (b"par(en).vh", "Make reads a '(' after the first byte as naming an archive member",
             None),
            (b"lib()", "Make reads a '(' after the first byte as naming an archive member", None),
        ] + [(b"a" + bytes([c]) + b"b.vh", "Make and Ninja do not read '%c' alike" % c, None)
             for c in b"\"&'*;<>?[]^`|%="]
        for header, reason, shown in rows:
            with self.subTest(header=header):
                self.write(b"h/" + header, "")
                quoted = b"<" + header + b">" if b'"' in header else b'"' + header + b'"'
                self.write("top.sv", b"`include " + quoted + b"\n")
                self.assert_fails(
                    self.deps("--format", "make", "--target", "t", "-I", "h", "top.sv"), 1,
                    b"cannot write 'h/" + (shown or header) + b"' into a depfile: " + fs(reason))
        self.write("top.sv", "")
        self.assert_fails(self.deps("--format", "make", "--target", "~t", "top.sv"), 1,
                          "cannot write '~t' into a depfile: Make reads a leading '~' as a home")
        self.assert_fails(self.deps("--format", "make", "--target", "out(o)", "top.sv"), 1,
                          "cannot write 'out(o)' into a depfile: Make reads a '(' after the "
                          "first byte as naming an archive member")

    def test_depfile_keeps_a_leading_parenthesis(self):
        # Make takes "(" as the start of an archive member only after an archive's name.
        self.write("(top).sv", '`include "x.vh"\n')
        self.write("x.vh", "")
        self.assert_output(
            self.deps("--format", "make", "--phony", "--target", "(t)", "(top).sv"),
            b"(t): (top).sv \\\n  ./x.vh\n\n./x.vh:\n")


class DotRenderTest(CliCase):
    def test_graphviz_renders_the_graph(self):
        self.copy_example()
        self.write("rtl/odd.sv", b'`include <q"b\\s\xe9.vh>\n')
        self.write(b'rtl/q"b\\s\xe9.vh', "")
        r = self.hdlix("deps", "--format", "dot", "-o", "deps.dot", *EXAMPLE_ARGS, "rtl/odd.sv")
        self.assertEqual((r.rc, r.err), (0, b""), r)
        self.assertIn(b'[label="rtl/q\\"b\\\\s\\\\xE9.vh"]', self.read("deps.dot"))
        rendered = subprocess.run([TOOLS["dot"], "-Tsvg", "deps.dot"], cwd=self.dir,
                                  capture_output=True, check=False)
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        # Graphviz warns about text that is not UTF-8; only a font cache may speak up.
        complaints = [line for line in rendered.stderr.splitlines()
                      if not line.startswith(b"Fontconfig")]
        self.assertEqual(complaints, [])
        svg = rendered.stdout
        for label in (b"rtl/top.sv", b"lib/bus_types.vh", b"rtl/q&quot;b\\s\\xE9.vh"):
            self.assertIn(b">" + label + b"</text>", svg)
        self.assertEqual(svg.count(b'class="edge"'), 9)


class BuildToolCase(CliCase):
    """A real build whose rules call `hdlix update` with a depfile for each module.

    Each "compile" records its module in built.log. Time is moved by hand: after every build
    the outputs are dated to a new step, and an edit dates its file to the step after.
    """

    MODULES = ["top", "alu", "uart"]

    def setUp(self):
        super().setUp()
        self.copy_example()
        self.step_ns = BASE_NS

    def next_step(self):
        self.step_ns += 1000 * 1_000_000_000
        return self.step_ns

    def age_outputs(self):
        # As if the build ran long ago: its outputs keep their order but predate any edit.
        when = self.next_step()
        for name in os.listdir(self.path("out")):
            os.utime(os.path.join(self.path("out"), fs(name)), ns=(when, when))

    def touch(self, relative):
        self.set_mtime(relative, self.next_step())

    def rebuilt(self):
        log = self.path("built.log")
        if not os.path.exists(log):
            return []
        with open(log) as f:
            modules = sorted(f.read().split())
        os.remove(log)
        return modules

    def build(self):
        completed = subprocess.run(self.command(), cwd=self.dir, capture_output=True, check=False)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        modules = self.rebuilt()
        if os.path.isdir(self.path("out")):
            self.age_outputs()
        return modules

    def check_design_workflow(self):
        self.assertEqual(self.build(), ["alu", "top", "uart"])
        self.assertEqual(self.build(), [])
        self.touch("lib/alu_ops.vh")
        self.assertEqual(self.build(), ["alu"])
        self.touch("include/defs.vh")
        self.assertEqual(self.build(), ["alu", "top", "uart"])
        self.touch("lib/bus_types.vh")
        self.assertEqual(self.build(), ["top"])
        self.assertEqual(self.build(), [])
        # The UART drops its FIFO header, which is then deleted.
        with open(self.path("rtl/uart.sv"), "rb") as f:
            source = f.read().replace(b'`include "fifo.vh"\n', b"")
        self.write("rtl/uart.sv", source.replace(b"FIFO_DEPTH_LOG2", b"4"),
                   mtime_ns=self.next_step())
        os.remove(self.path("lib/fifo.vh"))
        self.assertEqual(self.build(), ["uart"])
        self.assertEqual(self.build(), [])
        self.touch("lib/alu_ops.vh")
        self.assertEqual(self.build(), ["alu"])

    def write_header_project(self, headers):
        """One module that includes every header in headers, and one that includes none."""
        self.write("rtl/top.sv", b"".join(b'`include "' + h + b'"\n' for h in headers))
        self.write("rtl/alu.sv", "")
        self.write("rtl/uart.sv", "")
        for h in headers:
            self.write(b"include/" + h, "")

    def check_header_names(self, headers):
        self.write_header_project(headers)
        self.assertEqual(self.build(), ["alu", "top", "uart"])
        self.assertEqual(self.build(), [])
        for h in headers:
            with self.subTest(touched=h):
                self.touch(b"include/" + h)
                self.assertEqual(self.build(), ["top"])
                self.assertEqual(self.build(), [])
        for h in headers:
            with self.subTest(deleted=h):
                with open(self.path("rtl/top.sv"), "rb") as f:
                    source = f.read().replace(b'`include "' + h + b'"\n', b"")
                self.write("rtl/top.sv", source, mtime_ns=self.next_step())
                os.remove(self.path(b"include/" + h))
                self.assertEqual(self.build(), ["top"])
                self.assertEqual(self.build(), [])

    # Names with every byte the depfile escapes or passes through.
    ODD_HEADERS = [b"sp ace.vh", b"dol$lar.vh", b"ha#sh.vh", b"co:lon.vh", b"back\\slash.vh",
                   b"back\\ space.vh", b"caf\xc3\xa9.vh", b"raw\xe9.vh", b"e).vh"]


class NinjaBuildTest(BuildToolCase):
    # Ninja reads a depfile either into its deps log (and deletes it) or on every start.
    MODES = {"deps log": "  deps = gcc\n", "depfile only": ""}

    def setUp(self):
        super().setUp()
        self.mode = "  deps = gcc\n"

    def command(self):
        rules = (
            "rule compile\n"
            "  command = {hdlix} update out/$name.json -I include -I lib --depfile out/$name.d"
            " --target $out $in && echo $name >> built.log && touch $out\n"
            "  depfile = out/$name.d\n{mode}\n"
        ).format(hdlix=TOOLS["hdlix"], mode=self.mode)
        builds = "".join("build out/{0}.o: compile rtl/{0}.sv\n  name = {0}\n".format(m)
                         for m in self.MODULES)
        self.write("build.ninja", rules + builds, mtime_ns=None)
        return [TOOLS["ninja"]]

    def test_design_workflow(self):
        for mode, line in self.MODES.items():
            with self.subTest(mode):
                self.mode = line
                self.reset_tree()
                self.check_design_workflow()

    def test_header_names_that_need_escapes(self):
        for mode, line in self.MODES.items():
            with self.subTest(mode):
                self.mode = line
                self.reset_tree()
                self.check_header_names(self.ODD_HEADERS)

    def reset_tree(self):
        for name in os.listdir(self.dir):
            full = os.path.join(self.dir, name)
            shutil.rmtree(full) if os.path.isdir(full) else os.remove(full)
        self.copy_example()
        self.step_ns = BASE_NS


class MakeBuildTest(BuildToolCase):
    def command(self):
        makefile = (
            "MODULES := {modules}\n"
            "all: $(MODULES:%=out/%.o)\n"
            "out/%.o: rtl/%.sv | out\n"
            "\t@{hdlix} update out/$*.json -I include -I lib --depfile out/$*.d --target $@ $<\n"
            "\t@echo $* >> built.log\n"
            "\t@touch $@\n"
            "out:\n"
            "\tmkdir -p out\n"
            "-include $(MODULES:%=out/%.d)\n"
        ).format(modules=" ".join(self.MODULES), hdlix=TOOLS["hdlix"])
        self.write("Makefile", makefile, mtime_ns=None)
        return [TOOLS["make"], "--no-print-directory"]

    def test_design_workflow(self):
        self.check_design_workflow()

    def test_header_names_that_need_escapes(self):
        self.check_header_names(self.ODD_HEADERS)


class IncludeSetBuildCase(CliCase):
    """The README's rules that run `hdlix update --stamp` on every build: each step of a
    changed include set runs again, and only those, with no compiler step in a no-op build.

    Two modules read their include directories through a nested list (flags.f holds
    -f dirs.f, which names +incdir+a +incdir+b); their headers start out in b. Each compile
    step records its module in built.log; time is moved by hand as in BuildToolCase.
    """

    def setUp(self):
        super().setUp()
        self.write("rtl/top.sv", '`include "x.svh"\n')
        self.write("rtl/alu.sv", '`include "y.svh"\n')
        self.write("b/x.svh", "")
        self.write("b/y.svh", "")
        self.write("a/notes.txt", "")
        self.write("flags.f", "-f dirs.f\n")
        self.write("dirs.f", "+incdir+a +incdir+b\n")
        self.settle()
        self.step_ns = BASE_NS

    next_step = BuildToolCase.next_step
    rebuilt = BuildToolCase.rebuilt

    def build(self):
        completed = subprocess.run(self.command(), cwd=self.dir, capture_output=True, check=False)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        modules = self.rebuilt()
        when = self.next_step()
        for name in os.listdir(self.path("out")):
            os.utime(os.path.join(self.path("out"), fs(name)), ns=(when, when))
        return modules

    def create(self, relative, content=""):
        self.write(relative, content, mtime_ns=self.next_step())

    def test_exactly_the_steps_whose_include_set_changed_run(self):
        steps = [
            ("first build", None, ["alu", "top"]),
            ("nothing changed", None, []),
            ("a header created in the earlier directory shadows the one found",
             lambda: self.create("a/x.svh"), ["top"]),
            ("nothing changed after that", None, []),
            ("an unrelated file created in a searched directory",
             lambda: self.create("a/notes2.txt"), []),
            ("the shadowing header edited", lambda: self.set_mtime("a/x.svh", self.next_step()),
             ["top"]),
            ("the shadowing header deleted", lambda: os.remove(self.path("a/x.svh")), ["top"]),
            ("nothing changed again", None, []),
            ("the nested list edited", lambda: self.create("dirs.f", "+incdir+a +incdir+b -DW\n"),
             ["alu", "top"]),
            ("a header that no module reads created", lambda: self.create("b/z.svh"), []),
            ("nothing changed at the end", None, []),
        ]
        for name, change, expected in steps:
            with self.subTest(name):
                if change:
                    change()
                self.assertEqual(self.build(), expected)
        # The nested list is named in the depfile, which is how the compile steps saw its edit.
        self.assertIn(b"\ndirs.f:\n", self.read(self.DEPFILE))


class NinjaIncludeSetTest(IncludeSetBuildCase):
    DEPFILE = "out/top.o.includes.d"

    def command(self):
        rules = (
            "rule includes\n"
            "  command = {hdlix} update $out.json -f flags.f $in --depfile $out.d"
            " --target $object --stamp $out -q\n"
            "  restat = 1\n"
            "rule compile\n"
            "  command = echo $name >> built.log && touch $out\n"
            "  depfile = $out.includes.d\n"
            "  deps = gcc\n"
            "build always: phony\n"
        ).format(hdlix=TOOLS["hdlix"])
        builds = "".join(
            "build out/{0}.o.includes: includes rtl/{0}.sv | always\n"
            "  object = out/{0}.o\n"
            "build out/{0}.o: compile rtl/{0}.sv | out/{0}.o.includes flags.f\n"
            "  name = {0}\n".format(m) for m in ("top", "alu"))
        self.write("build.ninja", rules + builds, mtime_ns=None)
        return [TOOLS["ninja"]]


class MakeIncludeSetTest(IncludeSetBuildCase):
    DEPFILE = "out/top.d"

    def command(self):
        makefile = (
            "MODULES := top alu\n"
            "all: $(MODULES:%=out/%.o)\n"
            "out/%.o: rtl/%.sv out/%.includes flags.f\n"
            "\t@echo $* >> built.log\n"
            "\t@touch $@\n"
            "out/%.includes: rtl/%.sv FORCE | out\n"
            "\t@{hdlix} update out/$*.json -f flags.f $< --depfile out/$*.d --target out/$*.o"
            " --stamp $@ -q\n"
            "out:\n"
            "\tmkdir -p out\n"
            "FORCE:\n"
            ".PRECIOUS: out/%.includes\n"
            "-include $(wildcard out/*.d)\n"
        ).format(hdlix=TOOLS["hdlix"])
        self.write("Makefile", makefile, mtime_ns=None)
        return [TOOLS["make"], "--no-print-directory"]


class DemoTest(CliCase):
    def test_demo_script_shows_the_main_job(self):
        examples = os.path.dirname(TOOLS["examples"])
        before = sorted(os.listdir(TOOLS["examples"]))
        completed = subprocess.run(["bash", os.path.join(examples, "demo.sh")],
                                   env=dict(os.environ, HDLIX=TOOLS["hdlix"]),
                                   capture_output=True, check=False)
        self.assertEqual(completed.returncode, 0, completed)
        out = completed.stdout
        self.assertIn(EXAMPLE_TREE, out)
        up = out.index(b"deps.json: up to date\n")
        touched = out.index(b"$ touch include/defs.vh\n")
        stale = out.index(b"deps.json: not up to date\n")
        self.assertLess(up, touched)
        self.assertLess(touched, stale)
        self.assertEqual(sorted(os.listdir(TOOLS["examples"])), before)



class IncrementalUpdateTest(CliCase):
    """An update after edits reads only the files that changed, and its document must be, byte
    for byte, the one a build that reads everything gives."""

    INCDIRS = ("-I", "inc1", "-I", "inc2")
    ROOTS = ("rtl/top.sv", "rtl/other.sv")
    DIRS = ("rtl", "inc1", "inc2", "inc1/sub", "inc2/sub")

    def random_text(self, rng):
        lines = []
        for _ in range(rng.randrange(6)):
            name = ("sub/" if rng.randrange(3) == 0 else "") + "h%d.vh" % rng.randrange(12)
            kind = rng.randrange(5)
            if kind == 0:
                lines.append('`ifdef FAST\n`include "%s"\n`endif' % name)
            elif kind == 1:
                lines.append("`undef FAST")
            else:
                lines.append('`include "%s"' % name)
        return "\n".join(lines) + "\nmodule m; endmodule\n"

    def random_path(self, rng):
        return "%s/h%d.vh" % (rng.choice(self.DIRS), rng.randrange(12))

    def library_part(self, document):
        return document[:document.index(b', "hdlix_build_state": ')]

    def full_build(self):
        r = self.hdlix("scan", *self.INCDIRS, "-DFAST", *self.ROOTS)
        self.assertEqual(r.rc, 0, r)
        return r.out[:-2]

    def update(self):
        # Names found nowhere are warned about; the update still succeeds.
        r = self.hdlix("update", "db.json", "--explain", *self.INCDIRS, "-DFAST", *self.ROOTS)
        self.assertEqual(r.rc, 0, r)
        return r.out

    def test_random_edits_give_the_document_of_a_full_build(self):
        import random
        for seed in range(1, 4):
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                # Each write takes a new time, as an editor's save would.
                clock = [BASE_NS]

                def write(path):
                    clock[0] += 1_000_000_000
                    self.write(path, self.random_text(rng), mtime_ns=clock[0])

                for root in self.ROOTS:
                    write(root)
                for _ in range(30):
                    write(self.random_path(rng))
                self.settle()
                # Files changed within two seconds of a build are read again by the next one;
                # these are kept from the first build on.
                time.sleep(2.2)
                self.update()
                for step in range(8):
                    for _ in range(rng.randrange(1, 4)):
                        write(rng.choice(self.ROOTS) if rng.randrange(5) == 0
                              else self.random_path(rng))
                    if rng.randrange(3) == 0:
                        gone = self.random_path(rng)
                        if os.path.exists(self.path(gone)):
                            os.remove(self.path(gone))
                    # The directories keep the times the edits gave them, so that a file
                    # created or removed is seen.
                    said = self.update()
                    self.assertEqual(self.library_part(self.read("db.json")), self.full_build(),
                                     "step %d: %s" % (step, said))

    def test_only_the_changed_file_is_read_again(self):
        if TOOLS.get("strace") is None:
            self.skipTest("strace not found")
        self.write("rtl/top.sv", '`include "a.vh"\n`include "b.vh"\n')
        self.write("inc1/a.vh", '`include "c.vh"\n')
        self.write("inc1/b.vh", "")
        self.write("inc2/c.vh", "")
        # Given through a file list, which the kept options do not name.
        self.write("args.f", "+incdir+inc1\n+incdir+inc2\nrtl/top.sv\n")
        self.settle()
        time.sleep(2.2)
        self.hdlix("update", "db.json", "-q", "-f", "args.f")
        # a.vh now includes b.vh instead; its new time tells the update to read it.
        self.write("inc1/a.vh", '`include "b.vh"\n', mtime_ns=BASE_NS + 5_000_000_000)
        self.settle()
        # LeakSanitizer cannot run under ptrace: a sanitized command must not look for leaks.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        traced = subprocess.run(
            [TOOLS["strace"], "-f", "-e", "trace=openat", "-o", self.path("trace.txt"),
             TOOLS["hdlix"], "update", "db.json", "-q", "-f", "args.f"],
            cwd=self.dir, capture_output=True, env=env)
        self.assertEqual(traced.returncode, 0, traced)
        with open(self.path("trace.txt"), "rb") as f:
            trace = f.read()
        os.remove(self.path("trace.txt"))
        opened = [p for p in (b"rtl/top.sv", b"inc1/a.vh", b"inc1/b.vh", b"inc2/c.vh")
                  if b'"' + p + b'"' in trace]
        self.assertEqual(opened, [b"inc1/a.vh"])
        scan = self.hdlix("scan", *self.INCDIRS, "rtl/top.sv")
        self.assertEqual(self.library_part(self.read("db.json")), scan.out[:-2])


class EditUpdateTest(CliCase):
    """An update after edits that keep every file's include names writes without searching;
    whatever it writes must be, byte for byte, what a full build writes (its start time and
    digest aside), and every other edit must still be seen."""

    INCDIRS = ("-I", "early", "-I", "late")
    ROOTS = ("rtl/top.sv", "rtl/other.sv")

    def make_tree(self):
        self.write("rtl/top.sv", '`include "a.vh"\n`include "sub/b.vh"\nmodule top; endmodule\n')
        self.write("rtl/other.sv", '`include "a.vh"\n`include "gen.vh"\n')
        self.write("late/a.vh", '`include "c.vh"\n`include "nowhere.vh"\n')
        self.write("late/c.vh", "// c\n")
        self.write("early/sub/b.vh", "// b\n")
        for d in ("made", "o", "p"):
            os.makedirs(self.path(d))
        os.symlink("../made/gen.vh", self.path("late/gen.vh"))
        self.settle()

    def normalized(self, document):
        """The document with its start time and digest taken out."""
        start = document.index(b', "started": [')
        end = document.index(b"]", start)
        document = document[:start] + document[end + 1:]
        return document[:document.rindex(b', "digest": "')]

    def update(self, *extra):
        r = self.hdlix("update", "o/db.json", "--explain", *extra, *self.INCDIRS, *self.ROOTS)
        self.assertEqual(r.rc, 0, r)
        return r.out

    def full_build(self):
        # Written elsewhere under the same name: the same outputs' names, no searched directory.
        r = self.hdlix("scan", "-o", "p/db.json", *self.INCDIRS, *self.ROOTS)
        self.assertEqual(r.rc, 0, r)
        return self.read("p/db.json")

    def test_each_edit_gives_the_full_builds_document(self):
        def body(text):
            def edit():
                self.write("late/a.vh", text, mtime_ns=BASE_NS + 7_000_000_000)
            return edit

        # A directory changed in the clock tick of the next build's start is, rightly, not
        # trusted by the call after it; an edit made well before that build is dated so.
        def dated(directory):
            self.set_mtime(directory, BASE_NS + 8_000_000_000)

        cases = [
            ("a header touched", lambda: self.set_mtime("late/c.vh", BASE_NS + 5_000_000_123),
             b"o/db.json: 'late/c.vh' changed, rebuilt\n"),
            ("a root and a header edited, their includes kept",
             lambda: (self.write("rtl/other.sv", '// x\n`include "a.vh"\n`include "gen.vh"\n',
                                 mtime_ns=BASE_NS + 6_000_000_000),
                      body('`include "c.vh" // c\n`include "nowhere.vh"\n')()),
             b"o/db.json: 'late/a.vh' changed, rebuilt\n"),
            ("an include added", body('`include "c.vh"\n`include "sub/b.vh"\n'),
             b"o/db.json: 'late/a.vh' changed, rebuilt\n"),
            ("an include removed", body('`include "nowhere.vh"\n'),
             b"o/db.json: 'late/a.vh' changed, rebuilt\n"),
            ("a header that shadows one", lambda: (self.write("early/c.vh", ""), dated("early")),
             b"o/db.json: directory 'early' changed, rebuilt\n"),
            ("a header removed",
             lambda: (os.remove(self.path("early/sub/b.vh")), dated("early/sub")),
             b"o/db.json: 'early/sub/b.vh' is gone, rebuilt\n"),
            ("a new directory where a folder was searched",
             lambda: (os.makedirs(self.path("late/sub")), dated("late"), dated("late/sub")),
             b"o/db.json: directory 'late' changed, rebuilt\n"),
            ("the link that led nowhere now leads to a file",
             lambda: (self.write("made/gen.vh", ""), dated("made")),
             b"o/db.json: link 'late/gen.vh' leads to a file now, rebuilt\n"),
        ]
        for name, edit, said in cases:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.make_tree()
                self.update()
                edit()
                self.assertEqual(self.update(), said)
                self.assertEqual(self.normalized(self.read("o/db.json")),
                                 self.normalized(self.full_build()))
                self.assertEqual(self.update(), b"o/db.json: up to date\n")

    def test_the_depfile_and_stamp_follow_the_files_not_the_path_taken(self):
        self.make_tree()
        outputs = ("--depfile", "o/db.d", "--target", "out", "--stamp", "o/stamp")
        self.update(*outputs)
        depfile = self.read("o/db.d")
        self.set_mtime("o/db.d", BASE_NS)
        self.set_mtime("o/stamp", BASE_NS)
        # The same files: the depfile holds what it held and the stamp keeps its time.
        self.set_mtime("late/c.vh", BASE_NS + 5_000_000_000)
        self.assertEqual(self.update(*outputs), b"o/db.json: 'late/c.vh' changed, rebuilt\n")
        self.assertEqual((self.read("o/db.d"), self.mtime_ns("o/db.d"), self.mtime_ns("o/stamp")),
                         (depfile, BASE_NS, BASE_NS))
        # A missing one is made whatever the document says.
        os.remove(self.path("o/db.d"))
        os.remove(self.path("o/stamp"))
        self.set_mtime("late/c.vh", BASE_NS + 6_000_000_000)
        self.assertEqual(self.update(*outputs),
                         b"o/db.json: 'late/c.vh' changed, rebuilt\no/db.d: written\n"
                         b"o/stamp: touched\n")
        self.assertEqual(self.read("o/db.d"), depfile)
        # Another set of files moves both.
        self.write("late/d.vh", "")
        self.write("late/c.vh", '`include "d.vh"\n', mtime_ns=BASE_NS + 7_000_000_000)
        self.assertEqual(self.update(*outputs),
                         b"o/db.json: 'late/c.vh' changed, rebuilt\no/db.d: written\n"
                         b"o/stamp: touched\n")
        self.assertNotEqual(self.read("o/db.d"), depfile)

    def test_an_edit_that_keeps_the_names_lists_no_searched_directory(self):
        if TOOLS.get("strace") is None:
            self.skipTest("strace not found")
        self.make_tree()
        self.update()
        self.set_mtime("late/c.vh", BASE_NS + 5_000_000_000)
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        traced = subprocess.run(
            [TOOLS["strace"], "-f", "-e", "trace=openat", "-o", self.path("trace.txt"),
             TOOLS["hdlix"], "update", "o/db.json", "-q", *self.INCDIRS, *self.ROOTS],
            cwd=self.dir, capture_output=True, env=env)
        self.assertEqual(traced.returncode, 0, traced)
        with open(self.path("trace.txt"), "rb") as f:
            trace = f.read()
        os.remove(self.path("trace.txt"))
        opened = [p for p in (b"early", b"late", b"early/sub", b"late/sub")
                  if b'"' + p + b'", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY' in trace]
        self.assertEqual(opened, [])
        self.assertEqual(self.normalized(self.read("o/db.json")),
                         self.normalized(self.full_build()))


class ReadAheadTest(CliCase):
    """Files read and scanned ahead on other threads change nothing a command writes: the
    document, the depfile and every view equal those of a build on one thread."""

    DIRS = ("rtl", "rtl/sub", "inc1", "inc2", "inc1/sub", "inc2/sub")

    def random_text(self, rng):
        lines = []
        for _ in range(rng.randrange(7)):
            name = rng.choice(("sub/", "", "", "./")) + "h%d.vh" % rng.randrange(12)
            if rng.randrange(9) == 0:
                name = "absent.vh"
            kind = rng.randrange(5)
            if kind == 0:
                lines.append('`ifdef FAST\n`include "%s"\n`endif' % name)
            elif kind == 1:
                lines.append("`undef FAST")
            else:
                lines.append('`include "%s"' % name)
        return "\n".join(lines) + "\nmodule m; endmodule\n"

    def run_with(self, workers, *args):
        env = dict(os.environ, HDLIX_SCAN_WORKERS=str(workers))
        return self.hdlix(*args, env=env)

    def library_part(self, document):
        return document[:document.index(b', "hdlix_build_state": ')]

    def test_random_trees_give_what_one_thread_gives(self):
        import random
        for seed in range(1, 6):
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                for _ in range(40):
                    self.write("%s/h%d.vh" % (rng.choice(self.DIRS), rng.randrange(12)),
                               self.random_text(rng))
                # Enough roots, and enough bytes in each, that the workers get ahead of the
                # build's own thread on some of them.
                roots = []
                padding = "// " + "x" * 70 + "\n"
                for i in range(40 + rng.randrange(40)):
                    roots.append("%s/top%d.sv" % (rng.choice(("rtl", "rtl/sub")), i))
                    self.write(roots[-1], self.random_text(rng) + padding * 200)
                inputs = ["-I", "inc1", "-I", "inc2"] + (["-DFAST"] if seed % 2 else [])
                inputs += ["--all-branches"] if seed % 3 == 0 else []
                inputs += roots
                answers = {}
                for workers in (0, 1, 3):
                    got = []
                    for view in ("make", "list", "json", "tree"):
                        r = self.run_with(workers, "deps", *inputs, "--format", view)
                        got.append((r.rc, r.out, r.err))
                    for name in ("db.json", "db.d"):
                        if os.path.exists(self.path(name)):
                            os.remove(self.path(name))
                    r = self.run_with(workers, "update", "db.json", "--depfile", "db.d",
                                      "--target", "out.o", *inputs)
                    got.append((r.rc, r.out, r.err))
                    got.append(self.library_part(self.read("db.json")))
                    got.append(self.read("db.d"))
                    answers[workers] = got
                self.assertEqual(answers[1], answers[0])
                self.assertEqual(answers[3], answers[0])


def main():
    parser = argparse.ArgumentParser()
    for tool in ("hdlix", "examples", "ninja", "make", "dot", "preload", "strace", "verilator"):
        parser.add_argument("--" + tool)
    # The version the build system gives the library, which the executable must print.
    parser.add_argument("--project-version", default="")
    options, rest = parser.parse_known_args()
    PROJECT["version"] = options.project_version
    for tool, value in vars(options).items():
        if value and tool != "project_version":
            TOOLS[tool] = os.path.abspath(value)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
