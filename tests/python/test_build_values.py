"""The wheel, the sdist and the package they ship state the version that include/hdlix.h gives
and the library's file name that the build gives, whatever the copies in the sources say."""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import hdlix

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(hdlix.__file__)))

HEADER = """\
#define HDLIX_VERSION_MAJOR 7
#define HDLIX_VERSION_MINOR 8
#define HDLIX_VERSION_PATCH 19
"""


def assignment(text, name):
    return re.findall(rf'^{name} = "([^"]*)"$', text, re.MULTILINE)


class BuildValuesTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="hdlix-values-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        # A source tree whose header says 7.8.19 while the package's sources say otherwise.
        self.tree = os.path.join(self.scratch, "tree")
        self.python = os.path.join(self.tree, "python")
        shutil.copytree(SOURCE, self.python,
                        ignore=shutil.ignore_patterns("__pycache__", "_installed.py"))
        self.write_header(HEADER)
        self.out = os.path.join(self.scratch, "out")
        os.mkdir(self.out)

    def write_header(self, text):
        os.makedirs(os.path.join(self.tree, "include"), exist_ok=True)
        with open(os.path.join(self.tree, "include", "hdlix.h"), "w") as file:
            file.write(text)

    def backend(self, directory, call):
        """Runs a hook of the build backend in directory, as pip does; returns its result."""
        code = f"import build_backend\nprint(build_backend.{call})\n"
        return subprocess.run([sys.executable, "-B", "-c", code], cwd=directory,
                              capture_output=True, text=True,
                              env=dict(os.environ, PYTHONPATH=directory))

    def wheel_members(self, name):
        with zipfile.ZipFile(os.path.join(self.out, name)) as wheel:
            return {member: wheel.read(member) for member in wheel.namelist()}

    def assert_package_states(self, members, version, soname):
        init = members["hdlix/__init__.py"].decode()
        library = members["hdlix/_library.py"].decode()
        self.assertEqual(assignment(init, "__version__"), [version])
        self.assertEqual(assignment(library, "SONAME"), [soname])
        metadata = members[f"hdlix-{version}.dist-info/METADATA"].decode().splitlines()
        self.assertIn(f"Version: {version}", metadata)

    def test_binary_wheel_takes_the_header_version_and_the_builds_file_name(self):
        library = os.path.join(self.scratch, "libbuilt.so.7.8.19")
        with open(library, "wb") as file:
            file.write(b"not really a library")
        script = os.path.join(self.python, "build_backend.py")
        result = subprocess.run([sys.executable, "-B", script, "--library", library,
                                 "--soname", "libbuilt.so.7", self.out],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        name = os.path.basename(result.stdout.strip())
        self.assertRegex(name, r"^hdlix-7\.8\.19-py3-none-\w+\.whl$")
        members = self.wheel_members(name)
        self.assert_package_states(members, "7.8.19", "libbuilt.so.7")
        self.assertEqual(members["hdlix/libbuilt.so.7"], b"not really a library")
        self.assertNotIn("hdlix/vuzidudi.ro.1", members)

    def test_pure_wheel_and_sdist_take_the_header_version(self):
        with open(os.path.join(self.python, "hdlix", "_library.py")) as file:
            source_soname = assignment(file.read(), "SONAME")
        result = self.backend(self.python, f"build_wheel({self.out!r})")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "hdlix-7.8.19-py3-none-any.whl\n")
        # No build names the library here: the package keeps the name its sources give.
        self.assert_package_states(self.wheel_members("hdlix-7.8.19-py3-none-any.whl"), "7.8.19",
                                   *source_soname)

        result = self.backend(self.python, f"build_sdist({self.out!r})")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "hdlix-7.8.19.tar.gz\n")
        # Unpacked away from the source tree, the sdist still builds the same version.
        unpacked = os.path.join(self.scratch, "unpacked")
        with tarfile.open(os.path.join(self.out, "hdlix-7.8.19.tar.gz")) as archive:
            archive.extractall(unpacked)
        sdist_dir = os.path.join(unpacked, "hdlix-7.8.19")
        os.remove(os.path.join(self.out, "hdlix-7.8.19-py3-none-any.whl"))
        result = self.backend(sdist_dir, f"build_wheel({self.out!r})")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "hdlix-7.8.19-py3-none-any.whl\n")
        self.assert_package_states(self.wheel_members("hdlix-7.8.19-py3-none-any.whl"), "7.8.19",
                                   *source_soname)

    def test_a_header_without_a_whole_version_is_refused(self):
        for name, header in [
                ("no patch", "#define HDLIX_VERSION_MAJOR 7\n#define HDLIX_VERSION_MINOR 8\n"),
                ("two majors", HEADER + "#define HDLIX_VERSION_MAJOR 8\n"),
                ("not a number", HEADER.replace("19", "x"))]:
            with self.subTest(name):
                self.write_header(header)
                result = self.backend(self.python, f"build_wheel({self.out!r})")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("needs one line '#define HDLIX_VERSION_", result.stderr)
                self.assertEqual(os.listdir(self.out), [])


if __name__ == "__main__":
    unittest.main()
