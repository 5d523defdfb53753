#!/usr/bin/env bash
# Compares the ABI of a built libzynch.so.7 with the committed description
# abi/libzynch.so.7.abi: the exported symbols and their versions, the types
# of the exported functions and the records of the public headers. Any
# difference fails, with abidiff's report. With --update it rewrites the
# description instead, for a change that is meant: review its diff, and
# the SONAME, version node and debian/libzynch7.symbols with it.
# Usage: abi.sh [--update] [LIBRARY] (LIBRARY must carry its debug
# information; default: a RelWithDebInfo build in build/abi).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update=false
if [ "${1:-}" = --update ]; then
  update=true
  shift
fi
library=${1:-}
if [ -z "$library" ]; then
  build=$root/build/abi
  # Source paths relative to the tree, as in the package build.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYNCH_TESTS=OFF -DZYNCH_BENCH=OFF \
        -DZYNCH_EXAMPLES=OFF -DCMAKE_C_FLAGS="-ffile-prefix-map=$root=." \
        -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=." > /dev/null
  cmake --build "$build" -j "$(nproc)" --target zynch > /dev/null
  library=$build/libzynch.so.7
fi
abi=$root/abi/libzynch.so.7.abi
# Without debug information abidiff sees the symbols only, not the types.
if ! readelf -S "$library" | grep -q '\.debug_info'; then
  echo "$library has no debug information" >&2
  exit 1
fi
# Only the exported functions and the types they reach are ABI; build paths
# and source lines are not.
options=(--exported-interfaces-only)

if $update; then
  mkdir -p "${abi%/*}"
  abidw "${options[@]}" --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$abi" "$library"
  echo "wrote ${abi#"$root"/}"
  exit 0
fi
if ! report=$(abidiff "${options[@]}" "$abi" "$library" 2>&1); then
  echo "$report"
  echo "the ABI of $library differs from ${abi#"$root"/} (bash scripts/abi.sh --update if meant)" >&2
  exit 1
fi
echo "ABI of ${library##*/} equals ${abi#"$root"/}"
