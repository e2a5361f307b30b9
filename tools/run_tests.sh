#!/usr/bin/env bash
# Builds everything (tool, tests, benchmarks) and runs the whole test suite.
# With CI=true in the environment, compiler warnings are errors. With
# QV_NO_SHARED_DATA=1 the tests do not use ../shared/data even where it
# exists, as on a fresh clone: the checks that need it are then left out.
# With QV_SKIP_SLOW=1 the tests labelled "slow" (the Python package built and
# installed as a user would) are left out, for a second run in one CI job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh test
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON -DQV_WERROR="$werror" >/dev/null
cmake --build build -j"$(nproc)"
status=0
label_args=()
if [ "${QV_SKIP_SLOW:-}" = "1" ]; then label_args=(-LE slow); fi
ctest --test-dir build --output-on-failure -j"$(nproc)" "${label_args[@]}" || status=$?
# The one line that says whether the checks on ../shared/data ran.
grep -h '^shared data checks: ' build/Testing/Temporary/LastTest.log 2>/dev/null || true
exit "$status"
