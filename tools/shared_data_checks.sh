#!/usr/bin/env bash
# Runs the extra checks that need the reference data folder beside the
# project (the test suites named SharedData* in the test programs given as
# arguments). Without that folder, or with QV_NO_SHARED_DATA=1, every one of
# them skips itself; this script then says once that they were left out and
# why, and exits with 77, which CTest shows as a skipped test.
set -u
passed=0
skipped=0
failed=0
reason=""
for prog in "$@"; do
  out=$("$prog" --gtest_filter='SharedData*' 2>&1)
  rc=$?
  p=$(grep -c '^\[       OK \] ' <<<"$out")
  s=$(grep -c '^\[  SKIPPED \] .* ([0-9]* ms)$' <<<"$out")
  f=$(grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' <<<"$out")
  passed=$((passed + p))
  skipped=$((skipped + s))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; then
    printf '%s\n' "$out"
    [ "$f" -ne 0 ] || failed=$((failed + 1))
  fi
  if [ -z "$reason" ]; then reason=$(grep -m1 '^left out: ' <<<"$out" | sed 's/^left out: //'); fi
done
if [ "$failed" -ne 0 ]; then
  echo "shared data checks: $failed failed, $passed passed, $skipped skipped"
  exit 1
fi
if [ "$passed" -eq 0 ]; then
  echo "shared data checks: left out ($skipped checks on ../shared/data): ${reason:-none found}"
  exit 77
fi
echo "shared data checks: $passed passed, $skipped skipped"
