#!/usr/bin/env bash
# Builds the Debian package of a build tree, has lintian check it (no error and no
# warning; what it is told to let pass is explained in the package's overrides),
# and tries it as a user of a fresh Debian 12 would: installs it with apt into a
# clean root (made with debootstrap, or one given, which is copied and left as it
# was), then runs the installed kolbrand --demo --record there, and fli and sbplay
# on the demo files.
#   scripts/check-deb.sh [BUILD_DIR [CLEAN_ROOT]]      (as root; scripts/deps.sh --package first)
#   scripts/check-deb.sh --lintian-only [BUILD_DIR]    the package and lintian alone
set -euo pipefail
lintian_only=0
if [[ ${1:-} == --lintian-only ]]; then
    lintian_only=1
    shift
fi
build=$(realpath "${1:-build/release}")
given_root=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/check-deb.XXXXXX")
root=$work/root
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/package/*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# Errors and warnings fail; the notes (I:) are shown. Its working files go with ours.
TMPDIR=$work lintian --fail-on error,warning --display-info --show-overrides "$deb" ||
    { echo "check-deb: lintian finds fault with $(basename "$deb")" >&2; exit 1; }
if ((lintian_only)); then
    echo "check-deb: $(basename "$deb") passes lintian"
    exit 0
fi

if [[ -n $given_root ]]; then
    cp -a "$given_root" "$root"
else
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log"
fi
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -qq
# Without what it only recommends: the intro must run on what the package depends on.
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt.log" ||
    { cat "$work/apt.log"; exit 1; }
in_root kolbrand --version
in_root kolbrand --demo --record /tmp/rec --max-seconds 3
in_root sh -c 'ls /tmp/rec /tmp/rec/frames | head -n 8; grep -c . /tmp/rec/timeline.tsv'
in_root fli info /usr/share/kolbrand/kolbrand.fli | tail -n 1
in_root sbplay /usr/share/kolbrand/kolbrand.voc --wav /tmp/voice.wav
in_root sh -c 'test -s /tmp/voice.wav'
# The installed page names the installed demo files.
in_root sh -c 'zcat /usr/share/man/man1/kolbrand.1.gz | grep -q "^\.I \"/usr/share/kolbrand/\""'
echo "check-deb: $(basename "$deb") installs and runs on a clean Debian 12"
