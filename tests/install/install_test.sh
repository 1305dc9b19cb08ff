#!/usr/bin/env bash
# What `cmake --install` of a build tree puts in a fresh prefix, used as a user
# would: exactly the programs, the demo files, the man pages and the completion;
# the installed kolbrand runs the installed demo; the man pages render; the
# completion loads in bash and completes.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

expected="./bin/fli
./bin/kolbrand
./bin/sbplay
./share/bash-completion/completions/fli
./share/bash-completion/completions/kolbrand
./share/bash-completion/completions/sbplay
./share/doc/kolbrand/copyright
./share/kolbrand/kolbrand-adpcm.voc
./share/kolbrand/kolbrand.cmf
./share/kolbrand/kolbrand.fli
./share/kolbrand/kolbrand.voc
./share/man/man1/fli.1.gz
./share/man/man1/kolbrand.1.gz
./share/man/man1/sbplay.1.gz"
installed=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
[[ $installed == "$expected" ]] || fail "installed files differ:$(diff <(echo "$expected") <(echo "$installed"))"

# The installed program finds the installed demo files from its own folder (the
# build tree's demo folder is nowhere near it), from any current directory.
rec=$work/rec
(cd / && "$prefix/bin/kolbrand" --demo --record "$rec" --max-seconds 3) >"$work/out" 2>"$work/err" ||
    fail "kolbrand --demo --record exited with $?: $(cat "$work/err")"
grep -q "stopped at --max-seconds" "$work/err" || fail "no word of the stop at --max-seconds: $(cat "$work/err")"
grep -q "KOLBRAND TESSARI" "$rec/console.txt" || fail "console.txt has no credits: $(head -c 300 "$rec/console.txt")"
grep -qi "error" "$rec/console.txt" && fail "the intro met an error: $(cat "$rec/console.txt")"
[[ $(head -c 4 "$rec/audio.wav") == RIFF ]] || fail "audio.wav is no WAV"
# 3 s of 16-bit audio is far more than a header.
(($(stat -c %s "$rec/audio.wav") > 100000)) || fail "audio.wav holds almost nothing"
grep -qP '^[0-9.]+\t13\t' "$rec/timeline.tsv" || fail "the animation's mode never came: $(cat "$rec/timeline.tsv")"
frames=$(find "$rec/frames" -name '*.png' | wc -l)
((frames > 10)) || fail "only $frames frames in frames/"

for program in kolbrand fli sbplay; do
    "$prefix/bin/$program" --version | grep -qx "$program [0-9.]*" || fail "$program --version"
done

# Each man page renders without a warning, under its name, with its synopsis and the
# options its program's --help lists.
declare -A option=([kolbrand]=--record [fli]=--palette [sbplay]=--wav)
for program in kolbrand fli sbplay; do
    page=$prefix/share/man/man1/$program.1.gz
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [[ -z $warnings ]] || fail "$program.1: $warnings"
    text=$(zcat "$page" | groff -man -Tutf8 -P-cbou 2>/dev/null)
    for word in "^NAME" "^ *$program - " "^SYNOPSIS" "^ *$program \[OPTIONS\]" "^EXIT STATUS" "${option[$program]}"; do
        grep -q -- "$word" <<<"$text" || fail "$program.1 has no $word"
    done
done

# The completion loads in a bash without bash-completion and completes from the
# installed programs' own help.
completed=$(PATH=$prefix/bin:$PATH bash --norc --noprofile -c '
    source "$1/share/bash-completion/completions/kolbrand" || exit 1
    complete -p kolbrand fli sbplay >/dev/null || exit 1
    ask() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kolbrand_complete; echo "${COMPREPLY[*]}"; }
    ask kolbrand --rec
    ask kolbrand --irq ""
    ask fli enc
    ask fli encode --pal
    ask sbplay --w' _ "$prefix" 2>&1) || fail "the completion does not load: $completed"
expected="--record
2 3 5 7 none
encode
--palette
--wav"
[[ $completed == "$expected" ]] || fail "completion:$(diff <(echo "$expected") <(echo "$completed"))"
echo "installed, ran the demo ($frames frames), rendered 3 man pages, completed"
