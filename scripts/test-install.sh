#!/usr/bin/env bash
# Installs a build to a temporary prefix, checks the installed files, builds
# the README's C and C++ examples against it and runs the README's shell
# session with the installed tool (scripts/check-examples.sh), and checks
# that the README shows the examples as they are.
# Usage: test-install.sh [BUILD_DIR] (default build/x86-64, built if absent).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/x86-64}
export LC_ALL=C
echo "== install"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZYNCH_TESTS=OFF -DZYNCH_BENCH=OFF > /dev/null
fi
cmake --build "$build" -j "$(nproc)" --target zynch zynch_static zyncore zynch_cli > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null

for file in include/zynch.h include/zynch.hpp include/zyncore.h lib/libzynch.so.7 lib/libzynch.a \
            lib/libzyncore.so.7 bin/zynch lib/cmake/zynch/zynchConfig.cmake \
            lib/cmake/zynch/zynchConfigVersion.cmake lib/cmake/zynch/zynchTargets.cmake lib/pkgconfig/zynch.pc \
            share/man/man1/zynch.1 share/bash-completion/completions/zynch; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for library in zynch zyncore; do
  readelf -d "$prefix/lib/lib$library.so" | grep -q "SONAME.*\[lib$library.so.7\]" ||
    { echo "lib$library.so: no SONAME lib$library.so.7" >&2; exit 1; }
done

# The installed tool finds its library through its own run path.
bash "$root/scripts/check-examples.sh" "$prefix"

# The README shows the examples and their outputs as they are here.
python3 - "$root" <<'PY'
import pathlib, sys
root = pathlib.Path(sys.argv[1])
readme = (root / "README.md").read_text()
for name in ["c/dates.c", "c/expected.txt", "cpp/words.cpp", "cpp/expected.txt",
             "shell/session.sh", "shell/expected.txt"]:
    if (root / "examples" / name).read_text() not in readme:
        sys.exit(f"README.md does not show examples/{name} as it is")
PY
echo "installed package, examples and README agree"
