#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each in turn for SECONDS_PER_TARGET
# seconds (default 60), starting from its seed corpus in fuzz/corpus/ and the
# inputs it found in earlier runs (kept in build-fuzz/corpus/). Before
# fuzzing, each target reads its regression inputs in fuzz/regressions/.
#
#   bash tools/run_fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Prints the executions of every target. Exits non-zero when any target
# crashed, hung (an input taking longer than QV_FUZZ_TIMEOUT seconds,
# default 10), ran out of memory or met a sanitizer report; the input that
# did it is kept in build-fuzz/artifacts/<target>/. With QV_FUZZ_RUNS set,
# a target also stops after that many executions.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash tools/install_deps.sh fuzz

build=build-fuzz
cmake -S . -B "$build" -DQV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/*_fuzz.cc; do
    t="$(basename "$f" _fuzz.cc)"
    targets+=("$t")
  done
fi

# The targets' scratch files go to a directory of this run's own, in memory
# when /dev/shm can take them: the file readers write every input to a file.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch="$(mktemp -d -p /dev/shm)"
else
  scratch="$(mktemp -d)"
fi
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
# A small quarantine keeps freed memory from being handed out again for a
# while, as the default does, but touches far fewer fresh pages per input.
# CFITSIO asks calloc for what a damaged header says (an overflowing count
# among them) and handles the null it gets back, as it does outside the
# sanitizer: calloc returns null here too rather than ending the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=8:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
total=0
summary=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  status=ok
  if [ -d "fuzz/regressions/$t" ] && [ -n "$(ls -A "fuzz/regressions/$t")" ]; then
    if ! "$bin" -runs=1 "fuzz/regressions/$t"/* >"$log.regressions" 2>&1; then
      status="REGRESSION FAILED (see $log.regressions)"
      failed=1
    fi
  fi
  # Inputs up to 4096 bytes cover every layout of a text reader; a share
  # catalogue of the merge needs more (a FITS header alone is 14 400 bytes).
  max_len=4096
  case "$t" in
    merge_*) max_len=65536 ;;
  esac
  set +e
  "$bin" -max_total_time="$seconds" -timeout="${QV_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
    -max_len="$max_len" -runs="${QV_FUZZ_RUNS:--1}" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  execs="${execs:-0}"
  total=$((total + execs))
  if [ $rc -ne 0 ]; then
    status="FAILED, exit status $rc (see $log and $artifacts)"
    failed=1
  fi
  summary+=("$(printf '%-16s %12s executions  %s' "$t" "$execs" "$status")")
  echo "${summary[-1]}"
done

echo "---"
printf '%-16s %12s executions in all, %s s per target\n' "all" "$total" "$seconds"
exit $failed
