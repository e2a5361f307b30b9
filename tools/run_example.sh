#!/usr/bin/env bash
# Builds the tool and runs it on the example job shipped in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target quorvendale
./build/quorvendale examples/grid.txt
echo
echo "Tables written:" >&2
ls -l examples/fits/*.MAG.out examples/fits/*.SPC.out >&2 2>/dev/null || true
