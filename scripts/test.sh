#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh             release build (warnings are errors)
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzzers
set -euo pipefail
cd "$(dirname "$0")/.."
preset=release
[ "${1:-}" = "--sanitize" ] && preset=sanitize
scripts/deps.sh --test
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
if [ "$preset" = sanitize ]; then
  scripts/fuzz.sh build/sanitize 20
fi
