# bash completion for telvo                                -*- shell-script -*-
#
# Completes the commands and their options, the people of the history for
# --person (from `telvo --list-people`) and file names for the rest.

_telvo()
{
    local cur prev words cword
    _init_completion -s || return

    local commands="--backup --restore --recover-log --export-csv --export-fhir
        --import-csv --download --list-ports --list-people --help --version"

    case $prev in
        --person)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$("$1" --list-people 2>/dev/null)" -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --from | --to)
            COMPREPLY=($(compgen -W "$(date +%Y-%m-%d)" -- "$cur"))
            return
            ;;
        --passphrase-file)
            _filedir
            return
            ;;
    esac
    [[ $was_split ]] && return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands -h -V" -- "$cur"))
        [[ $COMPREPLY == *= ]] && compopt -o nospace
        return
    fi

    local options=
    case ${words[1]} in
        --backup | --restore) options="--passphrase-file" ;;
        --export-csv | --export-fhir) options="--from --to --person" ;;
        --import-csv) options="--person" ;;
        --download) options="--yes" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case ${words[1]} in
        --backup | --restore | --recover-log | --export-csv | --export-fhir | --import-csv)
            _filedir
            ;;
    esac
} &&
    complete -F _telvo telvo

# ex: filetype=sh
