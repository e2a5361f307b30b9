#!/usr/bin/env bash
# End-to-end timing of the built tool on the throughput workload: a batch of
# fits made by bench/make_workload.py from the reference SSP base (51 SSPs),
# observed spectra of about 3300 points and the 21 reference filters, run
# from a grid file with the console written to a file, once with the
# magnitude table only (PrintFil 1) and once with both tables (PrintFil 2).
#
#   bench/end_to_end_bench.sh [BINARY] [N_FITS] [CALLGRIND_FITS]
#
# BINARY defaults to build/quorvendale, N_FITS to 100. Each run is repeated
# QV_BENCH_REPEATS times (default 3) and the fastest is reported as
# milliseconds per fit (the machine may be shared: quote wall times with
# that in mind). With /usr/bin/time present the peak resident memory of a run
# and its user and system CPU time per fit are printed too. With CALLGRIND_FITS (e.g. 10) the instructions per fit are
# counted with valgrind's callgrind tool, the figure that does not move with
# machine load: two runs, of 2 and of 2 + CALLGRIND_FITS fits, whose
# difference is divided by CALLGRIND_FITS, so reading the base and filters
# once per run is left out.
#
# QV_BENCH_KEEP=DIR copies what the runs wrote (console and every table and
# log, per PrintFil) into DIR/p1 and DIR/p2, for bench/compare_outputs.sh.
# QV_BENCH_WORK=DIR reuses (or makes) the workload in DIR instead of a
# temporary one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/quorvendale}")"
n_fits="${2:-100}"
cg_fits="${3:-0}"
repeats="${QV_BENCH_REPEATS:-3}"
data="${QV_SHARED_DATA:-$root/../shared/data}"

if [ ! -d "$data/base" ] || [ ! -d "$data/filters" ]; then
  echo "end_to_end_bench: skipped: the reference data ($data) is absent" >&2
  exit 0
fi
data="$(realpath "$data")"

if [ -n "${QV_BENCH_WORK:-}" ]; then
  work="$QV_BENCH_WORK"
  mkdir -p "$work"
else
  work="$(mktemp -d /tmp/qv_e2e_bench_XXXXXX)"
  trap 'rm -rf "$work"' EXIT
fi
if [ ! -f "$work/grid_p1.txt" ] || [ "$(head -1 "$work/grid_p1.txt")" != "$n_fits" ]; then
  rm -rf "$work/fits"
  /usr/bin/python3 "$root/bench/make_workload.py" "$data" "$work" "$n_fits"
fi

# Clears what earlier runs wrote next to the fit files.
clear_outputs() {
  rm -f "$work"/fits/*.MAG.out "$work"/fits/*.SPC.out "$work"/fits/*.LOG
}

echo "machine: $(nproc) cores, $(uname -m), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for p in 1 2; do
  best=""
  for ((r = 0; r < repeats; r++)); do
    clear_outputs
    start=$(date +%s%N)
    "$binary" "$work/grid_p$p.txt" > "$work/console_p$p.txt" 2> "$work/stderr_p$p.txt"
    end=$(date +%s%N)
    us=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || (( us < best )); then best=$us; fi
  done
  rss=""
  if [ -x /usr/bin/time ]; then
    clear_outputs
    /usr/bin/time -f "%M %U %S" -o "$work/time_p$p.txt" "$binary" "$work/grid_p$p.txt" > /dev/null 2> /dev/null
    read -r kb user sys < "$work/time_p$p.txt"
    rss="  peak RSS: $kb kB  CPU per fit: user $(awk -v t="$user" -v n="$n_fits" \
      'BEGIN { printf "%.2f", t * 1000 / n }') ms, system $(awk -v t="$sys" -v n="$n_fits" \
      'BEGIN { printf "%.2f", t * 1000 / n }') ms"
  fi
  echo "PrintFil $p  fits: $n_fits  best wall of $repeats: $(( best / 1000 )) ms  per fit:" \
       "$(awk -v t="$best" -v n="$n_fits" 'BEGIN { printf "%.3f", t / n / 1000 }') ms$rss"
  if [ -n "${QV_BENCH_KEEP:-}" ]; then
    clear_outputs
    "$binary" "$work/grid_p$p.txt" > "$work/console_p$p.txt" 2> "$work/stderr_p$p.txt"
    mkdir -p "$QV_BENCH_KEEP/p$p"
    cp "$work/console_p$p.txt" "$QV_BENCH_KEEP/p$p/console.txt"
    find "$work/fits" \( -name '*.MAG.out' -o -name '*.SPC.out' -o -name '*.LOG' \) \
      -exec cp {} "$QV_BENCH_KEEP/p$p/" \;
  fi
done

if (( cg_fits > 0 )); then
  if ! command -v valgrind > /dev/null; then
    echo "end_to_end_bench: valgrind is not installed (Debian package valgrind);" \
         "no instruction counts" >&2
    exit 0
  fi
  # A grid of the first `n` fits of the workload.
  head_grid() {  # $1 PrintFil, $2 number of fits, $3 output
    { echo "$2"; sed -n "2,9p" "$work/grid_p$1.txt"; sed -n "10,$((9 + $2))p" "$work/grid_p$1.txt"; } > "$3"
  }
  for p in 1 2; do
    counts=()
    for n in 2 $((2 + cg_fits)); do
      head_grid "$p" "$n" "$work/grid_cg.txt"
      clear_outputs
      valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        "$binary" "$work/grid_cg.txt" > /dev/null 2> "$work/callgrind.err"
      counts+=("$(grep -m1 '^summary:' "$work/callgrind.out" | awk '{ print $2 }')")
    done
    echo "PrintFil $p  callgrind instructions per fit: $(( (counts[1] - counts[0]) / cg_fits ))" \
         "(runs of 2 and $((2 + cg_fits)) fits: ${counts[0]}, ${counts[1]})"
  done
fi
