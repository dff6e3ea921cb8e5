# bash completion for pyrelok32-cli                              -*- shell-script -*-

_pyrelok32_cli()
{
    local cur prev words cword
    # Keep KEY=VALUE one word: the value is completed after its key.
    _init_completion -n = || return

    local command="" operands=0 i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --game-dir) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((operands++))
                fi
                ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'show check set run doctor --help --version' -- "$cur"))
        return
    fi

    local options
    case $command in
        show) options='--json --show-password --help' ;;
        check | doctor) options='--json --help' ;;
        set) options='--create --password-stdin --help' ;;
        run) options='--foreground --dry-run --game-dir --help' ;;
        *) return ;;
    esac

    if [[ $prev == --game-dir ]]; then
        _filedir -d
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    [[ $command == doctor ]] && return
    if ((operands == 0)); then
        _filedir
        return
    fi
    [[ $command == set ]] || return

    if [[ $cur == *=* ]]; then
        local key=${cur%%=*} value=${cur#*=} names=()
        case ${key,,} in
            missionname) names=('TheCore.v3l' 'Polaris.v3l') ;;
            scriptname) names=('Anarchy' 'Capture The Flag') ;;
            connectionname) names=('Zenthari Online' 'Direct TCP~IP') ;;
            sendrotvel | brightplayers | usesmoothing | useautolag | nomultibmp | \
                accuratecollisions | peer2peer) names=(0 1) ;;
        esac
        local name prefix=$key=
        # Where bash breaks words at "=", it replaces only the text after it.
        [[ $COMP_WORDBREAKS == *=* ]] && prefix=
        for name in "${names[@]}"; do
            [[ ${name,,} == "${value,,}"* ]] && COMPREPLY+=("$prefix$(printf %q "$name")")
        done
        return
    fi
    # Key names in any case, as the tool takes them. The ZNO password is never given on the
    # command line.
    local key
    for key in GameName MissionName ScriptName ConnectionName PPS TimeLimit KillGoal \
        RespawnTime MaxPlayers HostPort ZNOUsername SendRotVel BrightPlayers UseSmoothing \
        UseAutolag NoMultiBmp AccurateCollisions Peer2Peer; do
        [[ ${key,,} == "${cur,,}"* ]] && COMPREPLY+=("$key=")
    done
    compopt -o nospace
} &&
    complete -F _pyrelok32_cli pyrelok32-cli
