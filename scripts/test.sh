#!/usr/bin/env bash
# Builds and runs the whole test suite: x86-64 with warnings as errors, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and 32-bit x86.
# Each suite runs twice, once per processor variant ("s8" and "v8").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

run() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "== $name"
  cmake -S "$root" -B "$dir" -DZYNCH_WERROR=ON "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run x86-64 -DCMAKE_BUILD_TYPE=Release
# The sanitizer build at -O1 with line tables only: it compiles in half the
# time of -O2 -g, and its reports still name file and line.
sanitizer_flags="-O1 -g1 -DNDEBUG"
run sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYNCH_SANITIZE=ON -DZYNCH_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$sanitizer_flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$sanitizer_flags"
run x86 -DCMAKE_BUILD_TYPE=Release -DZYNCH_BENCH=OFF -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32
bash "$root/scripts/test-install.sh" "$root/build/x86-64"
bash "$root/scripts/test-deb.sh"
bash "$root/scripts/test-windows.sh"
bash "$root/scripts/test-tsan.sh"
bash "$root/scripts/test-fuzz.sh"
