#!/usr/bin/env bash
# Builds the library and runs the example program, which prints the version
# record of the variant selected at load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release -DZYNCH_TESTS=OFF -DZYNCH_BENCH=OFF > /dev/null
cmake --build "$root/build/example" -j "$(nproc)" --target zynch_version
"$root/build/example/zynch_version"
