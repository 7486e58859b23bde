#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs each target for a bounded
# time on its seed corpus.
#
#   fuzz/run.sh [seconds per target, default 60] [target...]
#
# New inputs go to a scratch copy, never into fuzz/corpus. A crash, a hang (-timeout) or a
# failed property fails the run and leaves the input that caused it in the scratch directory.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
(($# > 0)) && shift
targets=("$@")
((${#targets[@]})) || targets=(scanner_fuzzer json_reader_fuzzer build_fuzzer)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hdlix-fuzz-XXXXXX")
for target in "${targets[@]}"; do
  echo "-- $target: $seconds s"
  mkdir -p "$scratch/$target"
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="fuzz/$target.dict" -artifact_prefix="$scratch/" \
    "$scratch/$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1; then
    tail -n 60 "$scratch/$target.log"
    echo "$target failed; the input that caused it is in $scratch"
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$scratch/$target.log" | tail -n 1 || true
done
rm -rf "$scratch"
