"""tools/setup.sh against stand-ins for dpkg-query, id, sudo and apt-get: it installs exactly
the missing packages, through sudo when not root, and where it cannot install it prints the
command to run and stops."""

import os
import subprocess
import sys
import tempfile
import unittest

SETUP = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__)))), "tools", "setup.sh")
BASH = "/bin/bash"

# Each stand-in is a shell script on builtins only, since PATH holds nothing but them.
STUBS = {
    # Reports every package installed except those listed in STUB_MISSING.
    "dpkg-query": 'for p; do :; done\n'
                  'case " $STUB_MISSING " in *" $p "*) exit 1 ;; esac\n'
                  'printf "install ok installed"\n',
    "id": 'printf "%s\\n" "$STUB_UID"\n',
    "sudo": 'printf "sudo\\n" >> "$STUB_LOG"\n"$@"\n',
    "env": 'printf "env %s\\n" "$1" >> "$STUB_LOG"\nshift\n"$@"\n',
    "apt-get": 'printf "apt-get %s\\n" "$*" >> "$STUB_LOG"\n'
               'case "$1" in install) exit "${STUB_INSTALL_STATUS:-0}" ;; esac\n',
}


class SetupScriptTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="hdlix-setup-")
        self.addCleanup(scratch.cleanup)
        self.bin = os.path.join(scratch.name, "bin")
        os.mkdir(self.bin)
        self.log = os.path.join(scratch.name, "log")

    def stub(self, *names):
        for name in names:
            path = os.path.join(self.bin, name)
            with open(path, "w") as file:
                file.write("#!/bin/sh\n" + STUBS[name])
            os.chmod(path, 0o755)

    def run_setup(self, group, missing="", uid="0", install_status="0"):
        env = {"PATH": self.bin, "STUB_MISSING": missing, "STUB_UID": uid,
               "STUB_LOG": self.log, "STUB_INSTALL_STATUS": install_status}
        result = subprocess.run([BASH, SETUP, group], env=env, capture_output=True, text=True)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as file:
                calls = file.read().splitlines()
        return result, calls

    def test_installs_exactly_what_is_missing(self):
        # (uid, stand-ins present, the calls expected)
        install = "apt-get install -y -q ninja-build libcli11-dev"
        cases = [
            ("0", ("dpkg-query", "id", "env", "apt-get", "sudo"),
             ["apt-get update -q", "env DEBIAN_FRONTEND=noninteractive", install]),
            ("1000", ("dpkg-query", "id", "env", "apt-get", "sudo"),
             ["sudo", "apt-get update -q", "sudo", "env DEBIAN_FRONTEND=noninteractive",
              install]),
        ]
        for uid, stubs, expected in cases:
            with self.subTest(uid=uid):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.stub(*stubs)
                result, calls = self.run_setup("build", missing="libcli11-dev ninja-build",
                                               uid=uid)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(calls, expected)
                self.assertIn("installing ninja-build libcli11-dev", result.stdout)

    def test_nothing_missing_calls_nothing(self):
        self.stub("dpkg-query", "id", "env", "apt-get", "sudo")
        for group in ("build", "test", "ci"):
            with self.subTest(group=group):
                result, calls = self.run_setup(group, missing="not-in-any-list", uid="1000")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.assertEqual(calls, [])

    def test_groups_add_up(self):
        # A package of the build group is wanted by every group; the peer tools only from test on.
        self.stub("dpkg-query", "id", "env", "apt-get")
        for group, wanted in (("build", False), ("test", True), ("ci", True)):
            with self.subTest(group=group):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result, calls = self.run_setup(group, missing="cmake verilator iverilog")
                self.assertEqual(result.returncode, 0, result.stderr)
                expected = "cmake verilator iverilog" if wanted else "cmake"
                self.assertEqual(calls[-1], "apt-get install -y -q " + expected)

    def test_cannot_install_prints_the_command_and_stops(self):
        command = "  sudo apt-get update && sudo apt-get install -y -q cmake graphviz\n"
        # (why, uid, stand-ins present, apt-get install status, calls made before stopping)
        cases = [
            ("not root and sudo not found", "1000", ("dpkg-query", "id", "env", "apt-get"),
             "0", []),
            ("apt-get not found", "0", ("dpkg-query", "id", "env", "sudo"), "0", []),
            ("apt-get install failed", "0", ("dpkg-query", "id", "env", "apt-get"), "100",
             ["apt-get update -q", "env DEBIAN_FRONTEND=noninteractive",
              "apt-get install -y -q cmake graphviz"]),
        ]
        for why, uid, stubs, status, expected_calls in cases:
            with self.subTest(why=why):
                for name in os.listdir(self.bin):
                    os.remove(os.path.join(self.bin, name))
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.stub(*stubs)
                result, calls = self.run_setup("test", missing="cmake graphviz", uid=uid,
                                               install_status=status)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr, f"hdlix setup: {why}; install the missing "
                                 "packages with:\n" + command)
                self.assertEqual(calls, expected_calls)

    def test_unknown_group_is_a_usage_error(self):
        self.stub("dpkg-query", "id", "env", "apt-get")
        for args in (["nonsense"], []):
            result = subprocess.run([BASH, SETUP, *args], env={"PATH": self.bin},
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)
            self.assertIn("usage:", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
