#!/bin/bash
# The bash completion of pyrelok32-cli, driven as bash drives it.
# usage: completion_test.sh COMPLETION_SCRIPT PYRELOK32_CLI
set -u

# Runs again in an environment of its own: a private home, and on PATH only the host programs
# named here, which the completion and this script use.
if [[ -z ${COMPLETION_TEST_DIR:-} ]]; then
    dir=$(mktemp -d) || exit 1
    trap 'rm -rf "$dir"' EXIT
    mkdir -p "$dir/bin" "$dir/home" "$dir/work" || exit 1
    for program in cat grep ls mkdir rm sed sort touch tr wc; do
        found=$(command -v "$program") || { echo "FAIL: $program is not installed"; exit 1; }
        ln -s "$found" "$dir/bin/$program" || exit 1
    done
    /usr/bin/env -i COMPLETION_TEST_DIR="$dir" PATH="$dir/bin" HOME="$dir/home" \
        XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
        XDG_CACHE_HOME="$dir/home/.cache" LANG=C.UTF-8 "$BASH" "$0" "$@"
    exit $?
fi

source /usr/share/bash-completion/bash_completion || exit 1
source "$1" || exit 1
cli=$2
failures=0

cd "$COMPLETION_TEST_DIR/work" || exit 1
touch a.cfg b.cfg
mkdir games

# Completes LINE (the cursor at its end) and prints the candidates sorted, one per line. The
# words are split as bash splits them, at blanks and at "=".
complete_line() {
    local line=$1 word
    COMP_WORDS=()
    for word in $line; do
        while [[ $word == *=* ]]; do
            [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
            COMP_WORDS+=("=")
            word=${word#*=}
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _pyrelok32_cli pyrelok32-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
        2>/dev/null
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local line=$1 expected=$2 got
    got=$(complete_line "$line" | tr '\n' ' ')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' completes to '$got', expected '$expected'"
        ((failures++))
    fi
}

expect "pyrelok32-cli " "--help --version check doctor register-game run set show status stop "
expect "pyrelok32-cli s" "set show status stop "
expect "pyrelok32-cli set --" "--check --create --diff --from-file --help --json --no-store --password-stdin "
expect "pyrelok32-cli run a.cfg --" \
    "--attach --dry-run --foreground --game-dir --help --log --stop-timeout "
expect "pyrelok32-cli run a.cfg --log " "a.cfg b.cfg games "
expect "pyrelok32-cli run --log out.log " "a.cfg b.cfg games "
expect "pyrelok32-cli register-game " "games "
expect "pyrelok32-cli register-game games " ""
expect "pyrelok32-cli run --game-dir " "games "
expect "pyrelok32-cli run --foreground --stop-timeout " ""
expect "pyrelok32-cli run --stop-timeout 5 " "a.cfg b.cfg games "
expect "pyrelok32-cli show --json " "a.cfg b.cfg games "
expect "pyrelok32-cli doctor " ""
expect "pyrelok32-cli set a.cfg Max" "MaxPlayers= "
expect "pyrelok32-cli set a.cfg --create game" "GameName= "
expect "pyrelok32-cli set --from-file " "a.cfg b.cfg games "
expect "pyrelok32-cli set --from-file v.txt " "a.cfg b.cfg games "
expect "pyrelok32-cli set a.cfg ZNOP" ""
expect "pyrelok32-cli set a.cfg ScriptName=cap" 'Capture\ The\ Flag '
expect "pyrelok32-cli set a.cfg missionname=" "Polaris.v3l TheCore.v3l "
expect "pyrelok32-cli set a.cfg Peer2Peer=" "0 1 "
expect "pyrelok32-cli set a.cfg GameName=" ""
expect "pyrelok32-cli check a.cfg " ""
expect "pyrelok32-cli stop a.cfg --" "--help --stop-timeout "
expect "pyrelok32-cli stop --stop-timeout " ""
expect "pyrelok32-cli stop --stop-timeout 5 " "a.cfg b.cfg games "
expect "pyrelok32-cli stop a.cfg " ""
expect "pyrelok32-cli status --" "--help --json "
expect "pyrelok32-cli status a.cfg " "a.cfg b.cfg games "

# Every command and every option that --help names is offered, and no other.
commands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z-]*\) .*/\1/p' |
    sort | tr '\n' ' ')
offered=$(complete_line "pyrelok32-cli " | grep -v '^-' | tr '\n' ' ')
[[ -n $commands && $commands == "$offered" ]] ||
    { echo "FAIL: the commands are '$commands', the completion offers '$offered'"; ((failures++)); }
for command in $commands; do
    options=$("$cli" "$command" --help | sed -n '/^Options:/,/^$/p' |
        sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z-]*\).*/\2/p' | sort | tr '\n' ' ')
    offered=$(complete_line "pyrelok32-cli $command --" | tr '\n' ' ')
    [[ -n $options && $options == "$offered" ]] ||
        { echo "FAIL: $command has '$options', the completion offers '$offered'"; ((failures++)); }
done

# Every key the tool shows is offered, but the password, which set does not take.
printf '[server config file]\r\n' >keys.cfg
shown=$("$cli" show keys.cfg | sed 's/=.*/=/' | grep -v '^ZNOPassword=$' | sort | tr '\n' ' ')
offered=$(complete_line "pyrelok32-cli set a.cfg " | tr '\n' ' ')
if [[ $shown != "$offered" || $(wc -w <<<"$offered") -ne 18 ]]; then
    echo "FAIL: set offers '$offered', the tool shows '$shown'"
    ((failures++))
fi
# And set's help names each of them.
help=$("$cli" set --help)
for key in $shown; do
    [[ $help == *"${key%=}"* ]] || { echo "FAIL: set --help does not name ${key%=}"; ((failures++)); }
done

exit $((failures > 0))
