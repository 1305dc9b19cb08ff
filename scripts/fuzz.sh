#!/usr/bin/env bash
# Runs every fuzzer of a build for a short while: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:-build/sanitize}
seconds=${2:-20}
shopt -s nullglob
status=0
for fuzzer in "$build"/fuzz/*_fuzz; do
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  # The harnesses' scratch files, which a worker that dies cannot remove itself.
  scratch=$(mktemp -d)
  seeds="fuzz/seeds/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  if ! TMPDIR="$scratch" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" >"$corpus.log" 2>&1; then
    tail -50 "$corpus.log"
    echo "$name FAILED" >&2
    status=1
  fi
  rm -rf "$corpus" "$corpus.log" "$scratch"
done
exit $status
