#!/usr/bin/env bash
# Builds the tool and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own (build-asan, or
# the first argument) and runs the suite there. Any sanitizer report makes
# the program concerned fail, and so its tests: undefined behaviour aborts
# instead of being reported and passed over. Tests that run the tool run the
# sanitized one of this build. The fuzz targets are built too, as plain
# programs that read their seed and regression inputs (fuzz/): every input
# once found to break a reader is read again here. Benchmarks are left out, and
# so is the Python module (a sanitized module cannot load into python3).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh test
dir="${1:-build-asan}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Optimised a little and with line information, so that the suite runs at a
# fair speed and reports name their source lines. Results do not depend on
# the optimisation level.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DQV_FUZZ_REPLAY=ON -DQV_PYTHON=OFF >/dev/null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
