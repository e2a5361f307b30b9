#!/usr/bin/env bash
# Fits side by side: the throughput workload (bench/make_workload.py: fits of
# the reference base, about 3300 observed points, 21 filters) run with
# --jobs 1 and --jobs N in turn, in one invocation, so that both figures meet
# the same machine load. Prints milliseconds per fit for each, the speed-up,
# the peak resident memory of each, and whether the two runs wrote the same
# bytes (console and every table and log, dates of problem reports masked).
#
#   bench/jobs_bench.sh [BINARY] [N_FITS] [JOBS] [PRINTFIL]
#
# BINARY defaults to build/quorvendale, N_FITS to 400, JOBS to 2, PRINTFIL
# to 1. Each setting runs QV_BENCH_REPEATS times (default 3), alternating,
# and the fastest run of each is reported.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/quorvendale}")"
n_fits="${2:-400}"
jobs="${3:-2}"
printfil="${4:-1}"
repeats="${QV_BENCH_REPEATS:-3}"
data="${QV_SHARED_DATA:-$root/../shared/data}"
if [ ! -d "$data/base" ] || [ ! -d "$data/filters" ]; then
  echo "jobs_bench: skipped: the reference data ($data) is absent" >&2
  exit 0
fi
data="$(realpath "$data")"

work="$(mktemp -d /tmp/qv_jobs_bench_XXXXXX)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_workload.py" "$data" "$work" "$n_fits"
grid="$work/grid_p$printfil.txt"

# One run with `--jobs $1`; prints "milliseconds peak_kB".
run() {
  rm -f "$work"/fits/*.MAG.out "$work"/fits/*.SPC.out "$work"/fits/*.LOG
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$binary" --quiet --jobs "$1" "$grid" \
    > "$work/console.txt" 2> "$work/stderr.txt"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$work/rss.txt")"
}

# What a run left, dates masked, into folder $1.
keep() {
  mkdir -p "$1"
  cp "$work"/console.txt "$work"/fits/*.MAG.out "$1"/
  cp "$work"/fits/*.SPC.out "$work"/fits/*.LOG "$1"/ 2>/dev/null || true
  sed -i -E 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}/<date>/g' \
    "$1"/*.LOG 2>/dev/null || true
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $n_fits fits, PrintFil $printfil"
best1="" best_n="" rss1=0 rss_n=0
for ((r = 0; r < repeats; r++)); do
  read -r ms kb < <(run 1)
  [ -z "$best1" ] || [ "$ms" -lt "$best1" ] && best1=$ms
  (( kb > rss1 )) && rss1=$kb
  [ "$r" = 0 ] && keep "$work/out1"
  read -r ms kb < <(run "$jobs")
  [ -z "$best_n" ] || [ "$ms" -lt "$best_n" ] && best_n=$ms
  (( kb > rss_n )) && rss_n=$kb
  [ "$r" = 0 ] && keep "$work/out_n"
done
per_fit() { awk -v t="$1" -v n="$n_fits" 'BEGIN { printf "%.3f", t / n }'; }
echo "--jobs 1:  $(per_fit "$best1") ms per fit, peak RSS $rss1 kB"
echo "--jobs $jobs:  $(per_fit "$best_n") ms per fit, peak RSS $rss_n kB"
echo "speed-up of --jobs $jobs over --jobs 1: $(awk -v a="$best1" -v b="$best_n" 'BEGIN { printf "%.2f", a / b }')"
if diff -rq "$work/out1" "$work/out_n" > /dev/null; then
  echo "outputs: identical ($(ls "$work/out1" | wc -l) files)"
else
  echo "outputs: DIFFERENT"
  diff -rq "$work/out1" "$work/out_n" | head
  exit 1
fi
