#!/usr/bin/env bash
# ansible_role_test.sh COLLECTIONS PLAYBOOK CLI [HOSTS]: the role varnock.pyrelok32.server over
# SSH, HOSTS accounts (default 2) as HOSTS hosts on loopback addresses, three servers each: run
# by pyrelok32-cli (pyrelok32_services: cli) with a stand-in game, then by the user units
# (systemd) with a stand-in systemctl. The first run writes and starts every server, the second
# changes nothing, a changed value restarts only its server, a server switched off or removed
# from the list is stopped; the password is in no output. Prints each run's time and changed
# counts (of tasks, as Ansible's recap counts them).
#
# Hermetic: sshd runs in a mount namespace of its own, with its own configuration, host key and
# port on 127.0.0.x, and sees a private copy of the account files that holds the test accounts,
# so that nothing of the system's configuration or accounts changes. Needs root (which the
# sessions are), sshd, ssh and unshare; skipped where one is missing.
set -euo pipefail
collections="$1" playbook="$2" cli="$3" hosts="${4:-2}"
fake_bin="$(cd "$(dirname "$0")/fake-bin" && pwd)"

export PATH=/usr/bin:/bin:/usr/sbin:/sbin
skip() {
    echo "skipped: $*"
    exit 77
}
command -v ansible-playbook >/dev/null || skip "ansible-playbook is not installed (ansible-core)"
[ -x /usr/sbin/sshd ] || skip "sshd is not installed (openssh-server)"
command -v ssh >/dev/null || skip "ssh is not installed (openssh-client)"
[ "$(id -u)" = 0 ] || skip "the test accounts need root"
unshare --mount true 2>/dev/null || skip "no mount namespace can be made here"
# Without pyrelok32-cli status the role cannot run servers through the CLI; the systemd mode
# is tested still.
with_cli_mode=1
"$cli" status --json >/dev/null 2>&1 || [ $? != 64 ] || with_cli_mode=0

work="$(mktemp -d)"
chmod 755 "$work"
sshd_pid=""
cleanup() {
    # The games the accounts still run, the SSH connections Ansible keeps, then sshd: each by
    # its process id.
    for ((n = 1; n <= hosts; n++)); do
        [ -f "$work/etc/passwd" ] || break
        local uid
        uid="$(awk -F: -v name="$(account "$n")" '$1 == name {print $3}' "$work/etc/passwd")"
        [ -n "$uid" ] || continue
        ssh_host "$n" -O exit >/dev/null 2>&1 || true
        for pid in $(ps -o pid= -u "$uid" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    done
    [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
    [ -z "$sshd_pid" ] || wait "$sshd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    [ ! -f "$work/out.txt" ] || tail -n 60 "$work/out.txt"
    exit 1
}
account() { printf 'p32t%s%s' "$$" "$1"; }
address() { printf '127.0.0.%s' "$((10 + $1))"; }

# The accounts: private copies of the account files with one account per host, each with a
# home in the work folder.
mkdir -p "$work/etc" "$work/ctl" "$work/game"
export HOME="$work/ctl" XDG_CONFIG_HOME="$work/ctl/.config" XDG_DATA_HOME="$work/ctl/.local/share"
export XDG_CACHE_HOME="$work/ctl/.cache"
cp /etc/passwd /etc/group "$work/etc/"
cp /etc/shadow "$work/etc/" 2>/dev/null || : >"$work/etc/shadow"
chmod 600 "$work/etc/shadow"
uid=61000
for ((n = 1; n <= hosts; n++)); do
    while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
    name="$(account "$n")" home="$work/home$n"
    printf '%s:x:%s:%s:pyrelok32 test:%s:/bin/sh\n' "$name" "$uid" "$uid" "$home" >>"$work/etc/passwd"
    printf '%s:x:%s:\n' "$name" "$uid" >>"$work/etc/group"
    # "*": no password, yet not locked, which sshd without PAM would refuse.
    printf '%s:*:19000:0:99999:7:::\n' "$name" >>"$work/etc/shadow"
    mkdir -p "$home/.ssh"
    uid=$((uid + 1))
done

# Keys: the server's host key and the client's, authorised for every account.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" -C host
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" -C client
port=$((20000 + $$ % 20000))
: >"$work/known_hosts"
listen=""
for ((n = 1; n <= hosts; n++)); do
    home="$work/home$n"
    cp "$work/client_key.pub" "$home/.ssh/authorized_keys"
    chmod 700 "$home/.ssh"
    chmod 600 "$home/.ssh/authorized_keys"
    chmod 755 "$home"
    uid="$(awk -F: -v name="$(account "$n")" '$1 == name {print $3}' "$work/etc/passwd")"
    chown -R "$uid:$uid" "$home"
    printf '[%s]:%s %s\n' "$(address "$n")" "$port" "$(cut -d' ' -f1,2 "$work/host_key.pub")" \
        >>"$work/known_hosts"
    listen+="ListenAddress $(address "$n"):$port"$'\n'
done
cat >"$work/sshd_config" <<CONFIG
$listen
HostKey $work/host_key
PidFile none
AuthorizedKeysFile .ssh/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers $(for ((n = 1; n <= hosts; n++)); do printf '%s ' "$(account "$n")"; done)
UsePAM no
StrictModes yes
X11Forwarding no
PrintMotd no
# Sessions over one multiplexed connection, and logins at once, well above what a run opens.
MaxSessions 64
MaxStartups 64
Subsystem sftp /usr/lib/openssh/sftp-server
CONFIG

# sshd and every session under it see the private account files, and a /run of their own
# (sshd's privilege separation folder; no /run/user, so the accounts' game locks are in their
# homes).
unshare --mount --propagation private -- /bin/sh -c '
    work="$1"
    for file in passwd group shadow; do mount --bind "$work/etc/$file" "/etc/$file"; done
    mount -t tmpfs -o mode=755 pyrelok32-test /run
    mkdir -m 755 /run/sshd
    /usr/sbin/sshd -t -f "$work/sshd_config" || exit 1
    exec /usr/sbin/sshd -D -e -f "$work/sshd_config"' sh "$work" 2>"$work/sshd.log" &
sshd_pid=$!

ssh_options=(-F /dev/null -o "UserKnownHostsFile=$work/known_hosts" -o StrictHostKeyChecking=yes
             -o IdentitiesOnly=yes -o "IdentityFile=$work/client_key" -o BatchMode=yes
             -o ConnectTimeout=10 -o "ControlPath=$work/ctl/%C" -o ControlMaster=auto
             -o ControlPersist=120s)
ssh_host() {
    local n="$1"
    shift
    ssh "${ssh_options[@]}" -p "$port" "$(account "$n")@$(address "$n")" "$@"
}
for ((tries = 0; ; tries++)); do
    ssh_host 1 true 2>/dev/null && break
    [ "$tries" -lt 50 ] || { cat "$work/sshd.log"; fail "sshd did not take a login within 10 s"; }
    kill -0 "$sshd_pid" 2>/dev/null || { cat "$work/sshd.log"; fail "sshd ended"; }
    sleep 0.2
done

# The stand-in game: a program of this system that runs until it is told to stop.
printf '#!/bin/sh\nexec sleep 600\n' >"$work/game/Main.exe"
chmod 755 "$work/game/Main.exe"

export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_COLLECTIONS_PATH="$collections"
export ANSIBLE_LOCAL_TEMP="$work/ctl/tmp" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_FORKS=8 LC_ALL=C.UTF-8
unset ANSIBLE_INVENTORY ANSIBLE_LIBRARY XDG_RUNTIME_DIR DISPLAY
cat >"$work/ansible.cfg" <<CONFIG
[defaults]
host_key_checking = True
interpreter_python = /usr/bin/python3
[ssh_connection]
ssh_args = ${ssh_options[*]}
pipelining = True
# A connection dropped by a loaded machine is tried again, as on a real fleet.
retries = 3
CONFIG

password='Fleet-s3cret'
# write_vars: each host's variables, in host_vars: its servers ffa (with the password), ctf and
# duel, as $CHANGES changes them, run the way $mode says.
write_vars() {
    local dir="$work/host_vars"
    mkdir -p "$dir"
    for ((n = 1; n <= hosts; n++)); do
        python3 - "$dir/host$n.json" "$n" "$work" "$cli" "$password" "${CHANGES:-}" "$mode" \
            "$fake_bin" <<'VARS'
import json, sys
path, n, work, cli, password, changes, mode, fake_bin = sys.argv[1:]
servers = [
    {"name": "ffa", "values": {"GameName": "FFA %s" % n, "MaxPlayers": 12}, "password": password},
    {"name": "ctf", "values": {"GameName": "CTF %s" % n, "ScriptName": "Capture The Flag",
                               "HostPort": 2301}},
    {"name": "duel", "values": {"GameName": "Duel %s" % n, "MaxPlayers": 2, "UseAutolag": "no"}},
]
# CHANGES: "HOST:SERVER:KEY=VALUE" (a value), "HOST:SERVER:off", "HOST:SERVER:gone" or
# "HOST:*:gone" (an empty list).
for change in filter(None, changes.split()):
    host, name, what = change.split(":", 2)
    if host != n:
        continue
    if name == "*":
        servers = []
        continue
    server = next(s for s in servers if s["name"] == name)
    if what == "off":
        server["enabled"] = False
    elif what == "gone":
        servers.remove(server)
    else:
        key, value = what.split("=", 1)
        server["values"][key] = value
settings = {"pyrelok32_servers": servers, "pyrelok32_cli": cli, "pyrelok32_services": mode}
if mode == "cli":
    settings.update(pyrelok32_game_dir=work + "/game", pyrelok32_wait_seconds=20)
else:
    # The stand-in systemctl first on PATH; no linger for the test accounts, nothing to wait
    # for.
    settings.update(pyrelok32_linger=False, pyrelok32_wait=False,
                    fleet_environment={"PATH": fake_bin + ":/usr/bin:/bin"})
json.dump(settings, open(path, "w"))
VARS
    done
}
{
    echo "[fleet]"
    for ((n = 1; n <= hosts; n++)); do
        echo "host$n ansible_host=$(address "$n") ansible_port=$port ansible_user=$(account "$n")"
    done
} >"$work/inventory"

# play NAME [options] [PLAYBOOK]: runs the playbook (the fleet's, or one of the collection's by
# its name); each host's changed count in changed[N], the time in $seconds.
declare -A changed
report=""
play() {
    local name="$1"
    shift
    write_vars
    local start="$EPOCHREALTIME" end
    local book="$playbook"
    if [ $# -gt 0 ] && [[ "${!#}" == varnock.* ]]; then
        book="${!#}"
        set -- "${@:1:$#-1}"
    fi
    ansible-playbook -i "$work/inventory" "$@" "$book" >"$work/out.txt" 2>&1 ||
        fail "ansible-playbook ($name)"
    end="$EPOCHREALTIME"
    seconds="$(python3 -c "print('%.1f' % ($end - $start))")"
    ! grep -q -- "$password" "$work/out.txt" || fail "$name: the password is in the output"
    local counts="" items=""
    for ((n = 1; n <= hosts; n++)); do
        changed[$n]="$(sed -n "s/^host$n *:.* changed=\([0-9]*\).*/\1/p" "$work/out.txt")"
        counts+=" ${changed[$n]}"
        items+=" $(grep -c "^changed: \[host$n\]" "$work/out.txt" || true)"
    done
    report+="$name: ${seconds} s; changed tasks per host:$counts; changed items:$items"$'\n'
}
# games HOST: "NAME=PID" of each server that runs, sorted.
games() {
    ssh_host "$1" "$cli" status --json | python3 -c 'import json, os, sys
print(" ".join(sorted("%s=%s" % (os.path.basename(g["file"])[:-4], g["pid"])
                      for g in json.load(sys.stdin)["games"])))'
}
expect_changed() {
    local want="$1" what="$2"
    for ((n = 1; n <= hosts; n++)); do
        local expected="${want%% *}"
        [ "$want" = "${want#* }" ] || want="${want#* }"
        [ "${changed[$n]}" = "$expected" ] ||
            fail "$what: host$n changed=${changed[$n]}, expected $expected"
    done
}
only() { # only N A B: "A" for host N, "B" for the others
    local s=""
    for ((n = 1; n <= hosts; n++)); do
        if [ "$n" = "$1" ]; then s+="$2 "; else s+="$3 "; fi
    done
    printf '%s' "${s% }"
}

# games HOST: cli, "NAME=PID" of each server that runs, sorted; systemd, "NAME" of each
# unit the stand-in systemctl has running.
games() {
    if [ "$mode" = cli ]; then
        ssh_host "$1" "$cli" status --json | python3 -c 'import json, os, sys
print(" ".join(sorted("%s=%s" % (os.path.basename(g["file"])[:-4], g["pid"])
                      for g in json.load(sys.stdin)["games"])))'
    else
        ssh_host "$1" 'cd .fake-systemd 2>/dev/null && ls *.active 2>/dev/null' |
            sed 's/^pyrelok32-server@\(.*\)\.service\.active$/\1/' | sort | paste -sd' '
    fi
}
# restarted HOST: systemd, what the stand-in systemctl was told since the last call.
told() {
    ssh_host "$1" 'cat .fake-systemd/log 2>/dev/null; rm -f .fake-systemd/log' | sort | paste -sd' '
}

# sequence MODE: the role's runs with pyrelok32_services MODE, and the changed counts of its
# tasks in each: cli ("config run" where pyrelok32-cli starts the stand-in game), systemd (the
# stand-in systemctl on PATH).
sequence() {
    mode="$1"
    local first_changed one_changed
    local check_changed
    if [ "$mode" = cli ]; then
        first_changed=2 one_changed=3 check_changed=1
    else
        first_changed=3 one_changed=2 check_changed=2
    fi
    for ((n = 1; n <= hosts; n++)); do
        ssh_host "$n" 'rm -rf servers .fake-systemd .local/state/pyrelok32'
    done

    # The first run writes three files and starts three servers on each host.
    CHANGES="" play "$mode: first run" -vvv --diff
    expect_changed "$(only 1 $first_changed $first_changed)" "first run"
    declare -A before
    for ((n = 1; n <= hosts; n++)); do
        before[$n]="$(games "$n")"
        if [ "$mode" = cli ]; then
            [[ "${before[$n]}" =~ ^ctf=[0-9]+\ duel=[0-9]+\ ffa=[0-9]+$ ]] ||
                fail "host$n runs \"${before[$n]}\", not ctf, duel and ffa"
        else
            [ "${before[$n]}" = "ctf duel ffa" ] || fail "host$n runs ${before[$n]}"
            told "$n" >/dev/null
        fi
        ssh_host "$n" grep -q "^ZNOPassword=$password" servers/ffa.cfg || fail "host$n: no password"
        ssh_host "$n" grep -q "^UseAutolag=0" servers/duel.cfg || fail "host$n: UseAutolag"
    done

    CHANGES="" play "$mode: second run"
    expect_changed "$(only 1 0 0)" "second run"
    for ((n = 1; n <= hosts; n++)); do
        [ "$(games "$n")" = "${before[$n]}" ] || fail "the second run restarted a server of host$n"
        [ "$mode" = cli ] || [ -z "$(told "$n")" ] || fail "the second run told systemctl something"
    done

    # --check --diff: says what would change and changes nothing.
    local sum
    sum="$(ssh_host 1 'sha256sum servers/*.cfg')"
    CHANGES="1:duel:MaxPlayers=5" play "$mode: --check --diff" --check --diff
    expect_changed "$(only 1 $check_changed 0)" "--check --diff"
    grep -q -- '^+MaxPlayers=5$' "$work/out.txt" || fail "--check --diff shows no change"
    [ "$(ssh_host 1 'sha256sum servers/*.cfg')" = "$sum" ] || fail "--check changed a file"
    for ((n = 1; n <= hosts; n++)); do
        [ "$(games "$n")" = "${before[$n]}" ] || fail "--check restarted a server of host$n"
        [ "$mode" = cli ] || [ -z "$(told "$n")" ] || fail "--check told systemctl something"
    done

    # One value of one server of host 1: that server alone is restarted.
    CHANGES="1:duel:MaxPlayers=4" play "$mode: one value changed"
    expect_changed "$(only 1 $one_changed 0)" "one value changed"
    local after
    after="$(games 1)"
    if [ "$mode" = cli ]; then
        [ "${after%% duel=*}" = "${before[1]%% duel=*}" ] || fail "ctf was restarted: $after"
        [ "${after##* }" = "${before[1]##* }" ] || fail "ffa was restarted: $after"
        [ "$after" != "${before[1]}" ] || fail "duel was not restarted"
    else
        [ "$(told 1)" = "restart pyrelok32-server@duel.service" ] || fail "host1 restarted more"
    fi
    for ((n = 2; n <= hosts; n++)); do
        [ "$(games "$n")" = "${before[$n]}" ] || fail "host$n's servers were restarted"
        [ "$mode" = cli ] || [ -z "$(told "$n")" ] || fail "host$n was restarted"
    done

    # Switched off on host 1, removed from the list on the others: stopped, the others untouched.
    local changes="1:duel:MaxPlayers=4 1:ctf:off" kept
    for ((n = 2; n <= hosts; n++)); do changes+=" $n:duel:gone"; done
    kept="$(games 1)"
    CHANGES="$changes" play "$mode: one server off or removed"
    expect_changed "$(only 1 1 1)" "one server off or removed"
    [ "$(games 1)" = "${kept#* }" ] || fail "host1 runs $(games 1), expected ${kept#* }"
    for ((n = 2; n <= hosts; n++)); do
        [ "$(games "$n")" = "${before[$n]% duel*} ${before[$n]##* }" ] ||
            fail "host$n runs $(games "$n")"
    done

    CHANGES="$changes" play "$mode: again"
    expect_changed "$(only 1 0 0)" "again"

    # The rolling restart: one host at a time, every server that runs restarted.
    [ "$mode" = cli ] || { all_gone; return 0; }
    for ((n = 1; n <= hosts; n++)); do before[$n]="$(games "$n")"; done
    CHANGES="$changes" play "$mode: rolling restart" -e target=fleet \
        varnock.pyrelok32.rolling_restart
    expect_changed "$(only 1 2 2)" "rolling restart"
    [ "$(grep -c '^PLAY \[Restart the servers, one host at a time\]' "$work/out.txt")" = "$hosts" ] ||
        fail "the rolling restart did not take one host at a time"
    for ((n = 1; n <= hosts; n++)); do
        local now
        now="$(games "$n")"
        [ "${now//[0-9]/}" = "${before[$n]//[0-9]/}" ] || fail "host$n runs $now"
        for game in $now; do
            [[ " ${before[$n]} " != *" $game "* ]] || fail "host$n: $game was not restarted"
        done
    done
    all_gone
}

# all_gone: the last host's list emptied; its servers are stopped, the others' untouched.
all_gone() {
    local others=()
    for ((n = 1; n < hosts; n++)); do others[$n]="$(games "$n")"; done
    CHANGES="$changes $hosts:*:gone" play "$mode: a host's list emptied"
    expect_changed "$(only "$hosts" 1 0)" "a host's list emptied"
    [ -z "$(games "$hosts")" ] || fail "host$hosts still runs $(games "$hosts")"
    for ((n = 1; n < hosts; n++)); do
        [ "$(games "$n")" = "${others[$n]}" ] || fail "host$n's servers changed"
    done
}

if [ "$with_cli_mode" = 1 ]; then
    sequence cli
else
    report+="cli: skipped, $cli has no status command"$'\n'
fi
sequence systemd
printf '%s' "$report"
