#!/usr/bin/env bash
# Builds the bench preset and runs every benchmark. See BENCHMARKS.md for what each figure means.
#   bench/run.sh                 the full run: microbenchmarks, then trees of 1,000, 10,000 and
#                                100,000 files against the floor, a tree of many directories,
#                                a no-op `hdlix update` against its whole-process floor on the
#                                last two (bench/noop_update.sh), then peak memory against chain
#                                depth (needs ~1.5 GB free under
#                                the tree directory)
#   bench/run.sh --smoke         CI: each benchmark once, briefly, on a tiny tree
# Options: --tree-dir DIR (default: a fresh directory under ${TMPDIR:-/tmp}), --sizes "N ...",
#          --peer-max N (run iverilog and verilator on trees of at most N files; default 10000).
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
sizes="1000 10000 100000"
peer_max=10000
tree_parent="${TMPDIR:-/tmp}"
while (($#)); do
  case "$1" in
    --smoke) smoke=1 ;;
    --sizes) sizes="$2"; shift ;;
    --peer-max) peer_max="$2"; shift ;;
    --tree-dir) tree_parent="$2"; shift ;;
    *) echo "usage: $0 [--smoke] [--sizes \"N ...\"] [--peer-max N] [--tree-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

cmake --preset bench >/dev/null
cmake --build --preset bench
bin=build/bench/bench
work="$(mktemp -d "$tree_parent/hdlix-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== machine"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "$(free -g | awk '/Mem:/ {print $2}') GB; $(uname -sr); load: $(cut -d' ' -f1-3 /proc/loadavg)"

if ((smoke)); then
  for b in scanner json database; do
    "$bin/hdlix_${b}_bench" --benchmark_min_time=0.01
  done
  "$bin/hdlix_end_to_end" --dir "$work/tree" --files 60 --average-size 2000 --rounds 1 --peers 0
  "$bin/hdlix_parallel_build" --dir "$work/tree" --reuse 1 --rounds 1 --workers 1
  exit 0
fi

for b in scanner json database; do
  echo "== hdlix_${b}_bench"
  "$bin/hdlix_${b}_bench"
done

# Trees of about 10 KB a file, so that ten times the files is ten times the bytes.
for n in $sizes; do
  echo "== end to end, $n files"
  peers=1
  ((n <= peer_max)) || peers=0
  rounds=7
  ((n < 100000)) || rounds=5
  "$bin/hdlix_end_to_end" --dir "$work/tree" --files "$n" --rounds "$rounds" --peers "$peers" \
    --peer-rounds 3
  rm -rf "$work/tree"
done

# A tree shaped like a large real design: 3,480 files of about 10 KB, more than half of them
# roots spread over 300 directories, headers spread over 263 include directories (a tenth in
# subdirectories), so most names are found only after probing many directories; one file in
# fifty also includes a name that exists nowhere.
echo "== end to end, many directories"
"$bin/hdlix_end_to_end" --dir "$work/tree" --files 3480 --average-size 10500 --root-share 0.56 \
  --incdirs 263 --source-dirs 300 --subdir-share 0.1 --missing-share 0.02 --rounds 7 \
  --peers 1 --peer-rounds 3
rm -rf "$work/tree"

# The OpenTitan-shaped tree of bench/noop_update.sh (same knobs): three headers every root
# includes, and names with folders probed in hundreds of include directories.
echo "== end to end, OpenTitan-shaped"
"$bin/hdlix_end_to_end" --dir "$work/tree" --files 3480 --average-size 10500 --root-share 0.56 \
  --incdirs 263 --source-dirs 300 --subdir-share 0.3 --subdir-names 12 --common-headers 3 \
  --rounds 7 --peers 0
rm -rf "$work/tree"

# Both cores: the build with workers reading ahead against the one-thread build and the
# one-thread read floor, wall time, on the 10,000-file and the OpenTitan-shaped trees.
echo "== both cores, 10,000 files"
"$bin/hdlix_parallel_build" --dir "$work/tree" --files 10000 --rounds 9 --workers 1,2
rm -rf "$work/tree"
echo "== both cores, OpenTitan-shaped"
"$bin/hdlix_parallel_build" --dir "$work/tree" --files 3480 --average-size 10500 \
  --root-share 0.56 --incdirs 263 --source-dirs 300 --subdir-share 0.3 --subdir-names 12 \
  --common-headers 3 --rounds 9 --workers 1,2
rm -rf "$work/tree"

# A no-op `hdlix update` against its whole-process stat floor, on both trees.
for tree in many opentitan 10k; do
  bench/noop_update.sh --tree "$tree" --tree-dir "$work"
done

# A build with 50,000 predefined macros against the same build without them.
bench/many_defines.sh --tree-dir "$work"

# Peak memory against chain depth: one root over 10,000 headers, all included directly (flat)
# or each including the next (a chain 10,000 deep); same files, same bytes.
echo "== peak memory: flat tree against a chain 10,000 deep"
"$bin/hdlix_end_to_end" --dir "$work/tree" --files 10001 --root-share 0 --depth 1 --fanout 0 \
  --rounds 3 --peers 0
rm -rf "$work/tree"
"$bin/hdlix_end_to_end" --dir "$work/tree" --files 1 --chain 10000 --rounds 3 --peers 0
