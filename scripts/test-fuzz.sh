#!/usr/bin/env bash
# CI's short fuzz pass: every target of fuzz/ for a fixed few seconds under
# each feature mask, two processes at a time (fuzz/run.sh). Any finding fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
echo "== fuzz"
ZYNCH_FUZZ_JOBS=${ZYNCH_FUZZ_JOBS:-2} bash "$root/fuzz/run.sh" "${ZYNCH_FUZZ_SECONDS:-8}"
