#!/usr/bin/env bash
# sbplay --wav against AdPlug's own player, adplay on its Nuked OPL3 core, on the
# same CMF file: the seconds of audio each renders to a WAV file per second waited
# (and per second of CPU), best of the rounds, and the ratio.
#
#   bench/sound/sbplay_vs_adplay.sh [BUILD [MUSIC.cmf [ROUNDS]]]
# By default: build/release, its demo tune, 3 rounds. adplay comes from
# scripts/deps.sh --bench. The two do not stop at the same place (AdPlug's CMF
# player plays on past where the kit's driver ends the piece), so each is timed on
# what it renders: speed, not length, is compared.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
music=${2:-$build/demo/kolbrand.cmf}
rounds=${3:-3}
sbplay=$build/apps/sbplay/sbplay
command -v adplay >/dev/null || { echo "adplay is missing: scripts/deps.sh --bench" >&2; exit 1; }
[ -x "$sbplay" ] || { echo "no $sbplay: build first" >&2; exit 1; }
[ -f "$music" ] || { echo "no $music" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sbplay_vs_adplay.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command; prints "wall cpu" in seconds (bash's own time: real, user + sys).
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, p, " "); printf "%.3f %.3f\n", p[1], p[2] + p[3] }'
}

# Seconds of audio in a 16-bit WAV at 49,716 Hz of the given channels.
seconds_of() {
  awk -v bytes="$(stat -c %s "$1")" -v ch="$2" 'BEGIN { printf "%.2f\n", (bytes - 44) / (49716 * 2 * ch) }'
}

best() { sort -g | head -1; }
sb_wall=() ad_wall=()
for ((i = 0; i < rounds; i++)); do
  read -r w c < <(timed "$sbplay" -y -q --wav "$work/sbplay.wav" "$music")
  sb_wall+=("$w $c")
  # Nuked renders stereo only; 49,716 Hz, the chip's own rate, as sbplay's.
  read -r w c < <(timed adplay -e nuked -O disk -d "$work/adplay.wav" -f 49716 --16bit --stereo -o -q "$music")
  ad_wall+=("$w $c")
done
sb_audio=$(seconds_of "$work/sbplay.wav" 1)
ad_audio=$(seconds_of "$work/adplay.wav" 2)
sb_best_wall=$(printf '%s\n' "${sb_wall[@]}" | cut -d' ' -f1 | best)
sb_best_cpu=$(printf '%s\n' "${sb_wall[@]}" | cut -d' ' -f2 | best)
ad_best_wall=$(printf '%s\n' "${ad_wall[@]}" | cut -d' ' -f1 | best)
ad_best_cpu=$(printf '%s\n' "${ad_wall[@]}" | cut -d' ' -f2 | best)
awk -v sa="$sb_audio" -v sw="$sb_best_wall" -v sc="$sb_best_cpu" \
    -v aa="$ad_audio" -v aw="$ad_best_wall" -v ac="$ad_best_cpu" -v music="$music" -v rounds="$rounds" 'BEGIN {
  printf "%s, best of %d rounds\n", music, rounds
  printf "  sbplay --wav:           %7.1f s of audio in %6.2f s (%6.1f x real time), %6.2f s of CPU (%6.1f x)\n", sa, sw, sa / sw, sc, sa / sc
  printf "  adplay -e nuked (disk): %7.1f s of audio in %6.2f s (%6.1f x real time), %6.2f s of CPU (%6.1f x)\n", aa, aw, aa / aw, ac, aa / ac
  printf "  sbplay is %.2f x as fast as adplay waited for, %.2f x per second of CPU (at least 1.5 wanted)\n", (sa / sw) / (aa / aw), (sa / sc) / (aa / ac)
}'
