#!/bin/bash
# Runs inside the booted Debian 12 tree, as its root, started at boot by pyrelok32-test.service:
# as the user "op" types the README's headless commands (the package's install among them),
# runs more servers, stops them, and sees a refused file and a crashing game; then powers the
# box off. Every check prints "ok" or "FAIL"; the last line of /opt/out/result is "pass" or
# "fail". /opt/test holds the package (pyrelok32-cli.deb, its own name in deb-name), the Windows
# stand-in (Main.exe) and README.md.
# "CHECK && ok ... || fail ..." is an if and else here: ok always succeeds.
# shellcheck disable=SC2015
exec >/opt/out/log 2>&1
set -u
start=$(date +%s)
failed=0
user=op
runtime=""

say() { echo "[$(($(date +%s) - start)) s] $*"; }
ok() { say "ok   $*"; }
fail() {
    say "FAIL $*"
    failed=1
}
finish() {
    if [ -n "$runtime" ]; then
        say "the user's journal:"
        journalctl --no-pager -o short-monotonic _UID="$uid" | tail -250
    fi
    [ $failed -eq 0 ] && echo pass >/opt/out/result || echo fail >/opt/out/result
    systemctl poweroff --no-block
    exit 0
}

# as_op COMMAND...: as the user, in its login's environment.
as_op() {
    runuser -u $user -- env -i HOME=/home/$user USER=$user LOGNAME=$user PATH=/usr/bin:/bin \
        XDG_RUNTIME_DIR="$runtime" "$@"
}
# property UNIT NAME: a property of the user's unit.
property() {
    as_op systemctl --user show -P "$2" "$1"
}
# wait_until SECONDS WHAT COMMAND...: runs COMMAND every half second until it succeeds; false
# (and says so) when SECONDS pass first.
wait_until() {
    local seconds=$1 what=$2 deadline
    shift 2
    deadline=$(($(date +%s) + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge $deadline ]; then
            fail "$what: not within $seconds s"
            return 1
        fi
        sleep 0.5
    done
    ok "$what"
}
state_is() { [ "$(property "$1" ActiveState)" = "$2" ]; }
result_is() { [ "$(property "$1" Result)" = "$2" ]; }
stand_in_log() { echo "/home/$user/.wine/drive_c/stand-in-$1.log"; }
# The journal's "Killing process" lines since the monotonic time `since` (seconds).
killed_since() {
    journalctl --no-pager -o cat --since "@$1" | grep -c "Killing process" || true
}

# How often the user's service manager started the crashing server.
crash_starts() {
    journalctl --no-pager -o cat _UID="$uid" | grep -c "^Started pyrelok32-server@crash.service" || true
}

loaders=""
for loader in /usr/lib/wine/wine /usr/lib/wine/wine64; do
    [ -x $loader ] && loaders="$loaders $loader"
done
say "Wine's loaders:$loaders"
# The box's own name, as the installer writes it (sudo looks it up).
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >/etc/hosts
useradd -m -s /bin/bash $user || { fail "useradd"; finish; }
uid=$(id -u $user)
mkdir -p /home/$user/Varnock3 && cp /opt/test/Main.exe /home/$user/Varnock3/Main.exe &&
    chown -R $user: /home/$user/Varnock3

# The stand-in waits for Ctrl+C and ends with 0 then; each server logs to a file of its own.
dropins=/home/$user/.config/systemd/user
mkdir -p "$dropins/pyrelok32-server@.service.d" "$dropins/pyrelok32-server@crash.service.d"
printf '[Service]\nEnvironment=STAND_IN_MODE=ctrl-c:0 STAND_IN_LOG=C:/stand-in-%%i.log\n' \
    >"$dropins/pyrelok32-server@.service.d/stand-in.conf"
printf '[Service]\nEnvironment=STAND_IN_MODE=exit:3\n' \
    >"$dropins/pyrelok32-server@crash.service.d/stand-in.conf"
chown -R $user: /home/$user/.config

# The README's headless commands as typed, in the user's home, where the package file lies too;
# the user may use sudo. A login over SSH has a service manager of its own already; here the
# linger starts it, and the next command waits for it.
echo "$user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/$user
cp /opt/test/pyrelok32-cli.deb "/home/$user/$(cat /opt/test/deb-name)"
runtime=/run/user/$uid
commands=0
while IFS= read -r line; do
    commands=$((commands + 1))
    say "\$ $line"
    # What the operator answers apt's question with.
    if as_op bash -c "cd && timeout 600 $line" <<<y; then
        ok "command $commands"
    else
        fail "command $commands, as the README has it: $line"
    fi
    case $line in
    *enable-linger*)
        wait_until 60 "the user's service manager runs" test -S "$runtime/systemd/private" ;;
    esac
done < <(awk '/a new operator types five commands/ { found = 1 }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside' /opt/test/README.md)
[ $commands = 5 ] && ok "the README's headless section has five commands" ||
    fail "the README's headless section has $commands commands, not 5"
state_is pyrelok32-server@ffa.service active || finish
as_op man -P cat pyrelok32-cli 2>/dev/null | grep -q "register-game" && ok "man pyrelok32-cli" ||
    fail "man pyrelok32-cli"
as_op pyrelok32-cli set /home/$user/servers/ctf.cfg --create GameName="Server ctf" \
    MaxPlayers=12 >/dev/null || fail "set --create ctf"

say "systemctl --user enable --now pyrelok32-server@ctf"
as_op timeout 300 systemctl --user enable --now pyrelok32-server@ctf || fail "enable --now ctf"
for name in ffa ctf; do
    wait_until 120 "the game of $name waits for Ctrl+C" \
        grep -q "waiting=ctrl-c" "$(stand_in_log $name)"
done
state_is pyrelok32-wineserver.service active && ok "the wineserver unit is active" ||
    fail "the wineserver unit is $(property pyrelok32-wineserver.service ActiveState)"
say "the user's processes and their units:"
ps -u $user -o pid=,uunit=,args= | sed 's/^/    /'
# Wine's services belong to the wineserver's unit, not to a server's.
# The 32-bit loader starts the 64-bit game through start.exe, which waits for it.
strays=$(ps -u $user -o uunit=,args= | grep '^pyrelok32-server@' | grep -v -i 'main.exe' |
    grep -v 'pyrelok32-cli' | grep -v 'start.exe /exec' || true)
[ -z "$strays" ] && ok "the servers' units hold nothing but their games" ||
    fail "Wine's processes in a server's unit: $strays"
services=$(ps -u $user -o uunit=,args= | grep -c '^pyrelok32-wineserver.service .*services.exe' || true)
[ "$services" -ge 1 ] && ok "services.exe runs in the wineserver unit" ||
    fail "services.exe does not run in the wineserver unit"

as_op pyrelok32-cli status /home/$user/servers/ffa.cfg /home/$user/servers/ctf.cfg &&
    ok "status: both units' games run" || fail "status with both files: $?"
as_op pyrelok32-cli status | sed 's/^/    /'

say "systemctl --user stop pyrelok32-server@ffa"
since=$(date +%s)
as_op timeout 60 systemctl --user stop pyrelok32-server@ffa || fail "stop ffa"
result_is pyrelok32-server@ffa.service success && ok "ffa stopped with Result=success" ||
    fail "ffa: Result=$(property pyrelok32-server@ffa.service Result)"
[ "$(property pyrelok32-server@ffa.service ExecMainStatus)" = 0 ] &&
    grep -q "event=ctrl-c" "$(stand_in_log ffa)" &&
    ok "ffa's game ended on Ctrl+C with its own status 0" ||
    fail "ffa's game: status $(property pyrelok32-server@ffa.service ExecMainStatus), log: $(cat "$(stand_in_log ffa)")"
state_is pyrelok32-server@ctf.service active && ok "ctf is still active" || fail "ctf is not active"
state_is pyrelok32-wineserver.service active && ok "the wineserver unit is still active" ||
    fail "the wineserver unit is not active"
killed=$(killed_since "$since")
[ "$killed" = 0 ] && ok "no \"Killing process\" in the journal after ffa's stop" ||
    fail "$killed \"Killing process\" lines after ffa's stop"

say "pyrelok32-cli stop ~/servers/ctf.cfg"
as_op timeout 60 pyrelok32-cli stop /home/$user/servers/ctf.cfg && ok "stop ctf.cfg" ||
    fail "stop ctf.cfg: $?"
wait_until 30 "ctf's unit ends with its game" state_is pyrelok32-server@ctf.service inactive
result_is pyrelok32-server@ctf.service success && ok "ctf ended with Result=success" ||
    fail "ctf: Result=$(property pyrelok32-server@ctf.service Result)"
as_op pyrelok32-cli status /home/$user/servers/ctf.cfg
[ $? = 3 ] && ok "status: ctf.cfg runs no more (3)" || fail "status ctf.cfg is not 3"

say "a refused file: pyrelok32-server@bad, whose game name is empty"
as_op pyrelok32-cli set /home/$user/servers/bad.cfg --create GameName=x MaxPlayers=12 >/dev/null
sed -i 's/^GameName=.*/GameName=/' /home/$user/servers/bad.cfg
as_op systemctl --user start pyrelok32-server@bad
wait_until 30 "bad fails" state_is pyrelok32-server@bad.service failed
sleep 12 # past RestartSec
[ "$(property pyrelok32-server@bad.service ExecMainStatus)" = 65 ] &&
    [ "$(property pyrelok32-server@bad.service NRestarts)" = 0 ] &&
    state_is pyrelok32-server@bad.service failed &&
    ok "bad ended with 65 and was not restarted" ||
    fail "bad: status $(property pyrelok32-server@bad.service ExecMainStatus), restarts $(property pyrelok32-server@bad.service NRestarts)"

say "a crashing game: pyrelok32-server@crash, whose game ends with 3 at once"
as_op pyrelok32-cli set /home/$user/servers/crash.cfg --create GameName=crash >/dev/null
as_op systemctl --user start pyrelok32-server@crash
given_up() {
    state_is pyrelok32-server@crash.service failed &&
        journalctl --no-pager -o cat _UID="$uid" |
        grep -q "^pyrelok32-server@crash.service: Start request repeated too quickly"
}
wait_until 150 "crash is given up at the start limit" given_up
starts=$(crash_starts)
restarts=$(property pyrelok32-server@crash.service NRestarts)
say "crash: the game started $starts times, NRestarts=$restarts"
[ "$starts" = 5 ] && ok "five starts, the first and four restarts, then the start limit" ||
    fail "crash started $starts times"
sleep 12
[ "$(crash_starts)" = "$starts" ] &&
    ok "no start after the start limit" || fail "crash started again after the start limit"

say "systemctl --user stop pyrelok32-wineserver"
since=$(date +%s)
as_op timeout 60 systemctl --user stop pyrelok32-wineserver || fail "stop the wineserver unit"
result_is pyrelok32-wineserver.service success && ok "the wineserver unit stopped with Result=success" ||
    fail "the wineserver unit: Result=$(property pyrelok32-wineserver.service Result)"
killed=$(killed_since "$since")
[ "$killed" = 0 ] && ok "no \"Killing process\" in the journal after the wineserver unit's stop" ||
    fail "$killed \"Killing process\" lines after the wineserver unit's stop"
left=$(ps -u $user -o args= | grep -i '\.exe' || true)
[ -z "$left" ] && ok "no Wine process of the user is left" || fail "left running: $left"
finish
