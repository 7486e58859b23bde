"""Where the package finds the shared object. Each case runs a fresh interpreter, since a
process loads the library once."""

import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import hdlix

PACKAGE_DIR = os.path.dirname(os.path.abspath(hdlix.__file__))
# The library of the build under test, named by the test runner.
BUILT_LIBRARY = os.environ["HDLIX_LIBRARY"]


class LibrarySearchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="hdlix-loader-")
        self.addCleanup(shutil.rmtree, self.scratch)
        # A copy of the package that no install has touched.
        self.site = os.path.join(self.scratch, "site")
        self.package = os.path.join(self.site, "hdlix")
        shutil.copytree(PACKAGE_DIR, self.package,
                        ignore=shutil.ignore_patterns("__pycache__", "_installed.py"))

    def place_library(self, *parts):
        path = os.path.join(self.scratch, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(BUILT_LIBRARY, path)
        return path

    def run_python(self, code, library_variable=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("HDLIX_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
        env["PYTHONPATH"] = self.site
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        if library_variable is not None:
            env["HDLIX_LIBRARY"] = library_variable
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True, cwd=self.scratch)

    def loaded_from(self, library_variable=None):
        result = self.run_python(
            "import hdlix\n"
            "with hdlix.Context() as c:\n"
            "    c.build()\n"
            "print(hdlix.library_path())\n", library_variable)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.rstrip("\n")

    def test_library_beside_the_package_is_found(self):
        beside = self.place_library("site", "hdlix", "vuzidudi.ro.1")
        self.assertEqual(self.loaded_from(), beside)

    def test_environment_variable_comes_before_the_package_directory(self):
        self.place_library("site", "hdlix", "vuzidudi.ro.1")
        named = self.place_library("elsewhere", "vuzidudi.ro.1")
        self.assertEqual(self.loaded_from(named), named)

    def test_environment_variable_naming_nothing_is_not_silently_replaced(self):
        self.place_library("site", "hdlix", "vuzidudi.ro.1")
        missing = os.path.join(self.scratch, "no", "such", "vuzidudi.ro.1")
        result = self.run_python("import hdlix\nhdlix.Context()\n", missing)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("OSError", result.stderr)
        self.assertIn(missing, result.stderr)
        self.assertIn("HDLIX_LIBRARY", result.stderr)

    def test_environment_variable_naming_another_library_gives_os_error(self):
        # The C library loads fine but lacks the nine functions.
        other = ctypes.util.find_library("c")
        self.place_library("site", "hdlix", "vuzidudi.ro.1")
        result = self.run_python(
            "import hdlix\n"
            "try:\n"
            "    hdlix.Context()\n"
            "except OSError as error:\n"
            "    print(error)\n", other)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"{other}: not the hdlix library", result.stdout)
        self.assertIn("hdlix_create", result.stdout)

    def test_import_does_not_need_the_library(self):
        result = self.run_python("import hdlix\nprint(hdlix.__version__)\n",
                                 os.path.join(self.scratch, "absent.so"))
        self.assertEqual((result.returncode, result.stdout), (0, "1.0.0\n"), result.stderr)

    def test_path_recorded_by_the_install_is_found(self):
        # The layout `cmake --install` makes: <prefix>/lib/pythonX.Y/site-packages/hdlix.
        installed = self.place_library("site", "lib", "vuzidudi.ro.1")
        with open(os.path.join(self.package, "_installed.py"), "w") as file:
            file.write('LIBRARY = "../lib/vuzidudi.ro.1"\n')
        self.assertEqual(self.loaded_from(), installed)

    def test_package_directory_comes_before_the_recorded_install(self):
        self.place_library("site", "lib", "vuzidudi.ro.1")
        with open(os.path.join(self.package, "_installed.py"), "w") as file:
            file.write('LIBRARY = "../lib/vuzidudi.ro.1"\n')
        beside = self.place_library("site", "hdlix", "vuzidudi.ro.1")
        self.assertEqual(self.loaded_from(), beside)


if __name__ == "__main__":
    unittest.main()
