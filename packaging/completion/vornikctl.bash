# bash completion for vornikctl: its commands and options, the mount points of the listed
# volumes for unmount and holders, the drive names for eject.

# Adds the lines of "vornikctl list OPTION" that begin with the word being completed, quoted for
# the command line unless a second argument says bash quotes them (as file names). The list
# comes one name per line; a drive that stopped answering cannot hold the shell past 5 seconds.
_vornikctl_listed()
{
    local program=vornikctl typed=${cur//\\/} line
    [[ ${COMP_WORDS[0]} == */* && -x ${COMP_WORDS[0]} ]] && program=${COMP_WORDS[0]}
    while IFS= read -r line; do
        [[ -n $line && $line == "$typed"* ]] || continue
        [[ -n $2 ]] || printf -v line '%q' "$line"
        COMPREPLY+=("$line")
    done < <(timeout 5 "$program" list "$1" 2>/dev/null)
}

_vornikctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} command="" i
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'list holders unmount eject watch --help --version' -- "$cur"))
        return
    fi
    local options
    case $command in
        list) options='--json --mount-points --drive-names' ;;
        holders) options='--json --all' ;;
        unmount | eject) options='--force --json' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Only the first word after the command names what it acts on.
    for ((i++; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} != -* ]] && return
    done
    case $command in
        unmount) _vornikctl_listed --mount-points ;;
        eject) _vornikctl_listed --drive-names ;;
        holders)
            # Any file or folder too: holders looks at those as well.
            _vornikctl_listed --mount-points as-files
            compopt -o filenames 2>/dev/null
            local file
            while IFS= read -r file; do
                COMPREPLY+=("$file")
            done < <(compgen -f -- "$cur")
            ;;
    esac
}
complete -F _vornikctl vornikctl
