#!/usr/bin/env bash
# Builds the README's C and C++ examples against an installed package both
# ways (CMake find_package and pkg-config), comparing their output with the
# expected one, and runs the README's shell session with the installed tool.
# Usage: check-examples.sh PREFIX (where include/, bin/ and the library
# directory of the installed package are).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() {  # name, program
  if ! diff -u "$root/examples/$1/expected.txt" <("$2"); then
    echo "$2: unexpected output" >&2
    exit 1
  fi
}
flags=(-Wall -Wextra -Wpedantic -Wshadow -Werror)

# CMake: the C example on the shared library, the C++ one on the static one.
for example in c cpp; do
  cmake --no-warn-unused-cli -S "$root/examples/$example" -B "$work/cmake-$example" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_CXX_FLAGS="${flags[*]}" > /dev/null
  cmake --build "$work/cmake-$example" > /dev/null
done
check c "$work/cmake-c/dates"
check cpp "$work/cmake-cpp/words"

# pkg-config, shared library.
pc_file=$(find "$prefix" -name zynch.pc -path '*/pkgconfig/*' | head -n 1)
export PKG_CONFIG_PATH=${pc_file%/*}
libdir=$(pkg-config --variable=libdir zynch)
read -r -a pc <<< "$(pkg-config --cflags --libs zynch)"
cc -std=c11 "${flags[@]}" "$root/examples/c/dates.c" "${pc[@]}" -Wl,-rpath,"$libdir" -o "$work/pc-dates"
c++ -std=c++20 "${flags[@]}" "$root/examples/cpp/words.cpp" "${pc[@]}" -Wl,-rpath,"$libdir" -o "$work/pc-words"
check c "$work/pc-dates"
check cpp "$work/pc-words"

session() { (cd "$root" && PATH="$prefix/bin:$PATH" bash examples/shell/session.sh); }
check shell session
