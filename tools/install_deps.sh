#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# skipping those already installed. Runs apt-get as root, or through sudo.
# With --fuzz, also those of the fuzz targets: clang, its runtime libraries
# (libFuzzer and the sanitizers) and llvm-symbolizer for readable reports.
set -euo pipefail

pkgs=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev gfortran
      python3 python3-extinction python3-synphot)
if [ "${1:-}" = "--fuzz" ]; then
  pkgs+=(clang libclang-rt-dev llvm)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "installing: ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
