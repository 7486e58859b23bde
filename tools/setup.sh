#!/usr/bin/env bash
# Installs the Debian packages that a job of this repository needs and the machine lacks. Every
# list of packages lives here; the README's commands and .ci/run call this script.
#   tools/setup.sh build    compile the library and the command line (the demo, an install)
#   tools/setup.sh test     also run the test suite: GoogleTest, Python, Make, the peer tools
#   tools/setup.sh ci       also the sanitizers, fuzzers and benchmarks of .ci/run
# As root it runs apt-get itself, otherwise through sudo. Where it cannot (no apt-get, no sudo,
# or the install fails) it prints the exact command to run and exits with status 1.
set -euo pipefail

build=(cmake ninja-build g++ libcli11-dev)
test=("${build[@]}" make pkgconf binutils libgtest-dev libgmock-dev python3 python3-pip
  python3-venv mypy graphviz verilator iverilog)
ci=("${test[@]}" clang libclang-rt-14-dev clang-tidy libbenchmark-dev)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  ci) wanted=("${ci[@]}") ;;
  *)
    echo "usage: $0 build|test|ci" >&2
    exit 2
    ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
((${#missing[@]})) || exit 0

install=(apt-get install -y -q "${missing[@]}")
refuse() {
  echo "hdlix setup: $1; install the missing packages with:" >&2
  echo "  sudo apt-get update && sudo ${install[*]}" >&2
  exit 1
}

command -v apt-get >/dev/null 2>&1 || refuse "apt-get not found"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || refuse "not root and sudo not found"
  as_root=(sudo)
fi
echo "hdlix setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q || refuse "apt-get update failed"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}" ||
  refuse "apt-get install failed"
