#!/usr/bin/env bash
# Builds parvend and runs every test: the formatting check, the host build,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the Windows executable under Wine. Stops at the first configuration whose
# tests fail.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check-format.sh
jobs=$(nproc)
for preset in linux sanitize windows; do
    echo "== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset"
done
