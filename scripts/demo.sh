#!/usr/bin/env bash
# Installs what is missing, builds, and runs the intro on the project's own demo
# files, in a window where a display exists. Options go to kolbrand before the three
# file names, e.g.  scripts/demo.sh --headless   or   scripts/demo.sh --record out
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
demo=build/release/demo
exec build/release/apps/kolbrand/kolbrand "$@" -- \
  "$demo/kolbrand.fli" "$demo/kolbrand.cmf" "$demo/kolbrand.voc"
