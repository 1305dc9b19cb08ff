# Bash completion for kolbrand, fli and sbplay. What each program takes is read from
# its own --help when asked (for fli, from the help of the command typed), so the
# completion says what the installed program says: options, the values an option
# lists, fli's commands, and file names elsewhere.

# The options in program's help (program [command] --help).
_kolbrand_options() {
    "$@" --help 2>/dev/null | grep -oE -- '(^|[ ,])--?[A-Za-z][-A-Za-z0-9]*' | sed 's/^[ ,]//' | sort -u
}

_kolbrand_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    local command=()
    COMPREPLY=()
    if [[ ${program##*/} == fli ]]; then
        if ((COMP_CWORD == 1)) && [[ $cur != -* ]]; then
            local commands
            commands=$("$program" --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][-a-z]*\) .*/\1/p')
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
            return 0
        fi
        command=("${COMP_WORDS[1]}")
    fi
    # An option that takes a value: its line in the help names the value, and lists
    # the choices where there are some ("--irq TEXT:{2,3,5,7,none}").
    if [[ $prev == -* && $cur != -* ]]; then
        local line
        line=$("$program" "${command[@]}" --help 2>/dev/null | grep -E -- "^ *(-[A-Za-z],)?$prev [A-Z]" | head -n 1)
        if [[ -n $line ]]; then
            if [[ $line =~ \{([^}]*)\} ]]; then
                mapfile -t COMPREPLY < <(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur")
            elif [[ $line =~ $prev\ [A-Z]*DIR ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            elif [[ $line =~ $prev\ (OUT|FILE|TEXT) ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            return 0
        fi
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kolbrand_options "$program" "${command[@]}")" -- "$cur")
        return 0
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _kolbrand_complete kolbrand fli sbplay
