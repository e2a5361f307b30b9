#!/usr/bin/env bash
# Compares two sets of kept outputs of bench/end_to_end_bench.sh
# (QV_BENCH_KEEP): every file (console, tables, logs) byte for byte, except
# that the 24-character date texts of problem reports ("Tue Dec 15 08:03:02 2026") are masked,
# since they tell when a report was made. Exits 0 when they are the same.
#
#   bench/compare_outputs.sh REFERENCE_DIR CANDIDATE_DIR
set -euo pipefail
ref="$1"
cand="$2"
mask() {
  sed -E 's/(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}/<date>/g' "$1"
}
status=0
list_ref="$(cd "$ref" && find . -type f | sort)"
list_cand="$(cd "$cand" && find . -type f | sort)"
if [ "$list_ref" != "$list_cand" ]; then
  echo "the file lists differ:"
  diff <(echo "$list_ref") <(echo "$list_cand") || true
  status=1
fi
n=0
while read -r f; do
  [ -f "$cand/$f" ] || continue
  n=$((n + 1))
  if ! cmp -s <(mask "$ref/$f") <(mask "$cand/$f"); then echo "differs: $f"; status=1; fi
done <<< "$list_ref"
echo "compared $n files: $([ $status -eq 0 ] && echo same || echo DIFFERENT)"
exit $status
