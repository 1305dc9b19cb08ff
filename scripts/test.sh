#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh             release build (warnings are errors), then the web
#                               page's test in headless Chromium (scripts/web.sh --test)
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzzers
#   scripts/test.sh --tsan      ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
preset=release
case "${1:-}" in
  --sanitize) preset=sanitize ;;
  --tsan) preset=tsan ;;
esac
scripts/deps.sh --test
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
if [ "$preset" = sanitize ]; then
  scripts/fuzz.sh build/sanitize 20
fi
if [ "$preset" = release ]; then
  scripts/web.sh --test
fi
