#!/usr/bin/env bash
# Times a no-op build under the README's rules, one step per root of a generated tree: Ninja
# and GNU Make with `hdlix update --stamp` run on every build (restat, a re-read Make target),
# against Ninja with `update` inside each step's own command, which a no-op build never runs.
# Each step's "compiler" is `touch`, so the figures are what the rules themselves cost.
#   bench/noop_rules.sh --hdlix PROGRAM --gen PROGRAM [--files N] [--runs N] [--tree-dir DIR]
# PROGRAM: an hdlix command line and the corpus generator (build/bench/bin/hdlix and
# build/bench/bench/hdlix_gen after `cmake --build --preset bench`).
set -euo pipefail

hdlix=""
gen=""
files=1000
runs=7
tree_parent="${TMPDIR:-/tmp}"
while (($#)); do
  case "$1" in
    --hdlix) hdlix="$(realpath "$2")"; shift ;;
    --gen) gen="$(realpath "$2")"; shift ;;
    --files) files="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --tree-dir) tree_parent="$2"; shift ;;
    *) echo "usage: $0 --hdlix PROGRAM --gen PROGRAM [--files N] [--runs N] [--tree-dir DIR]" >&2
       exit 2 ;;
  esac
  shift
done
[[ -n "$hdlix" && -n "$gen" ]] || { echo "$0: --hdlix and --gen are required" >&2; exit 2; }

work="$(mktemp -d "$tree_parent/hdlix-noop-rules.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$gen" --dir "$work/tree" --files "$files" >/dev/null
cd "$work/tree"
sed -n 's/^incdir /+incdir+/p' corpus.txt >dirs.f
mapfile -t roots < <(sed -n 's/^root //p' corpus.txt)

# Ninja, stamp design: update on every build, the step after it only when the stamp moved.
{
  echo "rule includes"
  echo "  command = $hdlix update \$out.json -f dirs.f \$in --depfile \$out.d --target \$step --stamp \$out -q"
  echo "  restat = 1"
  echo "rule step"
  echo "  command = touch \$out && echo \$out >>steps.log"
  echo "  depfile = \$out.includes.d"
  echo "  deps = gcc"
  echo "build always: phony"
  for i in "${!roots[@]}"; do
    echo "build out/$i.o.includes: includes ${roots[$i]} | always"
    echo "  step = out/$i.o"
    echo "build out/$i.o: step ${roots[$i]} | dirs.f out/$i.o.includes"
  done
} >stamp.ninja
# Ninja, update inside the step: a no-op build runs no command at all.
{
  echo "rule step"
  echo "  command = $hdlix update \$out.json -f dirs.f \$in --depfile \$out.d --target \$out -q && touch \$out && echo \$out >>steps.log"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  for i in "${!roots[@]}"; do
    echo "build in_step/$i.o: step ${roots[$i]} | dirs.f"
  done
} >in_step.ninja
# GNU Make, stamp design; .PRECIOUS is not needed where every stamp is named in a rule.
{
  echo "STEPS := ${!roots[*]}"
  echo "all: \$(STEPS:%=mk/%.o)"
  for i in "${!roots[@]}"; do
    printf 'mk/%s.o: %s dirs.f mk/%s.includes\n\ttouch $@ && echo $@ >>steps.log\n' \
      "$i" "${roots[$i]}" "$i"
    printf 'mk/%s.includes: %s FORCE | mk\n' "$i" "${roots[$i]}"
    printf '\t@%s update mk/%s.json -f dirs.f $< --depfile mk/%s.d --target mk/%s.o --stamp $@ -q\n' \
      "$hdlix" "$i" "$i" "$i"
  done
  printf 'mk:\n\tmkdir -p mk\n'
  echo "FORCE:"
  echo "-include \$(wildcard mk/*.d)"
} >Makefile

echo "== no-op build, ${#roots[@]} steps over $files files; $(nproc) cores," \
  "load: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {
  local name="$1"; shift
  "$@" >/dev/null 2>&1  # the first build
  "$@" >/dev/null 2>&1  # settles anything the first build left newer than its outputs
  local wall=() cpu=()
  for ((r = 0; r < runs; r++)); do
    local t
    /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1
    t="$(tail -1 "$work/time")"
    wall+=("$(awk '{print $1}' <<<"$t")")
    cpu+=("$(awk '{print $2 + $3}' <<<"$t")")
  done
  printf '%-34s wall %6.2f s   cpu (user+sys) %6.2f s   medians of %d\n' "$name" \
    "$(printf '%s\n' "${wall[@]}" | median)" "$(printf '%s\n' "${cpu[@]}" | median)" "$runs"
}
measure "ninja, update in the step" ninja -f in_step.ninja
measure "ninja, update --stamp every build" ninja -f stamp.ninja
measure "make, update --stamp every build" make -s
# A no-op build runs no step: only the two first builds of each set-up wrote to the log.
steps="$(wc -l <steps.log)"
if [[ "$steps" != "$((3 * ${#roots[@]}))" ]]; then
  echo "$0: $steps steps ran, expected the first builds' $((3 * ${#roots[@]})) only" >&2
  exit 1
fi
