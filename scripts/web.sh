#!/usr/bin/env bash
# The intro in a web page: installs what is missing, builds the page into
# build/web/page (the program and the virtual PC in WebAssembly, the demo files
# built in) and serves it on http://127.0.0.1:8000/.
#   scripts/web.sh               build, then serve until Ctrl-C
#   scripts/web.sh --build-only  build and stop
#   scripts/web.sh --test        build, then run the page's test in headless Chromium
set -euo pipefail
cd "$(dirname "$0")/.."
mode=serve
case "${1:-}" in
  --build-only) mode=build ;;
  --test) mode=test ;;
  "") ;;
  *) echo "usage: scripts/web.sh [--build-only | --test]" >&2; exit 2 ;;
esac

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
if [ "$mode" = test ]; then scripts/deps.sh --web --web-test; else scripts/deps.sh --web; fi

# The demo files come from the native generators.
cmake --preset release >/dev/null
cmake --build --preset release --target demo_files -j "$(nproc)"
# The test holds the page against the native recorder's run.
if [ "$mode" = test ]; then cmake --build --preset release --target kolbrand -j "$(nproc)"; fi

# The C libraries the virtual PC links, from Debian's source packages.
deps=build/web/deps
fetch_source() {  # package, folder under $deps
  local package=$1 folder=$2
  [ -d "$deps/$folder" ] && return
  if ! apt-get source --print-uris "$package" >/dev/null 2>&1 ||
     [ -z "$(apt-get source --print-uris -qq "$package" 2>/dev/null)" ]; then
    enable_source_lists
  fi
  local work
  work=$(mktemp -d)
  echo "Fetching Debian's source of $package" >&2
  (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1) ||
    { echo "web.sh: apt-get source $package failed" >&2; rm -rf "$work"; exit 1; }
  mkdir -p "$deps"
  mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$deps/$folder"
  rm -rf "$work"
}
# apt-get source needs deb-src lines: the same archives as the deb lines.
enable_source_lists() {
  local list=/etc/apt/sources.list.d/kolbrand-deb-src.sources
  [ -f "$list" ] && return
  echo "Enabling Debian's source lists ($list)" >&2
  local from
  from=$(mktemp)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$from"
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$from"
    list=/etc/apt/sources.list.d/kolbrand-deb-src.list
  fi
  "${sudo[@]}" install -m 644 "$from" "$list"
  rm -f "$from"
  "${sudo[@]}" apt-get update -qq
}
fetch_source libsamplerate samplerate
fetch_source fmtlib fmt

# Debian's emscripten runs its tools on the Node.js that comes first on PATH, with
# its own modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f build/web/CMakeCache.txt ]; then
  emcmake cmake --preset web >/dev/null
fi
cmake --build --preset web -j "$(nproc)"
page=build/web/page
echo "The page is in $page ($(du -ch "$page"/kolbrand.{js,wasm,data} "$page"/*.html "$page"/*.js "$page"/*.css | tail -n 1 | cut -f1) in all)" >&2

case "$mode" in
  build) ;;
  test) tests/web/run.sh "$page" ;;
  serve)
    echo "Serving the page on http://127.0.0.1:8000/ (Ctrl-C ends)" >&2
    exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$page" ;;
esac
