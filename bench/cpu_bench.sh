#!/usr/bin/env bash
# CPU time and instructions per fit of two builds of the tool on the batch of
# bench/make_workload.py at PrintFil 1: the figures for deciding whether a
# change to a hot path pays on a machine shared with other work.
#
#   - CPU time (user + system) per fit of the whole N_FITS batch, in ROUNDS
#     rounds in which the two binaries take turns, so that both meet the same
#     load; the best and the median round are printed;
#   - instructions per fit counted by callgrind: runs of 12 and 52 fits, the
#     difference divided by 40 (reading the base and filters once per run is
#     left out).
#
#   bench/cpu_bench.sh OLD_BINARY NEW_BINARY [N_FITS] [ROUNDS]
#
# N_FITS defaults to 2000, ROUNDS to 6. QV_BENCH_WORK=DIR reuses (or makes)
# the workload in DIR instead of a temporary one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "$2")"
n_fits="${3:-2000}"
rounds="${4:-6}"
data="${QV_SHARED_DATA:-$root/../shared/data}"
if [ ! -d "$data/base" ] || [ ! -d "$data/filters" ]; then
  echo "cpu_bench: skipped: the reference data ($data) is absent" >&2
  exit 0
fi
data="$(realpath "$data")"
if [ -n "${QV_BENCH_WORK:-}" ]; then
  work="$QV_BENCH_WORK"
  mkdir -p "$work"
else
  work="$(mktemp -d /tmp/qv_cpu_bench_XXXXXX)"
  trap 'rm -rf "$work"' EXIT
fi
if [ ! -f "$work/grid_p1.txt" ] || [ "$(head -1 "$work/grid_p1.txt")" != "$n_fits" ]; then
  rm -rf "$work/fits"
  /usr/bin/python3 "$root/bench/make_workload.py" "$data" "$work" "$n_fits"
fi
clear_outputs() { rm -f "$work"/fits/*.MAG.out "$work"/fits/*.SPC.out "$work"/fits/*.LOG; }

# CPU milliseconds per fit of each round, one line per round and binary.
: > "$work/cpu.txt"
for ((r = 0; r < rounds; r++)); do
  for b in old new; do
    bin=$old; [ "$b" = new ] && bin=$new
    clear_outputs
    /usr/bin/time -f "%U %S" -o "$work/time.txt" "$bin" "$work/grid_p1.txt" > /dev/null 2>&1
    awk -v b="$b" -v n="$n_fits" '{ printf "%s %.4f\n", b, ($1 + $2) * 1000 / n }' \
      "$work/time.txt" >> "$work/cpu.txt"
  done
done
# Best and median of the rounds of binary $1.
best_median() {
  grep "^$1 " "$work/cpu.txt" | awk '{ print $2 }' | sort -n |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
           printf "%.3f / %.3f ms", v[1], m }'
}

declare -A icount
for b in old new; do
  bin=$old; [ "$b" = new ] && bin=$new
  if ! command -v valgrind > /dev/null; then icount[$b]="(no valgrind)"; continue; fi
  counts=()
  for n in 12 52; do
    { echo "$n"; sed -n "2,9p" "$work/grid_p1.txt"; sed -n "10,$((9 + n))p" "$work/grid_p1.txt"; } \
      > "$work/grid_cg.txt"
    clear_outputs
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bin" \
      "$work/grid_cg.txt" > /dev/null 2>&1
    counts+=("$(grep -m1 '^summary:' "$work/callgrind.out" | awk '{ print $2 }')")
  done
  icount[$b]=$(awk -v a="${counts[0]}" -v b="${counts[1]}" 'BEGIN { printf "%.2f M", (b - a) / 40 / 1e6 }')
done

echo "machine: $(nproc) cores, $(uname -m), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "old: $old"
echo "new: $new"
echo
echo "| $n_fits fits, PrintFil 1 | old | new |"
echo "|---|---|---|"
echo "| CPU time per fit, best / median of $rounds rounds | $(best_median old) | $(best_median new) |"
echo "| instructions per fit (callgrind, 52 − 12 fits) | ${icount[old]} | ${icount[new]} |"
