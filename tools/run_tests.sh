#!/usr/bin/env bash
# Builds everything (tool, tests, benchmarks) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
