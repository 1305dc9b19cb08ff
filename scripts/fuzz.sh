#!/usr/bin/env bash
# Runs every fuzzer of a build for a short while: scripts/fuzz.sh BUILD_DIR SECONDS
# Each runs from its seeds in fuzz/seeds/NAME with a scratch area of its own (on a
# RAM disk when there is one: the harnesses write a file for every input), which
# must be empty afterwards, also after a worker was killed.
set -euo pipefail
build=${1:-build/sanitize}
seconds=${2:-20}
shopt -s nullglob
status=0
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi

# The scratch folders a fuzzer has made under $1.
scratch() { find "$1" -mindepth 1 -maxdepth 1 -name 'kb_*' -print; }

for fuzzer in "$build"/fuzz/*_fuzz; do
  name=$(basename "$fuzzer")
  work=$(mktemp -d "$base/kb_fuzz_run.XXXXXX")
  mkdir "$work/corpus" "$work/tmp"
  seeds="fuzz/seeds/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus"/
  echo "fuzzing $name for ${seconds}s"
  if ! TMPDIR="$work/tmp" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
    tail -50 "$work/log"
    for artifact in "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-*; do
      mkdir -p "$build/fuzz/artifacts"
      cp "$artifact" "$build/fuzz/artifacts/$name-$(basename "$artifact")"
      echo "kept $build/fuzz/artifacts/$name-$(basename "$artifact")" >&2
    done
    echo "$name FAILED" >&2
    status=1
  fi
  # How far it got: executions, and executions a second for this one worker.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  [ -n "$runs" ] && echo "$name: $runs executions, $rate a second"
  if [ -n "$(scratch "$work/tmp")" ]; then
    echo "$name left its scratch folder behind: $(scratch "$work/tmp")" >&2
    status=1
  fi
  # A worker that dies without running its exit handlers still leaves nothing.
  TMPDIR="$work/tmp" "$fuzzer" -runs=1000000 "$work/corpus" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do [ -n "$(scratch "$work/tmp")" ] && break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 50); do [ -z "$(scratch "$work/tmp")" ] && break; sleep 0.1; done
  if [ -n "$(scratch "$work/tmp")" ]; then
    echo "$name killed left its scratch folder behind: $(scratch "$work/tmp")" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
