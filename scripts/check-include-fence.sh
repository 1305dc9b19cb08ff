#!/usr/bin/env bash
# The include fence: a layer includes only its own headers and those of the layers
# the table lets it reach, and SDL appears only in host/ and apps/. Fails with the
# file, the line and the rule for every include that climbs.
#
#   check-include-fence.sh [ROOT]     check the tree at ROOT (default: .)
#   check-include-fence.sh --self-test
set -euo pipefail

# What each folder may include besides itself. Inside pc/ and host/ each room is
# its own folder; pc/board (the board) installs everything, so it may reach every
# room. tests/, bench/ and fuzz/ may include anything.
declare -A MAY_INCLUDE=(
  [apps]="intro anim animwrite sound runtime host pc flic opl2"
  [flic]=""
  [opl2]=""
  [base]=""
  [intro]="anim sound runtime pc"
  [anim]="runtime pc"
  [animwrite]="anim runtime pc"
  [sound]="runtime pc"
  [runtime]="pc"
  [host/system]=""
  [host/files]="host/system pc"
  [host/audio]="host/system pc"
  [host/screen]="pc"
  [host/keys]=""
  [host/front_end]="host/system host/audio host/screen host/keys pc"
  [host/record]="host/system host/files host/screen host/front_end pc"
  [host/web]="host/audio host/screen host/keys pc"
  [pc/core]=""
  [pc/devices]="pc/core"
  [pc/card]="pc/core pc/devices opl2"
  [pc/bios]="pc/core pc/devices"
  [pc/dos]="pc/core pc/bios"
  [pc/drivers]="pc/core pc/devices pc/card pc/dos pc/bios"
  [pc/board]="pc/core pc/devices pc/card pc/bios pc/dos pc/drivers"
)
# Below every layer: any folder may include it, and it includes nothing.
BASE=base
# Folders where SDL may appear.
SDL_ALLOWED="host apps tests/host"

# The folder a path belongs to: its first component, or pc/ or host/ and its room.
folder_of() {
  local path=$1
  case $path in
    pc/board.*) echo pc/board ;;
    pc/*/* | host/*/*) local top=${path%%/*} rest=${path#*/}; echo "$top/${rest%%/*}" ;;
    pc/* | host/*) echo "${path%%/*}" ;;
    */*) echo "${path%%/*}" ;;
    *) echo "" ;;
  esac
}

check_tree() {
  local root=$1
  local failures=0
  cd "$root"
  local file line_no text target from to allowed ok
  while IFS= read -r file; do
    from=$(folder_of "$file")
    while IFS=: read -r line_no text; do
      if [[ $text =~ \#[[:space:]]*include[[:space:]]*\<SDL ]]; then
        ok=0
        for allowed in $SDL_ALLOWED; do
          [[ $file == "$allowed"/* ]] && ok=1
        done
        if [ $ok -eq 0 ]; then
          echo "$file:$line_no: $text: SDL may be included only in host/ and apps/" >&2
          failures=$((failures + 1))
        fi
        continue
      fi
      case $from in tests|bench|fuzz|"") continue ;; esac
      [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
      target=${BASH_REMATCH[1]}
      [[ $target == */* ]] || continue  # a header beside the file
      to=$(folder_of "$target")
      [ "$to" = "$from" ] && continue
      [ "$to" = "$BASE" ] && [ "$from" != "$BASE" ] && continue
      if [ -z "${MAY_INCLUDE[$from]+set}" ]; then
        echo "$file:$line_no: $text: the fence has no rule for $from/" >&2
        failures=$((failures + 1))
        continue
      fi
      ok=0
      for allowed in ${MAY_INCLUDE[$from]}; do
        if [ "$to" = "$allowed" ] || [[ $to == "$allowed"/* ]]; then ok=1; fi
      done
      if [ $ok -eq 0 ]; then
        echo "$file:$line_no: $text: $from/ may include only ${MAY_INCLUDE[$from]:-its own headers}" >&2
        failures=$((failures + 1))
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find . -path ./build -prune -o -path ./.git -prune -o -type f \
             \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) \
             -print | sed 's#^\./##' | sort)
  if [ $failures -gt 0 ]; then
    echo "include fence: $failures include(s) climb a layer" >&2
    return 1
  fi
}

# Builds small trees with one include each and expects the verdict the table gives.
self_test() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/include-fence.XXXXXX")
  trap 'rm -rf "$dir"' RETURN
  local failures=0
  # expect FILE INCLUDE VERDICT(pass|fail)
  expect() {
    local file=$1 include=$2 verdict=$3 tree="$dir/tree"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$file")"
    printf '#pragma once\n%s\n' "$include" >"$tree/$file"
    local got=pass
    (check_tree "$tree") 2>"$dir/out" || got=fail
    if [ $got != "$verdict" ]; then
      echo "self-test: $file with '$include': expected $verdict, got $got" >&2
      cat "$dir/out" >&2
      failures=$((failures + 1))
    elif [ $got = fail ] && ! grep -q "^$file:2: " "$dir/out"; then
      echo "self-test: $file with '$include': the failure does not name the file and line" >&2
      failures=$((failures + 1))
    fi
  }
  expect pc/core/machine.h '#include "pc/devices/vga.h"' fail
  expect pc/core/machine.h '#include "pc/board.h"' fail
  expect pc/core/machine.h '#include "pc/core/memory.h"' pass
  expect pc/devices/vga.h '#include "pc/card/sound_blaster.h"' fail
  expect pc/card/mixer.h '#include "pc/drivers/voice_driver.h"' fail
  expect pc/drivers/voice_driver.h '#include "pc/card/sound_card.h"' pass
  expect pc/board.cpp '#include "pc/drivers/fm_driver.h"' pass
  expect anim/player.cpp '#include "intro/intro.h"' fail
  expect anim/player.cpp '#include "runtime/c_runtime.h"' pass
  expect sound/fm.cpp '#include "anim/files.h"' fail
  expect host/front_end/window.cpp '#include "sound/sound.h"' fail
  expect host/front_end/window.cpp '#include "host/screen/window_render.h"' pass
  expect host/screen/window_render.cpp '#include "host/front_end/window.h"' fail
  expect host/web/web_page.cpp '#include "host/record/recorder.h"' fail
  expect host/record/recorder.cpp '#include "host/files/wav_writer.h"' pass
  expect host/stray.h '#include "pc/core/machine.h"' fail
  expect intro/intro.cpp '#include "host/front_end/front_end.h"' fail
  expect intro/intro.cpp '#include "pc/drivers/cmf_format.h"' pass
  expect apps/fli/main.cpp '#include "host/front_end/front_end.h"' pass
  expect anim/display.cpp '#include <SDL2/SDL.h>' fail
  expect host/front_end/window_sdl.cpp '#include <SDL2/SDL.h>' pass
  expect tests/pc/machine_test.cpp '#include "pc/board.h"' pass
  expect tests/pc/machine_test.cpp '#include <SDL2/SDL.h>' fail
  expect tests/host/window_test.cpp '#include <SDL2/SDL.h>' pass
  expect flic/flic.cpp '#include "pc/core/memory.h"' fail
  expect flic/flic.cpp '#include "anim/fli_format.h"' fail
  expect apps/fli/info.cpp '#include "flic/flic.h"' pass
  expect opl2/ym3812.cpp '#include "pc/core/time.h"' fail
  expect pc/card/opl2.cpp '#include "opl2/ym3812.h"' pass
  expect pc/devices/pit.cpp '#include "opl2/ym3812.h"' fail
  expect newlayer/thing.cpp '#include "pc/core/machine.h"' fail
  expect flic/flic.cpp '#include "base/little_endian.h"' pass
  expect pc/core/memory.h '#include "base/little_endian.h"' pass
  expect base/little_endian.h '#include "pc/core/memory.h"' fail
  if [ $failures -gt 0 ]; then return 1; fi
  echo "include fence self-test: every verdict as the table says"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
else
  check_tree "${1:-.}"
fi
