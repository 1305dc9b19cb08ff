#!/usr/bin/env bash
# Fails when a source file outside host/ and apps/ includes an SDL header.
set -euo pipefail
root=${1:-.}
cd "$root"
hits=$(grep -rlE '#[[:space:]]*include[[:space:]]*[<"]SDL' \
         --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.c' \
         pc anim animwrite sound intro tests bench fuzz 2>/dev/null | grep -v '^tests/host/' || true)
if [ -n "$hits" ]; then
  echo "SDL may be included only in host/ and apps/; found in:" >&2
  echo "$hits" >&2
  exit 1
fi
