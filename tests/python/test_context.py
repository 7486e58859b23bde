"""hdlix.Context, HdlixError and hdlix.scan against the real shared object."""

import datetime
import pathlib
import subprocess
import sys
import textwrap
import threading
import unittest

import hdlix
from hdlix_test_support import DEFS_VH, OLD_TIME, TreeTestCase, set_mtime

EMPTY_DOCUMENT = b'{"root_files": [], "file_info": {}}'

TOP_RECORD = {"name": "rtl/top.sv", "timestamp": 1600000000.5, "includes": ["include/defs.vh"]}
DEFS_RECORD = {"name": "include/defs.vh", "timestamp": 1600000000.25, "includes": []}
DESIGN_DOCUMENT = {
    "root_files": [TOP_RECORD],
    "file_info": {"rtl/top.sv": TOP_RECORD, "include/defs.vh": DEFS_RECORD},
}


class ContextLifetimeTest(unittest.TestCase):
    def test_with_block_closes_the_handle(self):
        with hdlix.Context() as context:
            self.assertFalse(context.closed)
            self.assertEqual(context.json_bytes(), EMPTY_DOCUMENT)
        self.assertTrue(context.closed)
        for operation in (context.build, context.json_bytes, context.document,
                          lambda: context.add_root_file("a.sv"),
                          lambda: context.load_json(EMPTY_DOCUMENT),
                          lambda: context.is_up_to_date(0.0)):
            with self.subTest(operation=operation):
                with self.assertRaisesRegex(ValueError, "closed"):
                    operation()

    def test_leaving_with_block_by_exception_closes_the_handle(self):
        with self.assertRaises(KeyError):
            with hdlix.Context() as context:
                raise KeyError("boom")
        self.assertTrue(context.closed)

    def test_close_twice_is_harmless(self):
        context = hdlix.Context()
        context.close()
        context.close()
        self.assertTrue(context.closed)
        with self.assertRaises(ValueError):
            with context:
                pass


class CloseDuringBuildTest(TreeTestCase):
    """close() in one thread while build() runs in another: ctypes lets the second thread run
    during the build, and releasing the handle then would pull it from under the library. Run
    in a child interpreter, so that a crash fails this test instead of ending the run."""

    CHILD = textwrap.dedent("""
        import sys, threading, time
        import hdlix
        roots = sys.argv[1:]
        outcomes = []
        for attempt in range(20):
            context = hdlix.Context(include_dirs=["include"], roots=roots)
            started = threading.Event()
            def build():
                started.set()
                try:
                    context.build()
                    outcomes.append("built")
                except ValueError as error:  # close() got there first
                    outcomes.append(str(error))
            worker = threading.Thread(target=build)
            worker.start()
            started.wait()
            time.sleep(0.001 * (attempt % 5))
            context.close()
            worker.join()
            assert context.closed
            try:
                context.build()
                outcomes.append("built after close")
            except ValueError:
                pass
        print(sorted(set(outcomes)))
        """)

    def test_close_waits_for_a_build_running_in_another_thread(self):
        # Enough files that the build is still running when close() is called.
        roots = []
        for index in range(400):
            name = f"rtl/m{index}.sv"
            self.write(name, b'`include "defs.vh"\nmodule m; endmodule\n' * 20)
            roots.append(name)
        self.write("include/defs.vh", DEFS_VH)
        result = subprocess.run([sys.executable, "-c", self.CHILD, *roots], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(result.stdout, ("['built']\n", "['built', 'operation on a closed "
                                      "hdlix.Context']\n", "['operation on a closed "
                                      "hdlix.Context']\n"))

    def test_calls_from_two_threads_take_turns(self):
        self.write_design()
        with hdlix.Context(include_dirs=["include"], roots=["rtl/top.sv"]) as context:
            errors = []

            def work():
                try:
                    for _ in range(50):
                        context.build()
                        self.assertEqual(context.document(), DESIGN_DOCUMENT)
                except Exception as error:  # reported below, on the main thread
                    errors.append(error)

            workers = [threading.Thread(target=work) for _ in range(2)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
            self.assertEqual(errors, [])


class PathArgumentTest(TreeTestCase):
    def test_bytes_path_reaches_the_library_and_comes_back_exactly(self):
        name = b"caf\xe9 \xff.sv"  # not UTF-8
        self.write(name, b"module m; endmodule\n")
        with hdlix.Context(roots=[name]) as context:
            context.build()
            self.assertIn(b'{"name": "caf\xe9 \xff.sv", "timestamp": 1600000000.500000, ',
                          context.json_bytes())
            document = context.document()
        recorded = document["root_files"][0]["name"]
        self.assertEqual(recorded.encode("utf-8", "surrogateescape"), name)
        self.assertEqual(list(document["file_info"]), [recorded])

    def test_str_path_is_encoded_as_the_file_system_does(self):
        self.write("café.sv", b"module m; endmodule\n")
        with hdlix.Context(roots=["café.sv"]) as context:
            context.build()
            self.assertIn(b'"name": "caf\xc3\xa9.sv"', context.json_bytes())
            self.assertEqual(context.document()["root_files"][0]["name"], "café.sv")

    def test_path_objects_and_add_methods_are_accepted(self):
        self.write_design()
        with hdlix.Context() as context:
            context.add_include_dir(pathlib.Path("include"))
            context.add_root_file(pathlib.Path("rtl/top.sv"))
            context.build()
            self.assertEqual(context.document(), DESIGN_DOCUMENT)

    def test_include_dirs_are_searched_in_the_order_given(self):
        self.write("rtl/top.sv", b'`include "defs.vh"\n')
        self.write("first/defs.vh", b"")
        self.write("second/defs.vh", b"")
        for include_dirs, expected in ((["first", "second"], "first/defs.vh"),
                                       ([b"second", b"first"], "second/defs.vh")):
            with self.subTest(include_dirs=include_dirs):
                document = hdlix.scan(["rtl/top.sv"], include_dirs)
                self.assertEqual(document["root_files"][0]["includes"], [expected])

    def test_path_with_nul_byte_is_refused_before_reaching_the_library(self):
        with hdlix.Context() as context:
            for path in ("a\0b.sv", b"a\0b.sv"):
                with self.subTest(path=path):
                    with self.assertRaisesRegex(ValueError, "null byte"):
                        context.add_root_file(path)
            # Nothing was added: a build with no roots succeeds with an empty database.
            context.build()
            self.assertEqual(context.json_bytes(), EMPTY_DOCUMENT)

    def test_single_path_instead_of_list_is_refused(self):
        for kwargs in ({"roots": "top.sv"}, {"roots": b"top.sv"},
                       {"include_dirs": pathlib.Path("include")}):
            with self.subTest(kwargs=kwargs):
                with self.assertRaisesRegex(TypeError, "list of paths"):
                    hdlix.Context(**kwargs)

    def test_path_of_wrong_type_is_refused(self):
        with hdlix.Context() as context:
            with self.assertRaises(TypeError):
                context.add_include_dir(3)


class BuildTest(TreeTestCase):
    def test_build_records_root_and_included_header(self):
        self.write_design()
        with hdlix.Context(include_dirs=["include"], roots=["rtl/top.sv"]) as context:
            context.build()
            self.assertEqual(context.document(), DESIGN_DOCUMENT)
            self.assertIsNone(context.error)

    def test_missing_root_raises_error_with_the_library_message(self):
        with hdlix.Context(roots=["missing.sv"]) as context:
            with self.assertRaises(hdlix.HdlixError) as raised:
                context.build()
            self.assertEqual(raised.exception.message, "Failed to open file: missing.sv")
            self.assertEqual(str(raised.exception), "Failed to open file: missing.sv")
            self.assertEqual(context.error, "Failed to open file: missing.sv")

    def test_error_message_keeps_non_utf8_path_bytes(self):
        with hdlix.Context(roots=[b"gone\xff.sv"]) as context:
            with self.assertRaises(hdlix.HdlixError) as raised:
                context.build()
        self.assertEqual(raised.exception.message_bytes, b"Failed to open file: gone\xff.sv")
        self.assertEqual(raised.exception.message.encode("utf-8", "surrogateescape"),
                         b"Failed to open file: gone\xff.sv")

    def test_successful_build_clears_the_previous_error(self):
        with hdlix.Context(roots=["late.sv"]) as context:
            with self.assertRaises(hdlix.HdlixError):
                context.build()
            self.write("late.sv", b"")
            context.build()
            self.assertIsNone(context.error)


class JsonTest(TreeTestCase):
    # One root record, so the byte order of file_info is fixed; \xff is not UTF-8.
    SAVED = (b'{"root_files": [{"name": "a.sv", "timestamp": 12.500000, "includes": ["b\xff.vh"]}],'
             b' "file_info": {"a.sv": {"name": "a.sv", "timestamp": 12.500000,'
             b' "includes": ["b\xff.vh"]}}}')

    def test_fresh_context_gives_the_empty_document(self):
        with hdlix.Context() as context:
            self.assertEqual(context.json_bytes(), EMPTY_DOCUMENT)
            self.assertEqual(context.json_text(), EMPTY_DOCUMENT.decode())
            self.assertEqual(context.document(), {"root_files": [], "file_info": {}})

    def test_loaded_document_is_written_back_byte_for_byte(self):
        text = self.SAVED.decode("utf-8", "surrogateescape")
        with hdlix.Context() as context:
            for form in (self.SAVED, text):
                with self.subTest(form=type(form).__name__):
                    context.load_json(form)
                    self.assertEqual(context.json_bytes(), self.SAVED)
                    self.assertEqual(context.json_text(), text)

    def test_document_dict_loads_back_exactly(self):
        with hdlix.Context() as context:
            context.load_json(self.SAVED)
            document = context.document()
            self.assertEqual(document["root_files"][0]["includes"], ["b\udcff.vh"])
            self.assertEqual(document["root_files"][0]["timestamp"], 12.5)
        with hdlix.Context() as context:
            context.load_json(document)
            self.assertEqual(context.json_bytes(), self.SAVED)

    def test_rejected_text_raises_error_with_the_library_message(self):
        with hdlix.Context() as context:
            for text in (b"", b"   ", b"[]", "\ufeff{}"):
                with self.subTest(text=text):
                    with self.assertRaises(hdlix.HdlixError) as raised:
                        context.load_json(text)
                    self.assertEqual(raised.exception.message, "Failed to parse JSON")
                    self.assertEqual(context.json_bytes(), EMPTY_DOCUMENT)

    def test_unsuitable_text_is_refused_before_reaching_the_library(self):
        with hdlix.Context() as context:
            with self.assertRaisesRegex(ValueError, "null byte"):
                context.load_json(b'{"root_files": []}\0')
            with self.assertRaises(TypeError):
                context.load_json(["root_files"])


class UpToDateTest(TreeTestCase):
    def setUp(self):
        super().setUp()
        self.write_design()
        # The second run's context: same include dirs and roots, the saved document loaded.
        with hdlix.Context(include_dirs=["include"], roots=["rtl/top.sv"]) as first:
            first.build()
            saved = first.json_bytes()
        self.context = hdlix.Context(include_dirs=["include"], roots=["rtl/top.sv"])
        self.addCleanup(self.context.close)
        self.context.load_json(saved)

    def test_reference_time_as_seconds(self):
        cases = [
            ("equal to the newest file", OLD_TIME, True),
            ("later", OLD_TIME + 1.0, True),
            ("integer seconds", 1600000001, True),
            ("before the root", OLD_TIME - 0.25, False),
        ]
        for name, reference, expected in cases:
            with self.subTest(name):
                self.assertIs(self.context.is_up_to_date(reference), expected)

    def test_reference_time_as_datetime(self):
        utc = datetime.timezone.utc
        same_instant = datetime.datetime(2020, 9, 13, 12, 26, 40, 500000, tzinfo=utc)
        cases = [
            ("aware, same instant", same_instant, True),
            ("aware, one microsecond earlier", same_instant - datetime.timedelta(microseconds=1),
             False),
            ("aware, other zone, same instant",
             same_instant.astimezone(datetime.timezone(datetime.timedelta(hours=-7))), True),
            ("naive means local time", datetime.datetime.fromtimestamp(OLD_TIME), True),
        ]
        for name, reference, expected in cases:
            with self.subTest(name):
                self.assertIs(self.context.is_up_to_date(reference), expected)

    def test_touched_header_makes_it_stale(self):
        set_mtime("include/defs.vh", OLD_TIME + 10)
        self.assertFalse(self.context.is_up_to_date(OLD_TIME + 5))
        self.assertTrue(self.context.is_up_to_date(OLD_TIME + 10))

    def test_reference_time_of_wrong_type_is_refused(self):
        for reference in ("1600000000", True, None, datetime.date(2020, 9, 13)):
            with self.subTest(reference=reference):
                with self.assertRaises(TypeError):
                    self.context.is_up_to_date(reference)

    def test_reference_time_that_is_not_finite_is_refused(self):
        # Any comparison with NaN is false, so "nothing is newer" would hold after every edit.
        set_mtime("include/defs.vh", OLD_TIME + 10)
        for reference in (float("nan"), float("inf"), float("-inf")):
            with self.subTest(reference=reference):
                with self.assertRaisesRegex(ValueError, "finite"):
                    self.context.is_up_to_date(reference)


class ScanTest(TreeTestCase):
    def test_scan_returns_the_document_in_one_call(self):
        self.write_design()
        self.assertEqual(hdlix.scan(["rtl/top.sv"], ["include"]), DESIGN_DOCUMENT)

    def test_scan_of_missing_root_raises(self):
        with self.assertRaisesRegex(hdlix.HdlixError, "^Failed to open file: nowhere.sv$"):
            hdlix.scan([b"nowhere.sv"])


if __name__ == "__main__":
    unittest.main()
