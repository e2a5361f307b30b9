#!/usr/bin/env bash
# Start-up and batch figures of two builds of the tool side by side, in one
# run, on the workload of bench/make_workload.py (51-SSP reference base, 21
# filters, observed spectra of about 3300 points, PrintFil 1):
#
#   - wall time of `/bin/true` (the floor of any call), of `--version` and of
#     a one-fit call (arguments, no catalogue): the time to the first fit;
#   - wall time of a 100-fit and a 2,000-fit grid, in total and per fit, and
#     of the 2,000-fit grid at PrintFil 2 (both tables written);
#   - instructions per fit counted by callgrind: runs of 2 and 12 fits, the
#     difference divided by 10 (what the first fits of a short task cost), and
#     of 12 and 52 fits divided by 40 (a long batch, once every law and filter
#     met has been set up): the figures that do not move with load;
#   - shared libraries the loader maps for a one-fit call (LD_DEBUG=libs)
#     and peak resident memory of each call (/usr/bin/time).
#
#   bench/start_bench.sh OLD_BINARY [NEW_BINARY]
#
# NEW_BINARY defaults to build/quorvendale. Wall times are the best of
# QV_BENCH_REPEATS runs (default 5), the two binaries taking turns, so both
# meet the same load; quote them with the machine's load in mind.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "${2:-$root/build/quorvendale}")"
repeats="${QV_BENCH_REPEATS:-5}"
data="${QV_SHARED_DATA:-$root/../shared/data}"
if [ ! -d "$data/base" ] || [ ! -d "$data/filters" ]; then
  echo "start_bench: skipped: the reference data ($data) is absent" >&2
  exit 0
fi
data="$(realpath "$data")"
work="$(mktemp -d /tmp/qv_start_bench_XXXXXX)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_workload.py" "$data" "$work" 2000
fits="$work/fits"

# A grid of the first `n` fits of the workload, at PrintFil 1.
head_grid() {  # $1 number of fits, $2 output
  { echo "$1"; sed -n "2,9p" "$work/grid_p1.txt"; sed -n "10,$((9 + $1))p" "$work/grid_p1.txt"; } > "$2"
}
head_grid 100 "$work/grid100.txt"
cp "$work/grid_p1.txt" "$work/grid2000.txt"
head_grid 2 "$work/grid2.txt"
head_grid 12 "$work/grid12.txt"
head_grid 52 "$work/grid52.txt"
read -r first_fit first_distance < <(sed -n 10p "$work/grid_p1.txt")
one_fit=("$first_fit" "$first_distance" "$fits/" "$data/base/" "$data/filters/" 0.5 1.0E-17 0 1 0)

# Each timed run starts with no table of an earlier run and nothing left to
# write back to disk: a 2,000-fit run at PrintFil 2 writes 1.3 GB of tables,
# and the write-back of one run would otherwise be timed in the next.
clear_outputs() { rm -f "$fits"/*.MAG.out "$fits"/*.SPC.out "$fits"/*.LOG; sync; }

# Wall time of one call in microseconds; $1 binary, the rest its arguments.
# bench/spawn_time.c starts the call directly and waits for it, so that no
# shell or `date` process is timed with it.
cc -O2 -o "$work/spawn_time" "$root/bench/spawn_time.c"
wall_us() {
  clear_outputs
  "$work/spawn_time" "$@"
}

declare -A best
cases=(floor version one grid100 grid2000 grid2000p2)
args_of() {
  case "$1" in
    floor) echo "" ;;
    version) echo "--version" ;;
    one) echo "${one_fit[*]}" ;;
    grid100) echo "$work/grid100.txt" ;;
    grid2000) echo "$work/grid2000.txt" ;;
    grid2000p2) echo "$work/grid_p2.txt" ;;
  esac
}
for ((r = 0; r < repeats; r++)); do
  for c in "${cases[@]}"; do
    for b in old new; do
      bin=$old; [ "$b" = new ] && bin=$new
      [ "$c" = floor ] && bin=/bin/true
      # shellcheck disable=SC2046
      us=$(wall_us "$bin" $(args_of "$c"))
      key="$b.$c"
      if [ -z "${best[$key]:-}" ] || (( us < best[$key] )); then best[$key]=$us; fi
    done
  done
done

declare -A libs rss icount
for b in old new; do
  bin=$old; [ "$b" = new ] && bin=$new
  clear_outputs
  libs[$b]=$(LD_DEBUG=libs "$bin" "${one_fit[@]}" 2>&1 > /dev/null | grep -c "calling init:" || true)
  for c in version one grid2000; do
    clear_outputs
    # shellcheck disable=SC2046
    /usr/bin/time -f "%M" -o "$work/rss.txt" "$bin" $(args_of "$c") > /dev/null 2>&1 || true
    rss[$b.$c]=$(tail -1 "$work/rss.txt")
  done
  if command -v valgrind > /dev/null; then
    counts=()
    for g in grid2 grid12 grid52; do
      clear_outputs
      valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bin" "$work/$g.txt" \
        > /dev/null 2>&1
      counts+=("$(grep -m1 '^summary:' "$work/callgrind.out" | awk '{ print $2 }')")
    done
    icount[$b]=$(awk -v a="${counts[0]}" -v b="${counts[1]}" 'BEGIN { printf "%.2f M", (b - a) / 10 / 1e6 }')
    icount[$b.steady]=$(awk -v a="${counts[1]}" -v b="${counts[2]}" 'BEGIN { printf "%.2f M", (b - a) / 40 / 1e6 }')
    clear_outputs
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bin" "${one_fit[@]}" \
      > /dev/null 2>&1
    icount[$b.one]=$(grep -m1 '^summary:' "$work/callgrind.out" | awk '{ printf "%.1f M", $2 / 1e6 }')
  else
    icount[$b]="(no valgrind)"
    icount[$b.steady]="(no valgrind)"
    icount[$b.one]="(no valgrind)"
  fi
done

ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
per_fit() { awk -v u="$1" -v n="$2" 'BEGIN { printf "%.3f ms", u / n / 1000 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
echo "machine: $(nproc) cores, $(uname -m), load average $(cut -d' ' -f1-3 /proc/loadavg)," \
     "$(date -u '+%Y-%m-%d %H:%M UTC'), best of $repeats"
echo "old: $old"
echo "new: $new"
echo
echo "| PrintFil 1 | old | new |"
echo "|---|---|---|"
echo "| \`/bin/true\` (the floor of a call on this machine) | $(ms "${best[old.floor]}") | $(ms "${best[new.floor]}") |"
echo "| \`--version\` | $(ms "${best[old.version]}") | $(ms "${best[new.version]}") |"
echo "| one-fit call (time to the first fit) | $(ms "${best[old.one]}") | $(ms "${best[new.one]}") |"
echo "| 100 fits, whole call | $(ms "${best[old.grid100]}") | $(ms "${best[new.grid100]}") |"
echo "| 100 fits, per fit | $(per_fit "${best[old.grid100]}" 100) | $(per_fit "${best[new.grid100]}" 100) |"
echo "| 2,000 fits, per fit | $(per_fit "${best[old.grid2000]}" 2000) | $(per_fit "${best[new.grid2000]}" 2000) |"
echo "| 2,000 fits, per fit, PrintFil 2 (both tables) | $(per_fit "${best[old.grid2000p2]}" 2000) | $(per_fit "${best[new.grid2000p2]}" 2000) |"
echo "| instructions per fit (callgrind, 12 − 2 fits) | ${icount[old]} | ${icount[new]} |"
echo "| instructions per fit (callgrind, 52 − 12 fits) | ${icount[old.steady]} | ${icount[new.steady]} |"
echo "| instructions, one-fit call (all threads) | ${icount[old.one]} | ${icount[new.one]} |"
echo "| shared libraries loaded, one-fit call | ${libs[old]} | ${libs[new]} |"
echo "| peak memory, \`--version\` | $(mb "${rss[old.version]}") | $(mb "${rss[new.version]}") |"
echo "| peak memory, one-fit call | $(mb "${rss[old.one]}") | $(mb "${rss[new.one]}") |"
echo "| peak memory, 2,000 fits | $(mb "${rss[old.grid2000]}") | $(mb "${rss[new.grid2000]}") |"
