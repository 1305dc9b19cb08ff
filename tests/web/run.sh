#!/usr/bin/env bash
# The web page's test in headless Chromium (page_test.mjs), against the native
# recorder's run of the same demo files.
#   tests/web/run.sh PAGE_DIR [NATIVE_BUILD]   (NATIVE_BUILD: build/release)
# Screenshots go to build/web/test-output (or $KOLBRAND_WEB_TEST_OUT); CHROMIUM
# names the browser when it is not chromium on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: tests/web/run.sh PAGE_DIR [NATIVE_BUILD]" >&2; exit 2; }
page=$(cd "$1" && pwd)
native=$(cd "${2:-$root/build/release}" && pwd)
out=${KOLBRAND_WEB_TEST_OUT:-$root/build/web/test-output}
# The driver's modules as the lock file has them (npm ci when they are missing or older).
if [ ! -f "$here/node_modules/.package-lock.json" ] ||
   [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
exec node "$here/page_test.mjs" --page "$page" --native "$native" --out "$out"
