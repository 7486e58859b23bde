"""What a finished command gave, as the command-line test scripts compare it."""


class Result:
    def __init__(self, completed):
        self.rc = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr

    def __repr__(self):
        return "rc=%r out=%r err=%r" % (self.rc, self.out, self.err)
