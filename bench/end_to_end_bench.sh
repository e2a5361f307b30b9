#!/usr/bin/env bash
# End-to-end timing of the built tool on a batch of fits that share the
# reference SSP base and filter set: one fit file made by tools/make_fit.py,
# named N times in a grid file, run with both tables written.
#
#   bench/end_to_end_bench.sh [BINARY] [N_FITS] [CALLGRIND_FITS]
#
# BINARY defaults to build/quorvendale, N_FITS to 200. Prints the wall time of
# the run and the milliseconds per fit. With CALLGRIND_FITS (e.g. 10) a second
# run of that many fits under valgrind's callgrind tool also prints the
# instructions per fit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/quorvendale}")"
n_fits="${2:-200}"
cg_fits="${3:-0}"
data="${QV_SHARED_DATA:-$root/../shared/data}"
data="$(realpath "$data")"

work="$(mktemp -d /tmp/qv_e2e_bench_XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fits"

/usr/bin/python3 "$root/tools/make_fit.py" --base-dir "$data/base/" \
  --light "4:20,21:30,41:50" --law CCM --av 0.4 --lbd-norm 4020 --window 3700 8900 \
  --obs-range 3700 8900 --step 2 --noise 0.02 --seed 1 "$work/fits/g.txt"

write_grid() {  # $1 file, $2 number of fits
  {
    echo "$2"
    echo "$work/fits/"
    echo "$data/base/"
    echo "$data/filters/"
    echo "10.0"
    echo "1.0E-17"
    echo "0"
    echo "2"
    echo "0"
    for ((i = 0; i < $2; i++)); do echo "g.txt 10.0"; done
  } > "$1"
}

write_grid "$work/grid.txt" "$n_fits"
start=$(date +%s%N)
"$binary" "$work/grid.txt" > "$work/console.txt"
end=$(date +%s%N)
ms=$(( (end - start) / 1000000 ))
echo "fits: $n_fits  wall: ${ms} ms  per fit: $(awk -v t="$ms" -v n="$n_fits" 'BEGIN { printf "%.2f", t / n }') ms"

if (( cg_fits > 0 )); then
  write_grid "$work/grid_cg.txt" "$cg_fits"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$binary" "$work/grid_cg.txt" > /dev/null 2> "$work/callgrind.err"
  total=$(grep -m1 '^summary:' "$work/callgrind.out" | awk '{ print $2 }')
  echo "callgrind fits: $cg_fits  instructions: $total  per fit: $(( total / cg_fits ))"
fi
