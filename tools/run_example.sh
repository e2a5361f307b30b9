#!/usr/bin/env bash
# Builds the tool and runs it on the example job shipped in examples/. Only
# what building and running need is installed; the tests are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quorvendale
./build/quorvendale examples/grid.txt
echo
echo "Tables written:" >&2
ls -l examples/fits/*.MAG.out examples/fits/*.SPC.out >&2 2>/dev/null || true
