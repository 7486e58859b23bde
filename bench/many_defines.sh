#!/usr/bin/env bash
# Times a build given tens of thousands of predefined macros: `hdlix deps` of one root that
# includes N headers, each testing a few of the macros, with M +define+ lines in its file list,
# against the same build without them (the files' own cost). Both run as fresh processes,
# alternating (bench/alternate.c); the ratio is what the macros add. The two lists must be
# equal: the headers' includes do not depend on the macros.
#   bench/many_defines.sh [--files N] [--defines M] [--rounds R] [--hdlix PROGRAM]
#                         [--tree-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

files=1000
defines=50000
rounds=11
hdlix=""
tree_parent="${TMPDIR:-/tmp}"
while (($#)); do
  case "$1" in
    --files) files="$2"; shift ;;
    --defines) defines="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --hdlix) hdlix="$2"; shift ;;
    --tree-dir) tree_parent="$2"; shift ;;
    *) echo "usage: $0 [--files N] [--defines M] [--rounds R] [--hdlix PROGRAM] [--tree-dir DIR]" >&2
       exit 2 ;;
  esac
  shift
done

cmake --preset bench >/dev/null
cmake --build --preset bench --target hdlix_cli hdlix_alternate >/dev/null
bin="$PWD/build/bench/bench"
hdlix="$(realpath "${hdlix:-build/bench/bin/hdlix}")"

work="$tree_parent/hdlix-defines"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inc"
cd "$work"
for ((i = 0; i < files; ++i)); do
  printf '`include "h%d.vh"\n' "$i"
  # Each header's guard, and a branch on one of the predefined macros whose both sides
  # include the same file, so the list is the same with and without them.
  printf '`ifndef H%d\n`define H%d\n`ifdef D%d\n`include "leaf.vh"\n`else\n`include "leaf.vh"\n`endif\n`undef D%d\n`endif\n' \
    "$i" "$i" "$((i * 7 % defines))" "$((i * 13 % defines))" >"inc/h$i.vh"
done >top.sv
: >inc/leaf.vh
printf '+incdir+inc\ntop.sv\n' >plain.f
{
  for ((d = 0; d < defines; ++d)); do printf '+define+D%d=%d\n' "$d" "$d"; done
  cat plain.f
} >defines.f

"$hdlix" deps -f plain.f --format list >plain.lst
"$hdlix" deps -f defines.f --format list >defines.lst
cmp plain.lst defines.lst
echo "== $files headers, $defines predefined macros; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "floor: $hdlix deps -f plain.f; command: the same with the macros"
"$bin/hdlix_alternate" "$rounds" "$hdlix" deps -f plain.f --format list -- \
  "$hdlix" deps -f defines.f --format list
