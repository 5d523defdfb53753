#!/usr/bin/env bash
# Builds the zynch tool and runs it on the bundled sample text: how many
# lines name Sherlock Holmes, and which words end in "nn".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The tool needs cmake and a C++ compiler only (the tests and benchmarks,
# which need more, are not built).
missing=()
for package in cmake make g++; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi
cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release -DZYNCH_TESTS=OFF -DZYNCH_BENCH=OFF > /dev/null
cmake --build "$root/build/example" -j "$(nproc)" --target zynch_cli > /dev/null
export PATH=$root/build/example/cli:$PATH
cd "$root"
echo "\$ zynch grep -c 'Sherlock Holmes' bench/data/sherlock.txt"
zynch grep -c 'Sherlock Holmes' bench/data/sherlock.txt
echo "\$ zynch grep -o '\\b\\w+nn\\b' bench/data/sherlock.txt | sort | uniq -c"
zynch grep -o '\b\w+nn\b' bench/data/sherlock.txt | LC_ALL=C sort | uniq -c
