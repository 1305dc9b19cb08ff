#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they
# are missing. Says what it installs; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libcli11-dev nlohmann-json3-dev
  libsdl2-dev libsamplerate0-dev
  libpng-dev libimagequant-dev libgif-dev
  espeak-ng help2man
)
for set in "$@"; do
  case "$set" in
    # gifsicle: the size a GIF of the demo is held against. The Debian package's
    # lintian check is a test too (scripts/check-deb.sh --lintian-only).
    --test) packages+=(clang libclang-rt-14-dev xvfb xauth x11-apps ffmpeg sox gifsicle groff-base man-db dpkg-dev lintian) ;;
    # The peers the benchmarks time the chip against: the OPL3 core of libadplug
    # (bench_opl2) and AdPlug's own player on it (bench/sound/sbplay_vs_adplay.sh).
    --bench) packages+=(libadplug-dev adplay) ;;
    # The Debian package: its dependencies from dpkg-shlibdeps, Debian's own checks
    # of it, and a clean Debian 12 root to install it into (scripts/check-deb.sh).
    --package) packages+=(dpkg-dev lintian debootstrap) ;;
    # The web page: Emscripten, and dpkg-source to unpack the C libraries' sources.
    --web) packages+=(emscripten dpkg-dev python3) ;;
    # Its test: a browser, and Node.js with npm for the test's driver. A Node.js
    # that brings its own npm (NodeSource's) conflicts with Debian's npm.
    --web-test)
      packages+=(chromium nodejs)
      command -v npm >/dev/null || packages+=(npm) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
