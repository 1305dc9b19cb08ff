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

# A prefix whose name the pages must escape (a space, a minus sign).
prefix="$work/a prefix-1"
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

# Each man page renders without a warning, under its name, with its synopsis, every
# option its program's help lists (fli's of every command, and each command), none
# of the parser's tags, the program's description once, and the demo files' folder
# of this prefix.
for program in kolbrand fli sbplay; do
    page=$prefix/share/man/man1/$program.1.gz
    warnings=$( (zcat "$page" | groff -man -Tutf8 -ww -z) 2>&1; (man --warnings -l "$page" >/dev/null) 2>&1)
    [[ -z $warnings ]] || fail "$program.1: $warnings"
    # Paragraphs on one line each, no word broken.
    text=$(zcat "$page" | groff -man -Tutf8 -rLL=1000n -rHY=0 -P-cbou 2>/dev/null)
    for word in "^NAME" "^ *$program - " "^SYNOPSIS" "^ *$program \[OPTIONS\]" "^EXIT STATUS" "^EXAMPLES"; do
        grep -q -- "$word" <<<"$text" || fail "$program.1 has no $word"
    done
    if grep -nE '\b(TEXT|INT|UINT|FLOAT|REQUIRED)\b|Needs:|Excludes:|:\{|\bin \[' <<<"$text"; then
        fail "$program.1 has the parser's tags"
    fi
    helps=("$("$prefix/bin/$program" --help)")
    if [[ $program == fli ]]; then
        for command in $("$prefix/bin/fli" --help | sed -n '/^Commands:/,/^$/ s/^  \([a-z][-a-z]*\) .*/\1/p'); do
            grep -q "^ *fli $command " <<<"$text" || fail "fli.1 has no section for fli $command"
            helps+=("$("$prefix/bin/fli" "$command" --help)")
        done
        ((${#helps[@]} >= 6)) || fail "fli --help lists only $((${#helps[@]} - 1)) commands"
    fi
    for help in "${helps[@]}"; do
        for option in $(grep -oE '^  (-[A-Za-z], )?--[a-z][-a-z0-9]*' <<<"$help" | grep -oE -- '--[a-z][-a-z0-9]*'); do
            grep -qE -- "^ *(-[A-Za-z], )?$option( |$)" <<<"$text" || fail "$program.1 has no $option"
        done
    done
    description=$(sed -n '/^DESCRIPTION/,/^[A-Z]/p' <<<"$text")
    said=$("$prefix/bin/$program" --help | sed -n '3p')
    count=$(grep -cF -- "$said" <<<"$description" || true)
    ((count == 1)) || fail "$program.1 says \"$said\" $count times in its DESCRIPTION"
    grep -qF -- "$prefix/share/kolbrand/" <<<"$text" || fail "$program.1 does not name $prefix/share/kolbrand/"
done
grep -q "/usr/share/kolbrand" < <(zcat "$prefix"/share/man/man1/*.gz) && fail "a man page names /usr/share/kolbrand"

# The completion loads in a bash without bash-completion and completes from the
# installed programs' own help: options, choices, commands, and files of the kinds
# an argument names.
files=$work/files
mkdir -p "$files/folder"
touch "$files/tune.cmf" "$files/VOICE.VOC" "$files/log.vgm" "$files/notes.txt" "$files/anim.fli" "$files/out.wav"
completed=$(cd "$files" && PATH=$prefix/bin:$PATH bash --norc --noprofile -c '
    source "$1/share/bash-completion/completions/kolbrand" || exit 1
    complete -p kolbrand fli sbplay >/dev/null || exit 1
    ask() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kolbrand_complete; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo; }
    ask kolbrand --rec
    ask kolbrand --irq ""
    ask kolbrand --record ""
    ask fli enc
    ask fli encode --pal
    ask fli info --
    ask sbplay --w
    ask sbplay ""
    ask sbplay --irq 5 ""
    ask sbplay --wav ""' _ "$prefix" 2>&1) || fail "the completion does not load: $completed"
expected="--record 
2 3 5 7 none 
folder 
encode 
--palette 
--help --json 
--wav 
VOICE.VOC folder log.vgm tune.cmf 
VOICE.VOC folder log.vgm tune.cmf 
folder out.wav "
[[ $completed == "$expected" ]] || fail "completion:$(diff <(echo "$expected") <(echo "$completed"))"
echo "installed, ran the demo ($frames frames), rendered 3 man pages, completed"
