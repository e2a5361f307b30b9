#!/usr/bin/env bash
# Runs two builds of the tool on one workload of bench/make_workload.py in
# every output mode: PrintFil 1 and 2, without a catalogue and with a FITS,
# an ECSV and a CSV catalogue, on one thread and with --jobs 3; then compares
# everything each run wrote (console, standard error, tables, logs,
# catalogue) byte for byte with bench/compare_outputs.sh. Dates in problem
# reports and the timing figures of the summary line are masked.
#
#   bench/compare_modes.sh OLD_BINARY NEW_BINARY [N_FITS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "$2")"
n_fits="${3:-300}"
data="${QV_SHARED_DATA:-$root/../shared/data}"
if [ ! -d "$data/base" ] || [ ! -d "$data/filters" ]; then
  echo "compare_modes: skipped: the reference data ($data) is absent" >&2
  exit 0
fi
data="$(realpath "$data")"
work="$(mktemp -d /tmp/qv_compare_modes_XXXXXX)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_workload.py" "$data" "$work" "$n_fits" >/dev/null

# One run of `binary` at PrintFil $2 with catalogue format $3 ("none",
# "fits", "ecsv", "csv") and $4 threads; what it wrote goes to $5.
run_mode() {
  local binary="$1" printfil="$2" format="$3" jobs="$4" out="$5"
  find "$work/fits" -type f ! -name '*.txt' -delete
  local grid="$work/grid_p$printfil.txt"
  local args=(--quiet --jobs "$jobs")
  [ "$format" != none ] && args+=(--catalog "$work/run.$format")
  local status=0
  "$binary" "${args[@]}" "$grid" > "$work/console.txt" 2> "$work/stderr.txt" || status=$?
  mkdir -p "$out"
  echo "$status" > "$out/status"
  mv "$work/console.txt" "$work/stderr.txt" "$out/"
  [ "$format" != none ] && mv "$work/run.$format" "$out/"
  (cd "$work/fits" && find . -type f ! -name '*.txt' -exec cp --parents {} "$out/" \;)
}

status=0
for printfil in 1 2; do
  for format in none fits ecsv csv; do
    for jobs in 1 3; do
      mode="p$printfil-$format-j$jobs"
      run_mode "$old" "$printfil" "$format" "$jobs" "$work/old/$mode"
      run_mode "$new" "$printfil" "$format" "$jobs" "$work/new/$mode"
      printf '%s: ' "$mode"
      bash "$root/bench/compare_outputs.sh" "$work/old/$mode" "$work/new/$mode" || status=1
      rm -rf "$work/old/$mode" "$work/new/$mode"
    done
  done
done
exit $status
