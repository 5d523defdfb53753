#!/usr/bin/env bash
# ThreadSanitizer stage: the pattern-set search in its OpenMP region and
# concurrent searches on separate states (tests/test_regex_sets.cpp). Built
# with clang and LLVM's OpenMP runtime, whose tool interface lets the
# sanitizer see the region's barriers; GCC's runtime is not instrumented and
# its own synchronisation would be reported as races. Warnings are the GCC
# builds' business: clang's own set is not enforced here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/tsan"
jobs=$(nproc)
flags="-fsanitize=thread -fno-omit-frame-pointer"
echo "== tsan"
cmake -S "$root" -B "$dir" -DZYNCH_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZYNCH_BENCH=OFF -DZYNCH_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build "$dir" -j "$jobs" --target test_regex_sets
# The runtime libraries are not instrumented: their own accesses are left out.
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" \
  ctest --test-dir "$dir" --output-on-failure -R '^test_regex_sets\.'
