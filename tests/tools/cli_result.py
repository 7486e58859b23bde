"""What a finished command gave, as the command-line test scripts compare it, and how each
script takes the paths of the tools it runs."""
import argparse
import os
import sys
import unittest


class Result:
    def __init__(self, completed):
        self.rc = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr

    def __repr__(self):
        return "rc=%r out=%r err=%r" % (self.rc, self.out, self.err)


def run_tests(tools, names):
    """Reads --NAME PATH for each of names into tools, as absolute paths, then runs the
    script's test cases named by the remaining arguments."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument("--" + name)
    options, rest = parser.parse_known_args()
    for name, value in vars(options).items():
        if value:
            tools[name] = os.path.abspath(value)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
