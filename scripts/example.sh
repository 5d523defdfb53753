#!/usr/bin/env bash
# Builds the zynch tool and runs it on the bundled sample text: how many
# lines name Sherlock Holmes, and which words end in "nn".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release -DZYNCH_TESTS=OFF -DZYNCH_BENCH=OFF > /dev/null
cmake --build "$root/build/example" -j "$(nproc)" --target zynch_cli > /dev/null
export PATH=$root/build/example/cli:$PATH
cd "$root"
echo "\$ zynch grep -c 'Sherlock Holmes' bench/data/sherlock.txt"
zynch grep -c 'Sherlock Holmes' bench/data/sherlock.txt
echo "\$ zynch grep -o '\\b\\w+nn\\b' bench/data/sherlock.txt | sort | uniq -c"
zynch grep -o '\b\w+nn\b' bench/data/sherlock.txt | LC_ALL=C sort | uniq -c
