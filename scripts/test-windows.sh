#!/usr/bin/env bash
# Cross-builds zynch.dll, zyncore.dll and the test suite for 32-bit Windows
# with mingw-w64, checks the DLL's export table and runs every suite under
# Wine in both variants. Installs mingw-w64 and Wine when missing (apt-get,
# as root); elsewhere than in CI it skips when they are missing and cannot
# be installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/windows"
jobs=$(nproc)

packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    message="missing packages: ${missing[*]}; install them with: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install ${missing[*]}"
    if [ "${CI:-}" = true ]; then
      echo "$message" >&2
      exit 1
    fi
    echo "== windows: skipped ($message)"
    exit 0
  fi
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" > /dev/null
fi

echo "== windows"
# One Wine prefix in the build tree and one wineserver for all the runs. The
# server and the services that the first program starts outlive it; started
# here, with no terminal or pipe of ours, they cannot keep ctest waiting. The
# configure step already runs a program: the probe of the levels the tests run at.
export WINEPREFIX="$dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2> /dev/null || true' EXIT
wineserver -p < /dev/null > /dev/null 2>&1
wineboot < /dev/null > /dev/null 2>&1
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DZYNCH_WERROR=ON -DZYNCH_BENCH=OFF > /dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
