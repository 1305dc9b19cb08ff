# Bash completion for kolbrand, fli and sbplay. What each program takes is read from
# its own --help when asked (for fli, from the help of the command typed), so the
# completion says what the installed program says: options, the values an option
# lists, fli's commands, and file names elsewhere, of the kinds an argument names
# (".cmf", "(.voc)") where it names some.
#
# The help lists an item as "  LABEL  description": an option's label is its names
# and its value ("-h, --help", "--irq 2|3|5|7|none", "--wav OUT.wav"), an
# argument's its name ("FILE", "IMAGE...").

# The label of each item of a section ("Options", "Arguments", "Commands") of help;
# of every section for "*".
_kolbrand_labels() {
    local section=$1 help=$2 line in=0
    while IFS= read -r line; do
        if [[ $line =~ ^[A-Z][A-Za-z\ ]*:$ ]]; then
            [[ $section == "*" || $line == "$section:" ]] && in=1 || in=0
        elif ((in)) && [[ $line =~ ^\ \ ([^ ].*)$ ]]; then
            line=${BASH_REMATCH[1]}
            echo "${line%%  *}"
        fi
    done <<<"$help"
}

# The description of the item with a label: beside it or on the next line, and on
# the lines that continue it.
_kolbrand_description() {
    local label=$1 help=$2 line found=0
    while IFS= read -r line; do
        if ((found)); then
            [[ $line == "   "* ]] || return
            echo "$line"
        elif [[ $line == "  $label" || $line == "  $label  "* ]]; then
            found=1
            echo "${line#"  $label"}"
        fi
    done <<<"$help"
}

# The option names of the help's options ("-h" and "--help" of "-h, --help").
_kolbrand_option_names() {
    local label name
    while IFS= read -r label; do
        for name in ${label//,/ }; do
            [[ $name == -* ]] && echo "$name"
        done
    done < <(_kolbrand_labels "*" "$1")
}

# The value an option takes, as its label names it; empty for a flag or an option
# the help does not list.
_kolbrand_value_of() {
    local option=$1 help=$2 label name
    while IFS= read -r label; do
        local names=${label%% [!-]*} value=
        [[ $names != "$label" ]] && value=${label#"$names "}
        for name in ${names//,/ }; do
            [[ $name == "$option" ]] && { echo "$value"; return; }
        done
    done < <(_kolbrand_labels "*" "$help")
}

# Files (and folders, to go into) whose extension is one of the words given, in any
# case; every file when none is given.
_kolbrand_files() {
    local cur=$1
    shift
    compopt -o filenames 2>/dev/null
    if (($# == 0)); then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    local file extension wanted
    COMPREPLY=()
    while IFS= read -r file; do
        if [[ -d $file ]]; then
            COMPREPLY+=("$file")
            continue
        fi
        extension=${file##*.}
        [[ $extension == "$file" ]] && continue
        for wanted in "$@"; do
            [[ ${extension,,} == "${wanted,,}" ]] && { COMPREPLY+=("$file"); break; }
        done
    done < <(compgen -f -- "$cur")
}

# The extensions a text names as words: ".fli, .gif" or "(.cmf)".
_kolbrand_extensions() {
    grep -oE '(^|[ (])\.[A-Za-z0-9]+' <<<"$1" | sed 's/^[ (]*\.//' | sort -u
}

_kolbrand_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    local command=() first=1
    COMPREPLY=()
    if [[ ${program##*/} == fli ]]; then
        if ((COMP_CWORD == 1)) && [[ $cur != -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_kolbrand_labels Commands "$("$program" --help 2>/dev/null)")" -- "$cur")
            return 0
        fi
        command=("${COMP_WORDS[1]}")
        first=2
    fi
    local help
    help=$("$program" "${command[@]}" --help 2>/dev/null)

    # The value of an option: one of its choices, a folder, a file of its kind.
    if [[ $prev == -* ]]; then
        local value
        value=$(_kolbrand_value_of "$prev" "$help")
        if [[ -n $value ]]; then
            if [[ $value == *"|"* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "${value//|/ }" -- "$cur")
            elif [[ $value == *DIR* ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            elif [[ $value == *.* ]]; then
                _kolbrand_files "$cur" "${value##*.}"
            elif [[ $value =~ ^(OUT|FILE|IN) ]]; then
                _kolbrand_files "$cur"
            fi
            return 0
        fi
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kolbrand_option_names "$help")" -- "$cur")
        return 0
    fi

    # An argument: which one, counting the words before it that are neither options
    # nor their values; the last may take many.
    local arguments=() i n=0 after_dashes=0
    mapfile -t arguments < <(_kolbrand_labels Arguments "$help")
    for ((i = first; i < COMP_CWORD; ++i)); do
        local word=${COMP_WORDS[i]}
        if ((!after_dashes)) && [[ $word == -- ]]; then
            after_dashes=1
        elif ((!after_dashes)) && [[ $word == -?* ]]; then
            [[ $word != *=* && -n $(_kolbrand_value_of "$word" "$help") ]] && ((++i))
        else
            ((++n))
        fi
    done
    local extensions=()
    if ((${#arguments[@]} > 0)); then
        ((n >= ${#arguments[@]})) && n=$((${#arguments[@]} - 1))
        mapfile -t extensions < <(_kolbrand_extensions "$(_kolbrand_description "${arguments[n]}" "$help")")
    fi
    _kolbrand_files "$cur" "${extensions[@]}"
}

complete -F _kolbrand_complete kolbrand fli sbplay
