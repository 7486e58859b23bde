"""Builds the include dependencies of one Verilog file and saves them as JSON, then checks them
the way the next run of a build tool would, building again only when something changed.

    python3 use_from_python.py ROOT [INCDIR...]
"""
import sys
import time

import hdlix


def main(root, *include_dirs):
    # Taken before the build reads anything: a file edited meanwhile counts as changed.
    built_at = time.time()
    with hdlix.Context(include_dirs=include_dirs, roots=[root]) as ctx:
        ctx.build()
        saved = ctx.json_bytes()  # keep these bytes until the next run
        for name, record in sorted(ctx.document()["file_info"].items()):
            print(name, "includes", record["includes"])

    with hdlix.Context(include_dirs=include_dirs, roots=[root]) as ctx:
        ctx.load_json(saved)
        if ctx.is_up_to_date(built_at):
            print("up to date")
        else:
            ctx.build()
            print("changed, built again")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} ROOT [INCDIR...]")
    try:
        main(*sys.argv[1:])
    except hdlix.HdlixError as error:
        sys.exit(f"hdlix: {error}")
