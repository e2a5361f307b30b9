#!/usr/bin/env bash
# Installs the Debian packages a task needs, skipping those already installed.
# Runs apt-get as root, or through sudo.
#
#   bash tools/install_deps.sh run    # building and running the tool
#   bash tools/install_deps.sh python # the above, and building and installing the
#                                     # Python package (pip install --no-build-isolation .)
#   bash tools/install_deps.sh test   # all the above, and the tests and benchmarks
#   bash tools/install_deps.sh fuzz   # the above, and the fuzz targets: clang, its
#                                     # runtime libraries (libFuzzer and the
#                                     # sanitizers) and llvm-symbolizer
#
# Without a mode it installs everything (as "test").
set -euo pipefail

# Building and running the tool: a C++20 compiler, CMake and make, and
# CFITSIO (found through pkg-config) for FITS catalogues.
run_pkgs=(
  cmake
  make
  g++
  pkg-config
  libcfitsio-dev
)

# The Python package: its compiled module (pybind11 and Python's headers), what
# it imports, and pip with setuptools and wheel to build and install it
# offline, into a virtual environment (venv) that sees Debian's packages.
python_pkgs=(
  python3
  python3-dev
  pybind11-dev
  python3-pybind11
  python3-numpy
  python3-astropy
  python3-setuptools
  python3-wheel
  python3-pip
  python3-venv
)

# The tests, their peers and the benchmarks.
test_pkgs=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  gfortran
  python3
  python3-extinction
  python3-synphot
  python3-astropy
  python3-matplotlib
  python3-pytest
  slurmctld
  slurmd
  slurm-client
  munge
)

# The fuzz targets.
fuzz_pkgs=(
  clang
  libclang-rt-dev
  llvm
)

mode=${1:-test}
case "$mode" in
  run) pkgs=("${run_pkgs[@]}") ;;
  python) pkgs=("${run_pkgs[@]}" "${python_pkgs[@]}") ;;
  test) pkgs=("${run_pkgs[@]}" "${python_pkgs[@]}" "${test_pkgs[@]}") ;;
  fuzz | --fuzz) pkgs=("${run_pkgs[@]}" "${python_pkgs[@]}" "${test_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  *)
    echo "usage: bash tools/install_deps.sh [run|python|test|fuzz]" >&2
    exit 2
    ;;
esac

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
