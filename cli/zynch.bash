# bash completion for zynch: commands, each command's options (read from
# its --help) and file names.
_zynch()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="grep replace scan convert case hash split version"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}
    case $prev in
        --to) COMPREPLY=($(compgen -W "utf16le utf16be utf8" -- "$cur")); return ;;
        --from) COMPREPLY=($(compgen -W "utf16le utf16be" -- "$cur")); return ;;
        --kind) COMPREPLY=($(compgen -W "plain sj2 mscs" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "0 1" -- "$cur")); return ;;
        -e|--regexp|-m|--max-count|-A|-B|-C|--after-context|--before-context|--context|-g|--group|-j|--threads|--match-limit|--timeout)
            return ;;
    esac
    if [[ $cur == --color=* || $cur == --colour=* ]]; then
        COMPREPLY=($(compgen -P "${cur%%=*}=" -W "never always auto" -- "${cur#*=}"))
        return
    fi
    if [[ $cur == -* ]]; then
        local options
        options=$("${COMP_WORDS[0]}" "$command" --help 2>/dev/null |
                  grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z0-9]*' | tr -d ' ,')
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    case $command in
        case) [ "$COMP_CWORD" -eq 2 ] && { COMPREPLY=($(compgen -W "upper lower" -- "$cur")); return; } ;;
        version) return ;;
    esac
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -o bashdefault -F _zynch zynch
