#!/usr/bin/env bash
# The main job of hdlix on the bundled example, from a fresh clone: unless $HDLIX names a built
# command line, installs what the build needs and the machine lacks (tools/setup.sh build) and
# builds the library and the command line (the release preset), then works in a temporary copy
# of examples/tiny so that the clone stays clean. Shows the include tree, writes the dependency
# document, checks it (up to date), touches a header and checks again (not up to date).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${HDLIX:-}" ]; then
  (cd "$repo" && tools/setup.sh build && cmake --preset release --log-level=WARNING &&
    cmake --build --preset release)
  HDLIX="$repo/build/release/bin/hdlix"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/hdlix-demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# -p keeps the sources' times, so that they predate the document written below.
cp -Rp "$repo/examples/tiny/." "$work/"
cd "$work"

hdlix() { "$HDLIX" "$@"; }
show() {
  printf '\n$ %s\n' "$*"
  "$@"
}

roots=(rtl/top.sv rtl/alu.sv rtl/uart.sv)
show hdlix deps -I include -I lib --format tree "${roots[@]}"
show hdlix scan -I include -I lib -o deps.json "${roots[@]}"
show hdlix check deps.json -I include -I lib "${roots[@]}"
show touch include/defs.vh
status=0
show hdlix check deps.json -I include -I lib "${roots[@]}" || status=$?
echo "(exit status $status: 1 means not up to date)"
[ "$status" -eq 1 ]
