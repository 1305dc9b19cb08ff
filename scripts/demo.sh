#!/usr/bin/env bash
# Installs what is missing, builds, and runs the intro on the project's demo files
# (in a window where a display exists). Extra arguments go to kolbrand before the
# three file names, e.g. scripts/demo.sh --headless
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/apps
if [ -x "$bin/kolbrand/kolbrand" ]; then
  exec "$bin/kolbrand/kolbrand" "$@" -- build/release/demo/kolbrand.fli \
       build/release/demo/kolbrand.cmf build/release/demo/kolbrand.voc
fi
# Until the intro is built: the machine's own measure of its real-time waits.
exec build/release/bench/pc/bench_pc
