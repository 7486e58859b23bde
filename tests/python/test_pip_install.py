"""`pip install --no-build-isolation ./python` works offline and gives a working package."""

import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import hdlix

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(hdlix.__file__)))


def pip(*args):
    command = [sys.executable, "-m", "pip", *args, "--no-index", "--disable-pip-version-check",
               "--no-input", "--quiet"]
    env = dict(os.environ, PIP_ROOT_USER_ACTION="ignore", PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run(command, env=env, capture_output=True, text=True)


class PipInstallTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="hdlix-pip-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def test_install_without_build_isolation_or_index_gives_a_working_package(self):
        target = os.path.join(self.scratch, "target")
        result = pip("install", "--no-build-isolation", "--no-compile", "--target", target, SOURCE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        installed = sorted(os.listdir(os.path.join(target, "hdlix")))
        self.assertEqual(installed, ["__init__.py", "_command.py", "_context.py", "_library.py",
                                     "py.typed"])
        with open(os.path.join(target, "hdlix-1.0.0.dist-info", "METADATA")) as file:
            metadata = file.read().splitlines()
        self.assertIn("Name: hdlix", metadata)
        self.assertIn("Version: 1.0.0", metadata)

        # The installed copy, not the source tree, answers; the library comes from HDLIX_LIBRARY.
        code = ("import hdlix\n"
                "print(hdlix.__file__)\n"
                "print(hdlix.scan([]))\n")
        env = dict(os.environ, PYTHONPATH=target, PYTHONDONTWRITEBYTECODE="1")
        run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                             text=True, cwd=self.scratch)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, os.path.join(target, "hdlix", "__init__.py") + "\n"
                         + "{'root_files': [], 'file_info': {}}\n")

    def test_wheel_lists_every_file_with_its_hash(self):
        result = pip("wheel", "--no-build-isolation", "--no-deps", "--wheel-dir", self.scratch,
                     SOURCE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with zipfile.ZipFile(os.path.join(self.scratch, "hdlix-1.0.0-py3-none-any.whl")) as wheel:
            names = sorted(wheel.namelist())
            record = wheel.read("hdlix-1.0.0.dist-info/RECORD").decode()
            wheel_file = wheel.read("hdlix-1.0.0.dist-info/WHEEL").decode()
            contents = {name: wheel.read(name) for name in names}
        self.assertEqual(names, [
            "hdlix-1.0.0.dist-info/METADATA", "hdlix-1.0.0.dist-info/RECORD",
            "hdlix-1.0.0.dist-info/WHEEL", "hdlix-1.0.0.dist-info/top_level.txt",
            "hdlix/__init__.py", "hdlix/_command.py", "hdlix/_context.py", "hdlix/_library.py",
            "hdlix/py.typed",
        ])
        rows = [line.split(",") for line in record.splitlines()]
        self.assertEqual(sorted(row[0] for row in rows), names)
        for name, digest, size in rows:
            if name.endswith("/RECORD"):
                self.assertEqual((digest, size), ("", ""))
                continue
            data = contents[name]
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            self.assertEqual((digest, size), ("sha256=" + expected.decode(), str(len(data))), name)
        self.assertIn("Tag: py3-none-any\n", wheel_file)
        self.assertIn("Root-Is-Purelib: true\n", wheel_file)

    def test_versions_agree(self):
        with open(os.path.join(SOURCE, "pyproject.toml")) as file:
            self.assertIn('\nversion = "%s"\n' % hdlix.__version__, file.read())
        self.assertEqual(hdlix.__version__, os.environ["HDLIX_PROJECT_VERSION"])


if __name__ == "__main__":
    unittest.main()
