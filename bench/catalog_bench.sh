#!/usr/bin/env bash
# Peak memory and time of a run with and without the run's catalogue: one
# example fit (11 filters) named many times in a grid file, magnitude tables
# written, at two sizes, so that the catalogue's memory can be seen not to
# grow with the number of fits and its cost in time can be read off.
#
#   bench/catalog_bench.sh [BINARY] [ROWS_SMALL] [ROWS_LARGE] [CALLGRIND_FITS]
#
# BINARY defaults to build/quorvendale, the sizes to 50000 and 100000
# catalogue rows. Prints, per size and catalogue format (none, fits, ecsv,
# csv): rows, wall and CPU seconds, peak resident memory (from
# /usr/bin/time -v) and the catalogue's size. On a shared machine times
# vary by more than the catalogue costs: with CALLGRIND_FITS (e.g. 200) runs
# of that many fits under valgrind's callgrind tool also print the
# instructions of each format and their excess over the run without one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/quorvendale}")"
small="${2:-50000}"
large="${3:-100000}"
cg_fits="${4:-0}"
filters=11

work="$(mktemp -d /tmp/qv_catalog_bench_XXXXXX)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples" "$work/examples"

write_grid() {  # $1 file, $2 number of fits
  {
    echo "$2"
    echo "examples/fits/"
    echo "examples/base/"
    echo "examples/filters/"
    echo "0.5"
    echo "1.0E-17"
    echo "0"
    echo "1"
    echo "0"
    for ((i = 0; i < $2; i++)); do echo "galaxy_a.txt 18.5"; done
  } > "$1"
}

printf "%-8s %-6s %8s %8s %8s %10s %12s\n" rows format fits wall_s cpu_s peak_rss_kB catalogue_B
for rows in "$small" "$large"; do
  (( rows > 0 )) || continue
  fits=$(( rows / filters ))
  write_grid "$work/grid.txt" "$fits"
  for format in none fits ecsv csv; do
    args=()
    [ "$format" != none ] && args=(--catalog "cat.$format")
    (cd "$work" && /usr/bin/time -v "$binary" "${args[@]}" grid.txt > /dev/null 2> time.txt)
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
             for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.txt")
    cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' \
            "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    size=0
    [ "$format" != none ] && size=$(stat -c %s "$work/cat.$format")
    printf "%-8s %-6s %8s %8s %8.2f %10s %12s\n" "$(( fits * filters ))" "$format" "$fits" \
      "$wall" "$cpu" "$rss" "$size"
    rm -f "$work"/cat.*
  done
done

if (( cg_fits > 0 )); then
  write_grid "$work/grid.txt" "$cg_fits"
  printf "%-6s %8s %14s %9s\n" format fits instructions excess
  base=0
  for format in none fits ecsv csv; do
    args=()
    [ "$format" != none ] && args=(--catalog "cat.$format")
    (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=cg.out "$binary" "${args[@]}" \
       grid.txt > /dev/null 2> cg.err)
    total=$(grep -m1 '^summary:' "$work/cg.out" | awk '{ print $2 }')
    [ "$format" = none ] && base=$total
    printf "%-6s %8s %14s %8s%%\n" "$format" "$cg_fits" "$total" \
      "$(awk -v t="$total" -v b="$base" 'BEGIN { printf "%.2f", 100 * (t - b) / b }')"
    rm -f "$work"/cat.* "$work/cg.out"
  done
fi
