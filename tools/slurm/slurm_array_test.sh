#!/usr/bin/env bash
# Integration test against a real Slurm: starts a one-node cluster on this
# machine (tools/slurm/local_slurm.sh), submits tools/slurm/run_array.sbatch as
# an array of 4 tasks over a batch of fits (some with problems), and checks
# that the union of the tasks' tables and logs is byte-identical to a single
# run's. Then cancels one task part-way through a larger batch, resubmits it
# alone and checks the final tables again.
#
# Usage: slurm_array_test.sh QUORVENDALE_BINARY
# Exit 0 passed, 1 failed, 77 left out (not root, or Slurm not installed).
set -uo pipefail

tool=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)

for v in $(compgen -e | grep '^SLURM_'); do unset "$v"; done
export PATH="$PATH:/usr/sbin:/sbin"
if [ "$(id -u)" != 0 ]; then
  echo "slurm array test left out: it starts Slurm daemons and must run as root"
  exit 77
fi
for c in munged slurmctld slurmd sbatch squeue scontrol scancel; do
  if ! command -v "$c" >/dev/null; then
    echo "slurm array test left out: $c is not installed (slurmctld slurmd slurm-client munge)"
    exit 77
  fi
done

# shellcheck source=local_slurm.sh
source "$here/local_slurm.sh"

work=$(mktemp -d /tmp/qv_slurm.XXXXXX)
# munged wants every folder above its socket open to all.
chmod 755 "$work"
cluster="$work/c"
mkdir -p "$cluster"
cleanup() { local_slurm_stop "$cluster" >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

passed=0
failed=0
start=$(date +%s.%N)
say() { echo "[$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%6.1f", b - a }') s] $*"; }
check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $*"; fi
}
same_dirs() {  # same file names and bytes (dates of problem reports masked)
  local a=$1 b=$2
  mask_logs "$a"
  mask_logs "$b"
  diff -r --no-dereference -q "$a" "$b"
}
mask_logs() {
  find "$1" -name '*.LOG' -exec sed -i -E \
    's/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}/<date>/g' {} +
}

# A job folder: the example base and filters, and `n` fits made from the
# example fits, of which three have problems (a missing file, a truncated
# file, a repeated wavelength that breaks the combined grid).
make_job() {
  local dir=$1 n=$2 print_fil=$3
  mkdir -p "$dir/fits"
  cp -r "$src/examples/base" "$src/examples/filters" "$dir/"
  sed '/\[AV_min\]/,$d' "$src/examples/fits/galaxy_a.txt" > "$dir/fits/truncated.txt"
  sed 's/^   4000.00 /   3997.00 /' "$src/examples/fits/galaxy_a.txt" > "$dir/fits/broken.txt"
  # The fits are links to the five example fits, taken in turn.
  python3 - "$src/examples/fits" "$dir" "$n" "$print_fil" <<'PY'
import os, sys
examples, job, n, print_fil = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
names = []
for k in range(1, n + 1):
    os.symlink(os.path.join(examples, "galaxy_%s.txt" % "abcde"[(k - 1) % 5]),
               os.path.join(job, "fits", "fit%d.txt" % k))
    names.append("fit%d.txt %d" % (k, k % 7 * 10))
names = names[:3] + ["missing.txt 1.0"] + names[3:8] + ["truncated.txt 0"] + names[8:] + ["broken.txt 2.0"]
with open(os.path.join(job, "grid.txt"), "w") as grid:
    grid.write("%d\nfits/\nbase/\nfilters/\n0.5\n1.0E-17\n0\n%s\n0\n" % (len(names), print_fil))
    grid.write("".join(name + "\n" for name in names))
PY
}

say "making the job of 36 fits and running it whole"
make_job "$work/whole" 33 2
cp -r "$work/whole" "$work/array"
(cd "$work/whole" && "$tool" --quiet --catalog run.fits grid.txt > console.txt 2> errors.txt) ||
  { echo "whole run failed"; exit 1; }

if ! local_slurm_start "$cluster"; then
  echo "slurm array test: the cluster did not start"
  exit 1
fi

# Waits for a job (or array) to leave the queue; prints each task's exit code.
wait_job() {
  local_slurm_wait_job "$1" 300 || return 1
}

say "cluster up; submitting an array of 4 tasks"
t0=$(date +%s.%N)
jid=$(cd "$work/array" && sbatch --parsable --array=0-3 \
        --export=ALL,QV_GRID=grid.txt,QV_TOOL="$tool",QV_CATALOG=run.fits \
        "$here/run_array.sbatch" </dev/null)
check wait_job "$jid"
t1=$(date +%s.%N)
# Every task ended with exit code 0.
codes=$(scontrol show job "$jid" -o | grep -o 'ExitCode=[0-9:]*' | sort | uniq -c)
check [ "$(scontrol show job "$jid" -o | grep -c 'ExitCode=0:0')" = 4 ]
check same_dirs "$work/whole/fits" "$work/array/fits"
# The tasks' catalogues merge into the whole run's, byte for byte.
(cd "$work/array" && "$tool" merge run.fits run.task*.fits)
check cmp "$work/whole/run.fits" "$work/array/run.fits"
if cmp -s "$work/whole/run.fits" "$work/array/run.fits"; then
  say "merged catalogue of the 4 tasks: identical to the catalogue of the whole run"
fi
fits_per_task=""
for i in 0 1 2 3; do
  out="$work/array/quorvendale-${jid}_$i.out"
  n=$(grep -c '^    ... arq_synt: ' "$out")
  fits_per_task="$fits_per_task $n"
  # The settings echo opens every task's console.
  check cmp -s <(head -n 9 "$out") <(head -n 9 "$work/whole/console.txt")
done
say "array of 4 tasks over 36 fits: fits per task:$fits_per_task; exit codes: $(echo $codes)"
say "submission to the last task's end: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }') s"

# A task cancelled part-way and resubmitted alone. One fit file of task 1 is
# a named pipe that nobody writes: the task waits there, part-way,
# deterministically, until it is cancelled.
say "making a job of 403 fits and running it whole"
make_job "$work/whole2" 400 1
cp -r "$work/whole2" "$work/array2"
(cd "$work/whole2" && "$tool" --quiet grid.txt > /dev/null)
name_at() { sed -n "$(($1 + 9))p" "$work/array2/grid.txt" | cut -d' ' -f1; }
waiting=$(name_at 202)
rm "$work/array2/fits/$waiting"
mkfifo "$work/array2/fits/$waiting"
# Task 1 takes positions 2, 6, 10, ...: its tables so far.
task1_tables() {
  local n=0 p
  for ((p = 2; p <= 403; p += 4)); do
    [ -e "$work/array2/fits/$(name_at "$p").MAG.out" ] && n=$((n + 1))
  done
  echo "$n"
}
say "submitting it as an array of 4 tasks; task 1 is to be cancelled part-way"
jid=$(cd "$work/array2" && sbatch --parsable --array=0-3 \
        --export=ALL,QV_GRID=grid.txt,QV_TOOL="$tool",QV_SHARDS=4 \
        "$here/run_array.sbatch" </dev/null)
for _ in $(seq 1 1200); do
  [ -e "$work/array2/fits/$(name_at 198).MAG.out" ] && break
  sleep 0.05
done
sleep 0.5
done_at_cancel=$(task1_tables)
scancel "${jid}_1"
check wait_job "$jid"
say "task 1 cancelled with $done_at_cancel of its 100 tables written"
check [ "$done_at_cancel" -gt 0 ]
check [ "$done_at_cancel" -lt 100 ]
rm "$work/array2/fits/$waiting"
cp -P "$work/whole2/fits/$waiting" "$work/array2/fits/$waiting"
jid2=$(cd "$work/array2" && sbatch --parsable --array=1 \
         --export=ALL,QV_GRID=grid.txt,QV_TOOL="$tool",QV_SHARDS=4 \
         "$here/run_array.sbatch" </dev/null)
check wait_job "$jid2"
say "task 1 resubmitted alone and ended"
check [ "$(task1_tables)" = 100 ]
check same_dirs "$work/whole2/fits" "$work/array2/fits"

echo "slurm array test: $passed passed, $failed failed"
[ "$failed" = 0 ]
