#!/usr/bin/env bash
# ThreadSanitizer builds of the test programs that search from several
# threads at once, run under both variants. GCC builds those that start
# threads of their own (separate states). The pattern-set tests, whose search
# runs in an OpenMP region, and the C++ interface's, whose threads share one
# regex and which also searches sets, are built with clang and LLVM's OpenMP
# runtime: that runtime tells the sanitizer about its barriers, while GCC's
# is not instrumented and its own synchronisation would be reported as races.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# -O1 with line tables only, as the other sanitizer build: half the compile
# time, reports still name file and line.
flags="-O1 -g1 -DNDEBUG"
dir="$root/build/tsan"
echo "== tsan"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYNCH_WERROR=ON -DZYNCH_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" \
  -DZYNCH_EXAMPLES=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build "$dir" -j "$(nproc)" --target test_stack test_regex_find
# Only the tests that search from several threads, and one variant: the
# threads do not depend on it, and the rest of these suites runs in the
# other stages.
GTEST_FILTER='RegexFind.SeparateStatesInParallel:StackSafety.SeparateStatesAtOnce:StackSafety.DeepPatternsInSmallThreads' \
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" \
  -R '^(test_stack|test_regex_find)\..*\.s8$'

dir="$root/build/tsan-openmp"
echo "== tsan (OpenMP)"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYNCH_WERROR=ON -DZYNCH_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" \
  -DZYNCH_EXAMPLES=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build "$dir" -j "$(nproc)" --target test_regex_sets test_cpp_interface
# The runtime libraries are not instrumented: their own accesses are left out.
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -R '^(test_regex_sets|test_cpp_interface)\.'
