#!/usr/bin/env bash
# ThreadSanitizer build of the test programs that search from several threads
# at once (separate states), run under both variants.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir="$root/build/tsan"
echo "== tsan"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYNCH_WERROR=ON -DZYNCH_BENCH=OFF \
  -DZYNCH_EXAMPLES=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build "$dir" -j "$(nproc)" --target test_stack test_regex_find
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" \
  -R '^(test_stack|test_regex_find)\.'
