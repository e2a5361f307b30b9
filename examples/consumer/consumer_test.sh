#!/usr/bin/env bash
# The installed package, used as another project would use it: installs the
# current build into a scratch prefix, configures and builds the consumer
# project here against that prefix (find_package(quorvendale)), a program
# and a shared module (which links only when the libraries are
# position-independent), runs the program on
# every fit of the example job and compares what it prints with the rows the
# tool writes for the same job in a CSV catalogue: fit and filter names, mean
# wavelengths, coverages, the 28 magnitudes and the six mass logarithms of
# every row must be the same text, which for the shortest round-trip digits
# means the same float bits.
#
#   consumer_test.sh CMAKE BUILD_DIR SOURCE_DIR TOOL GENERATOR CXX BUILD_TYPE CXX_FLAGS
#                    EXE_LINKER_FLAGS [LAUNCHER]
#
# The consumer is compiled with the build's compiler and flags, so that a
# sanitized build's libraries link.
set -euo pipefail
cmake_cmd="$1" build="$2" src="$3" tool="$4" generator="$5" cxx="$6" build_type="$7"
cxx_flags="$8" linker_flags="$9" launcher="${10:-}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"$cmake_cmd" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
# The package holds the core only: neither the program's libraries nor CFITSIO.
if ls "$scratch"/prefix/lib*/libqv_catalog.a "$scratch"/prefix/lib*/libqv_run.a 2>/dev/null ||
  grep -rqi cfitsio "$scratch"/prefix/lib*/cmake/quorvendale/; then
  echo "the installed package holds more than the core" >&2
  exit 1
fi

configure=("$cmake_cmd" -S "$src/examples/consumer" -B "$scratch/build" -G "$generator"
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_CXX_COMPILER="$cxx"
  -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_FLAGS="$cxx_flags"
  -DCMAKE_EXE_LINKER_FLAGS="$linker_flags")
if [ -n "$launcher" ]; then configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"); fi
if ! "${configure[@]}" >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log" >&2
  exit 1
fi
if ! "$cmake_cmd" --build "$scratch/build" >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  exit 1
fi

# The example job in a scratch copy, so that its tables land there.
mkdir -p "$scratch/job"
cp -R "$src/examples/base" "$src/examples/filters" "$src/examples/fits" \
  "$src/examples/grid.txt" "$scratch/job/"
cd "$scratch/job"
sed -i 's|^examples/||' grid.txt
"$tool" --quiet --catalog catalog.csv grid.txt >/dev/null

# Settings from lines 2-7 of the grid file (directory values up to their
# first blank), then one consumer run per fit line.
setting() { sed -n "${1}p" grid.txt | awk '{print $1}'; }
path_dir="$(setting 2)" base_ssp="$(setting 3)" fil_dir="$(setting 4)"
t_cut="$(setting 5)" phyunits="$(setting 6)" ext_corr="$(setting 7)"
tail -n +10 grid.txt | while read -r fit distance; do
  "$scratch/build/fit_magnitudes" "$path_dir" "$base_ssp" "$fil_dir" "$t_cut" "$phyunits" \
    "$ext_corr" "$fit" "$distance"
done >consumer.txt

# Catalogue columns: fit (1), filter (8), lambda_mean, Cov_Filt, Cov_Flux, the
# 28 magnitudes and the mass logarithms (9-45).
tail -n +2 catalog.csv | cut -d, -f1,8-45 >tool.txt
if [ ! -s tool.txt ] || ! diff tool.txt consumer.txt >&2; then
  echo "the consumer's magnitudes differ from the tool's catalogue (< tool, > consumer)" >&2
  exit 1
fi
echo "consumer: $(wc -l <consumer.txt) rows of $(tail -n +10 grid.txt | wc -l) fits equal to the tool's catalogue"
