#!/usr/bin/env bash
# Times a no-op `hdlix update DB -f args.f -q` against its whole-process floor: a tiny C program
# that reads the list of the files DB records and stats each one (bench/stat_floor.c). Both run
# as fresh processes, alternating, many rounds; the report gives the median ratio of their CPU
# times (user and system) and its spread. The update must write nothing: DB's time is checked.
#   bench/noop_update.sh [--tree many|opentitan|10k] [--rounds N] [--hdlix PROGRAM] [--tree-dir DIR]
#                        [--keep]
# --tree many (default): the many-directories tree of bench/run.sh (3,480 files, 263 include
# directories, 300 source directories); --tree opentitan: the OpenTitan-shaped tree below;
# --tree 10k: the generated tree of 10,000 files.
# --hdlix: the program to time (default: the bench preset's). --keep leaves the tree in place
# and reuses one found there.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=many
rounds=41
hdlix=""
tree_parent="${TMPDIR:-/tmp}"
keep=0
while (($#)); do
  case "$1" in
    --tree) tree="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --hdlix) hdlix="$2"; shift ;;
    --tree-dir) tree_parent="$2"; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--tree many|opentitan|10k] [--rounds N] [--hdlix PROGRAM] [--tree-dir DIR] [--keep]" >&2
       exit 2 ;;
  esac
  shift
done

# A tree shaped like OpenTitan (1,941 roots, 263 include directories, 3,482 files reached): its
# roots over 300 directories, three headers that every root includes from the last include
# directory, and three in ten header names with one of twelve folders, each probed, and mostly
# absent, in every include directory before the one that holds it (3,610 directories kept).
opentitan_knobs=(--files 3480 --average-size 10500 --root-share 0.56 --incdirs 263
                 --source-dirs 300 --subdir-share 0.3 --subdir-names 12 --common-headers 3)

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin="$PWD/build/bench/bench"
hdlix="$(realpath "${hdlix:-build/bench/bin/hdlix}")"

case "$tree" in
  many) knobs=(--files 3480 --average-size 10500 --root-share 0.56 --incdirs 263 --source-dirs 300
               --subdir-share 0.1 --missing-share 0.02) ;;
  10k) knobs=(--files 10000) ;;
  opentitan) knobs=("${opentitan_knobs[@]}") ;;
  *) echo "$0: --tree many, opentitan or 10k" >&2; exit 2 ;;
esac
work="$tree_parent/hdlix-noop-$tree"
if ((!keep)); then
  rm -rf "$work"
  trap 'rm -rf "$work"' EXIT
fi
if [[ ! -f "$work/corpus.txt" ]]; then
  "$bin/hdlix_gen" --dir "$work" "${knobs[@]}" >/dev/null
fi
cd "$work"
# The generator's manifest as a file list: its include directories, then its roots in order.
{
  sed -n 's/^incdir /+incdir+/p' corpus.txt
  sed -n 's/^root //p' corpus.txt
} >args.f
rm -f db.json
"$hdlix" update db.json -f args.f -q 2>/dev/null
"$hdlix" deps -f args.f --format list -0 >files.lst 2>/dev/null
before="$(stat -c %Y.%y db.json)"

echo "== no-op update, $tree tree: $(tr -cd '\0' <files.lst | wc -c) recorded files," \
  "DB $(stat -c %s db.json) bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "floor: hdlix_stat_floor files.lst; command: $hdlix update db.json -f args.f -q"
"$bin/hdlix_alternate" "$rounds" "$bin/hdlix_stat_floor" files.lst -- \
  "$hdlix" update db.json -f args.f -q
if [[ "$(stat -c %Y.%y db.json)" != "$before" ]]; then
  echo "$0: the update rewrote db.json: it was not a no-op" >&2
  exit 1
fi
