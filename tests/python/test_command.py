"""hdlix.dependencies, update, check and write_depfile: the command line's powers from Python,
run against the built hdlix command (HDLIX_COMMAND, set by the test runner)."""

import functools
import os
import re
import subprocess
import unittest

import hdlix
from hdlix_test_support import DEFS_VH, OLD_TIME, TOP_SV, TreeTestCase, set_mtime

COMMAND = os.environ.get("HDLIX_COMMAND", "")

# A root whose includes depend on the macros predefined for it.
CHOOSER_SV = (b'`ifdef WIDE\n`include "wide.vh"\n`else\n`include "narrow.vh"\n`endif\n'
              b"module chooser; endmodule\n")


@functools.lru_cache(maxsize=None)
def _help(subcommand):
    return subprocess.run([COMMAND, subcommand, "--help"], capture_output=True).stdout


built = unittest.skipUnless(COMMAND, "the command line is not built (HDLIX_BUILD_TOOLS is OFF)")


def needs(subcommand, *options):
    """Skips a test when the command line lacks an option it relies on."""
    if not COMMAND:
        return built
    missing = [o for o in options
               if not re.search(rb"(^|[\s,])" + re.escape(o.encode()) + rb"[\s,=]",
                                _help(subcommand), re.MULTILINE)]
    if missing:
        return unittest.skip(f"hdlix {subcommand} lacks {' '.join(missing)}")
    return lambda test: test


@built
class DependenciesTest(TreeTestCase):
    def write_chooser(self):
        self.write("rtl/chooser.sv", CHOOSER_SV)
        self.write("include/wide.vh", b"")
        self.write("include/narrow.vh", b"")

    def test_dependencies_of_a_design(self):
        self.write_design()
        found = hdlix.dependencies(["rtl/top.sv"], include_dirs=["include"])
        self.assertEqual(found.files, ["include/defs.vh", "rtl/top.sv"])
        self.assertEqual(found.document["file_info"]["rtl/top.sv"]["includes"],
                         ["include/defs.vh"])
        self.assertEqual(found.unresolved, [])

    def test_cwd_is_where_relative_paths_are_read(self):
        self.write_design()
        os.mkdir("elsewhere")
        os.chdir("elsewhere")
        found = hdlix.dependencies(["rtl/top.sv"], include_dirs=["include"], cwd=self.root)
        self.assertEqual(found.files, ["include/defs.vh", "rtl/top.sv"])

    @needs("deps", "-D", "-U", "--all-branches")
    def test_defines_choose_the_branch_and_all_branches_takes_every_one(self):
        self.write_chooser()
        cases = [
            ("no define", {}, [], False, ["include/narrow.vh"]),
            ("mapping", {"WIDE": None}, [], False, ["include/wide.vh"]),
            ("list with a value", ["WIDE=1"], [], False, ["include/wide.vh"]),
            ("defined then undefined", ["WIDE"], ["WIDE"], False, ["include/narrow.vh"]),
            ("all branches", {}, [], True, ["include/wide.vh", "include/narrow.vh"]),
        ]
        for name, defines, undefines, all_branches, expected in cases:
            with self.subTest(name):
                found = hdlix.dependencies(["rtl/chooser.sv"], include_dirs=["include"],
                                           defines=defines, undefines=undefines,
                                           all_branches=all_branches)
                self.assertEqual(found.document["file_info"]["rtl/chooser.sv"]["includes"],
                                 expected)

    @needs("deps", "-f")
    @needs("deps", "--compiler")
    def test_compiler_chooses_the_search_and_the_macros(self):
        # a.vh in the current directory and in include/: Icarus reads ./a.vh first, Verilator
        # the include directory's; each reads the header its own macro selects.
        self.write("rtl/top.sv", b'`include "a.vh"\n`ifdef __ICARUS__\n`include "i.vh"\n'
                                 b'`elsif VERILATOR\n`include "v.vh"\n`endif\n')
        for path in ("a.vh", "include/a.vh", "include/i.vh", "include/v.vh"):
            self.write(path, b"")
        cases = [
            (None, ["include/a.vh", "rtl/top.sv"]),
            ("verilator", ["include/a.vh", "include/v.vh", "rtl/top.sv"]),
            ("icarus", ["./a.vh", "include/i.vh", "rtl/top.sv"]),
        ]
        for compiler, expected in cases:
            with self.subTest(compiler=compiler):
                found = hdlix.dependencies(["rtl/top.sv"], include_dirs=["include"],
                                           compiler=compiler)
                self.assertEqual(sorted(found.files), expected)
        with self.assertRaises(hdlix.HdlixError):
            hdlix.dependencies(["rtl/top.sv"], compiler="gcc")
        with self.assertRaises(TypeError):
            hdlix.dependencies(["rtl/top.sv"], compiler=b"icarus")

    def test_file_list_gives_roots_include_directories_and_defines(self):
        self.write_chooser()
        self.write_design()
        self.write("design.f", b"+incdir+include\n+define+WIDE\nrtl/top.sv\nrtl/chooser.sv\n")
        found = hdlix.dependencies(file_lists=["design.f"])
        self.assertEqual([root["name"] for root in found.document["root_files"]],
                         ["rtl/top.sv", "rtl/chooser.sv"])
        self.assertEqual(found.files, ["include/defs.vh", "include/wide.vh", "rtl/chooser.sv",
                                       "rtl/top.sv"])

    @needs("deps", "--strict")
    def test_unresolved_includes_are_listed_or_refused(self):
        self.write("rtl/top.sv", b'`include "nowhere.vh"\n`include "defs.vh"\nmodule top;'
                   b" endmodule\n")
        self.write("include/defs.vh", DEFS_VH)
        found = hdlix.dependencies(["rtl/top.sv"], include_dirs=["include"])
        self.assertEqual(found.unresolved, [hdlix.Unresolved("rtl/top.sv", "nowhere.vh")])
        self.assertNotIn("unresolved", found.document)
        with self.assertRaisesRegex(hdlix.HdlixError, "nowhere.vh"):
            hdlix.dependencies(["rtl/top.sv"], include_dirs=["include"], strict=True)

    def test_failure_raises_with_the_command_message(self):
        with self.assertRaisesRegex(hdlix.HdlixError, "nowhere.sv"):
            hdlix.dependencies(["nowhere.sv"])

    def test_root_that_would_read_as_an_option_is_refused(self):
        # "-DWIDE.sv" passed on would define a macro rather than name a root.
        self.write("-DWIDE.sv", TOP_SV)
        self.write("include/defs.vh", DEFS_VH)
        for call in (lambda: hdlix.dependencies(["-DWIDE.sv"], include_dirs=["include"]),
                     lambda: hdlix.dependencies(["+define+X.sv"]),
                     lambda: hdlix.update("-db.json", ["rtl/top.sv"])):
            with self.assertRaisesRegex(ValueError, "would be read as an option"):
                call()
        found = hdlix.dependencies(["./-DWIDE.sv"], include_dirs=["include"])
        self.assertEqual(found.files, ["./-DWIDE.sv", "include/defs.vh"])

    def test_a_path_that_verilator_would_expand_is_refused_for_it(self):
        # Verilator expands $VAR in the paths of its command line; the command follows it, so a
        # path holding a "$" would name another file, or fail on a variable that is not set.
        self.write("in$HOME/defs.vh", DEFS_VH)
        self.write("$HOME.sv", TOP_SV)
        for call in (lambda: hdlix.dependencies(["$HOME.sv"], compiler="verilator"),
                     lambda: hdlix.dependencies(["rtl/top.sv"], include_dirs=["in$HOME"],
                                                compiler="verilator"),
                     lambda: hdlix.dependencies(["rtl/top.sv"], file_lists=[b"$(X).f"],
                                                compiler="verilator"),
                     lambda: hdlix.order(["rtl/top.sv"], library_dirs=["${X}"],
                                         compiler="verilator"),
                     lambda: hdlix.check("db.json", ["rtl/top.sv"], library_files=["$X.v"],
                                         compiler="verilator")):
            with self.assertRaisesRegex(ValueError, "Verilator would expand"):
                call()
        # Icarus and the default take such paths as they are.
        self.write("rtl/top.sv", TOP_SV)
        for compiler in ("icarus", None):
            found = hdlix.dependencies(["rtl/top.sv"], include_dirs=["in$HOME"],
                                       compiler=compiler)
            self.assertIn("in$HOME/defs.vh", found.files)

    def test_arguments_of_the_wrong_shape_are_refused(self):
        for call in (lambda: hdlix.dependencies("rtl/top.sv"),
                     lambda: hdlix.dependencies([], defines="WIDE"),
                     lambda: hdlix.dependencies([], undefines="WIDE")):
            with self.assertRaises(TypeError):
                call()


@built
class WriteDepfileTest(TreeTestCase):
    def test_depfile_that_make_and_ninja_read(self):
        self.write_design()
        hdlix.write_depfile("out/top.d", "out/top.o", ["rtl/top.sv"], include_dirs=["include"])
        with open("out/top.d", "rb") as file:
            self.assertEqual(file.read(), b"out/top.o: rtl/top.sv \\\n  include/defs.vh\n\n"
                             b"include/defs.vh:\n")

    def test_path_that_the_tools_cannot_read_back_is_refused(self):
        self.write_design()
        with self.assertRaises(hdlix.HdlixError):
            hdlix.write_depfile("top.d", "out/top o:", ["rtl/top.sv"], include_dirs=["include"])
        self.assertFalse(os.path.exists("top.d"))


@built
class UpdateAndCheckTest(TreeTestCase):
    def write_design(self):
        super().write_design()
        # A directory that an include search asked must be unchanged, and clearly older than
        # the build, for the document to be trusted.
        for directory in (".", "rtl", "include"):
            set_mtime(directory, OLD_TIME)

    def update(self, **options):
        return hdlix.update("db.json", ["rtl/top.sv"], include_dirs=["include"], **options)

    def check(self, **options):
        return hdlix.check("db.json", ["rtl/top.sv"], include_dirs=["include"], **options)

    def test_update_rebuilds_only_when_something_changed(self):
        self.write_design()
        first = self.update(depfile="top.d", target="top.o")
        self.assertTrue(first.rebuilt)
        self.assertIn("missing", first.reason)
        with open("top.d", "rb") as file:
            self.assertTrue(file.read().startswith(b"top.o: rtl/top.sv"))
        self.assertEqual(self.update(), hdlix.UpdateResult(False, None, []))
        self.assertEqual(self.check(), hdlix.CheckResult(True, None))

        set_mtime("include/defs.vh", OLD_TIME + 4e9)  # later than the document
        self.assertFalse(self.check().up_to_date)
        self.assertTrue(self.update().rebuilt)

    @needs("update", "--stamp")
    def test_the_stamp_is_touched_only_when_the_set_of_files_changes(self):
        self.write_design()
        os.mkdir("early")
        set_mtime("early", OLD_TIME)

        def update():
            return hdlix.update("db.json", ["rtl/top.sv"], include_dirs=["early", "include"],
                                stamp="top.stamp")

        first = update()
        self.assertEqual((first.rebuilt, first.stamp_touched), (True, True))
        self.assertEqual(update(), hdlix.UpdateResult(False, None, [], False))
        set_mtime("include/defs.vh", OLD_TIME + 4e9)  # the same file, edited
        edited = update()
        self.assertEqual((edited.rebuilt, edited.stamp_touched), (True, False))
        self.write("early/defs.vh", DEFS_VH)  # now found before include/defs.vh
        shadowed = update()
        self.assertEqual((shadowed.rebuilt, shadowed.stamp_touched), (True, True))

    @needs("update", "--explain")
    @needs("check", "--explain")
    def test_the_reason_names_the_changed_file(self):
        self.write_design()
        self.update()
        set_mtime("include/defs.vh", OLD_TIME + 4e9)
        answer = self.check()
        self.assertFalse(answer.up_to_date)
        self.assertIn("include/defs.vh", answer.reason)
        again = self.update()
        self.assertTrue(again.rebuilt)
        self.assertIn("include/defs.vh", again.reason)

    @needs("update", "-D", "--explain")
    def test_changed_define_is_a_reason_to_rebuild(self):
        self.write_design()
        self.update()
        self.assertFalse(self.check(defines={"WIDE": None}).up_to_date)
        changed = self.update(defines={"WIDE": None})
        self.assertTrue(changed.rebuilt)
        self.assertIsNotNone(changed.reason)
        self.assertFalse(self.update(defines={"WIDE": None}).rebuilt)

    @needs("update", "--compiler", "--explain")
    @needs("check", "--compiler", "--explain")
    def test_changed_compiler_is_a_reason_to_rebuild(self):
        self.write_design()
        self.update()
        answer = self.check(compiler="verilator")
        self.assertFalse(answer.up_to_date)
        self.assertIn("--compiler", answer.reason)
        changed = self.update(compiler="verilator")
        self.assertTrue(changed.rebuilt)
        self.assertIn("--compiler", changed.reason)
        self.assertFalse(self.update(compiler="verilator").rebuilt)
        self.assertIn("--compiler", self.update(compiler="icarus").reason)

    def test_check_against_a_reference_time(self):
        self.write_design()
        self.update()
        cases = [
            ("before the root", {"since": OLD_TIME - 1}, False),
            ("after everything", {"since": OLD_TIME + 1}, True),
        ]
        for name, options, expected in cases:
            with self.subTest(name):
                self.assertIs(self.check(**options).up_to_date, expected)
        with self.assertRaises(hdlix.HdlixError):
            self.check(since=float("nan"))

    def test_missing_document_is_not_up_to_date(self):
        self.write_design()
        answer = self.check()
        self.assertFalse(answer.up_to_date)
        self.assertIsNotNone(answer.reason)

    @needs("update", "--strict")
    def test_unresolved_include_is_reported_by_update(self):
        self.write("rtl/top.sv", b'`include "nowhere.vh"\nmodule top; endmodule\n')
        result = self.update()
        self.assertEqual(result.unresolved, [hdlix.Unresolved("rtl/top.sv", "nowhere.vh")])

    def test_names_that_are_not_utf8_keep_their_bytes(self):
        # Bytes that are not UTF-8, and a quote and a backslash that JSON escapes.
        root = b'rtl/t\xff"\\op.sv'
        database = b"d\xfe.json"
        self.write(root, b'`include "gone\xfe.vh"\nmodule top; endmodule\n')
        for directory in (".", "rtl"):
            set_mtime(directory, OLD_TIME)
        missing = [hdlix.Unresolved(os.fsdecode(root), os.fsdecode(b"gone\xfe.vh"))]
        first = hdlix.update(database, [root], stamp=b"s\xff.stamp")
        self.assertEqual(first, hdlix.UpdateResult(True, "missing", missing, True))
        self.assertTrue(os.path.isfile(database))
        self.assertEqual(hdlix.update(database, [root]), hdlix.UpdateResult(False, None, missing))
        self.assertEqual(hdlix.check(database, [root]), hdlix.CheckResult(True, None))


class CommandPathTest(TreeTestCase):
    def test_variable_naming_nothing_gives_os_error(self):
        missing = os.path.join(self.root, "no", "hdlix")
        old = os.environ.get("HDLIX_COMMAND")
        os.environ["HDLIX_COMMAND"] = missing
        self.addCleanup(lambda: os.environ.__setitem__("HDLIX_COMMAND", old) if old is not None
                        else os.environ.pop("HDLIX_COMMAND"))
        with self.assertRaisesRegex(OSError, "HDLIX_COMMAND"):
            hdlix.dependencies(["rtl/top.sv"])


if __name__ == "__main__":
    unittest.main()


@needs("order", "--format")
class DesignUnitsTest(TreeTestCase):
    """order(), tops= and library search: what `hdlix order`, --top, -y and -v do."""

    def write_units(self):
        self.write("rtl/top.sv", b"module top import cfg_pkg::*; ();\n  leaf u ();\nendmodule\n")
        self.write("rtl/cfg_pkg.sv", b"package cfg_pkg;\nendpackage\n")
        self.write("rtl/spare.sv", b"module spare;\nendmodule\n")
        self.write("lib/leaf.v", b"module leaf;\nendmodule\n")
        # The library directory is watched, and one written in the tick a build starts is not
        # trusted: a second update right after the first would rebuild.
        for directory in ("lib", "rtl", "."):
            set_mtime(directory, OLD_TIME)

    def test_order_puts_packages_first_and_follows_library_search(self):
        self.write_units()
        roots = ["rtl/top.sv", "rtl/spare.sv", "rtl/cfg_pkg.sv"]
        self.assertEqual(hdlix.order(roots, library_dirs=["lib"]),
                         ["rtl/spare.sv", "rtl/cfg_pkg.sv", "rtl/top.sv", "lib/leaf.v"])
        self.assertEqual(hdlix.order(roots, tops=["top"]), ["rtl/cfg_pkg.sv", "rtl/top.sv"])
        self.assertEqual(hdlix.order(["rtl/top.sv"], library_files=["lib/leaf.v"],
                                     library_extensions=[".sv"], compiler="icarus"),
                         ["rtl/top.sv", "lib/leaf.v"])

    def test_tops_trim_the_dependencies_and_the_kept_document(self):
        self.write_units()
        roots = ["rtl/top.sv", "rtl/spare.sv", "rtl/cfg_pkg.sv"]
        found = hdlix.dependencies(roots, tops=["top"], library_dirs=["lib"])
        self.assertEqual(found.files, ["lib/leaf.v", "rtl/cfg_pkg.sv", "rtl/top.sv"])
        first = hdlix.update("deps.json", roots, tops=["top"], library_dirs=["lib"])
        self.assertTrue(first.rebuilt)
        again = hdlix.update("deps.json", roots, tops=["top"], library_dirs=["lib"])
        self.assertFalse(again.rebuilt)
        self.assertTrue(hdlix.check("deps.json", roots, tops=["top"], library_dirs=["lib"])
                        .up_to_date)
        self.assertFalse(hdlix.check("deps.json", roots, tops=["spare"],
                                     library_dirs=["lib"]).up_to_date)

    def test_errors_raise(self):
        self.write_units()
        with self.assertRaisesRegex(hdlix.HdlixError, "no source declares the top unit 'nope'"):
            hdlix.order(["rtl/top.sv"], tops=["nope"])
        self.write("rtl/a.sv", b"package a; import b::*; endpackage\n")
        self.write("rtl/b.sv", b"package b; import a::*; endpackage\n")
        with self.assertRaisesRegex(hdlix.HdlixError, "package cycle: rtl/a.sv uses b"):
            hdlix.order(["rtl/a.sv", "rtl/b.sv"])
        with self.assertRaises(TypeError):
            hdlix.order(["rtl/top.sv"], tops="top")
