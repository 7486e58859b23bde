"""A scratch directory tree that the tests enter, with files at fixed modification times."""

import os
import shutil
import tempfile
import unittest

# 2020-09-13 12:26:40.5 UTC, exactly representable as a double.
OLD_TIME = 1600000000.5

# The tree that most tests build: a root including a guarded header from an include directory.
TOP_SV = b'`include "defs.vh"\n\nmodule top;\n  logic [`WIDTH-1:0] data;\nendmodule\n'
DEFS_VH = b"`ifndef DEFS_VH\n`define DEFS_VH\n`define WIDTH 8\n`endif\n"


def set_mtime(path, seconds):
    nanoseconds = round(seconds * 1_000_000_000)
    os.utime(path, ns=(nanoseconds, nanoseconds))


class TreeTestCase(unittest.TestCase):
    """Runs each test inside a fresh temporary directory, restored and removed afterwards."""

    def setUp(self):
        self._old_cwd = os.getcwd()
        self.root = tempfile.mkdtemp(prefix="hdlix-py-")
        os.chdir(self.root)
        self.addCleanup(self._leave)

    def _leave(self):
        os.chdir(self._old_cwd)
        shutil.rmtree(self.root)

    def write(self, path, content, mtime=OLD_TIME):
        """Writes bytes to a path (str or bytes) relative to the tree and sets its time."""
        directory = os.path.dirname(path)
        if directory:
            os.makedirs(directory, exist_ok=True)
        with open(path, "wb") as file:
            file.write(content)
        set_mtime(path, mtime)

    def write_design(self):
        self.write("rtl/top.sv", TOP_SV)
        self.write("include/defs.vh", DEFS_VH, mtime=1600000000.25)
