"""The wheel that the CMake build writes: installed with pip into a fresh virtual environment,
the README's Python example runs with no environment variable, on the library in the wheel."""

import glob
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

WHEEL_DIR = os.environ.get("HDLIX_WHEEL_DIR", "")
SOURCE_DIR = os.environ["HDLIX_SOURCE_DIR"]
# What the environment of the test runner sets for the other tests, and a user has not.
UNSET = ("HDLIX_LIBRARY", "HDLIX_COMMAND", "LD_LIBRARY_PATH", "PYTHONPATH", "PYTHONHOME")


def clean_env():
    env = {k: v for k, v in os.environ.items() if k not in UNSET}
    env.update(PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
    return env


@unittest.skipUnless(WHEEL_DIR, "the build writes no wheel (HDLIX_BUILD_WHEEL is OFF)")
class WheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wheels = glob.glob(os.path.join(WHEEL_DIR, "hdlix-*.whl"))
        if len(wheels) != 1:
            raise AssertionError(f"expected one wheel in {WHEEL_DIR}, found {wheels}")
        cls.wheel = wheels[0]
        scratch = tempfile.TemporaryDirectory(prefix="hdlix-wheel-")
        cls.addClassCleanup(scratch.cleanup)
        cls.scratch = scratch.name
        # The README's two commands, with --no-index so that nothing comes from a network.
        cls.venv = os.path.join(cls.scratch, "v")
        subprocess.run([sys.executable, "-m", "venv", cls.venv], check=True, env=clean_env())
        install = subprocess.run([os.path.join(cls.venv, "bin", "pip"), "install", "--no-index",
                                  cls.wheel], capture_output=True, text=True, env=clean_env())
        if install.returncode != 0:
            raise AssertionError(install.stdout + install.stderr)

    def venv_python(self, *args, cwd=None):
        return subprocess.run([os.path.join(self.venv, "bin", "python"), *args],
                              capture_output=True, text=True, env=clean_env(),
                              cwd=cwd or self.scratch)

    def test_wheel_carries_the_library_and_the_command_line_for_this_platform(self):
        with zipfile.ZipFile(self.wheel) as wheel:
            names = set(wheel.namelist())
            wheel_file = wheel.read("hdlix-1.0.0.dist-info/WHEEL").decode()
            command_mode = wheel.getinfo("hdlix/bin/hdlix").external_attr >> 16
        self.assertTrue({"hdlix/vuzidudi.ro.1", "hdlix/bin/hdlix", "hdlix/py.typed"} <= names)
        self.assertIn("Root-Is-Purelib: false\n", wheel_file)
        self.assertRegex(os.path.basename(self.wheel), r"^hdlix-1\.0\.0-py3-none-linux_\w+\.whl$")
        self.assertEqual(command_mode & 0o111, 0o111)

    def test_readme_example_runs_on_the_library_in_the_wheel(self):
        tiny = os.path.join(SOURCE_DIR, "examples", "tiny")
        result = self.venv_python(os.path.join(SOURCE_DIR, "examples", "use_from_python.py"),
                                  "rtl/top.sv", "include", "lib", cwd=tiny)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("rtl/top.sv includes", result.stdout)
        self.assertTrue(result.stdout.endswith("up to date\n"), result.stdout)

        where = self.venv_python("-c", "import hdlix; print(hdlix.library_path())")
        self.assertEqual(where.returncode, 0, where.stderr)
        self.assertTrue(where.stdout.startswith(os.path.join(self.venv, "lib")), where.stdout)
        self.assertTrue(where.stdout.endswith("/site-packages/hdlix/vuzidudi.ro.1\n"))

    def test_command_line_powers_run_the_command_in_the_wheel(self):
        tiny = os.path.join(SOURCE_DIR, "examples", "tiny")
        result = self.venv_python("-c", "import hdlix\n"
                                  "print(hdlix.command_path())\n"
                                  "found = hdlix.dependencies(['rtl/top.sv'], "
                                  "include_dirs=['include', 'lib'])\n"
                                  "print(found.files)\n", cwd=tiny)
        self.assertEqual(result.returncode, 0, result.stderr)
        where, files = result.stdout.splitlines()
        self.assertTrue(where.startswith(os.path.join(self.venv, "lib")), where)
        self.assertTrue(where.endswith("/site-packages/hdlix/bin/hdlix"), where)
        self.assertEqual(files, "['include/bus.vh', 'include/defs.vh', 'lib/bus_types.vh', "
                         "'rtl/top.sv']")


if __name__ == "__main__":
    unittest.main()
