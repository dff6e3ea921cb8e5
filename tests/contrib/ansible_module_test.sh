#!/usr/bin/env bash
# ansible_module_test.sh MODULE_DIR PLAYBOOK CLI: the first run of the playbook changes the file,
# the second changes nothing, and a run with --check --diff shows the change and writes nothing.
# Ansible runs with a HOME, configuration and temporary folders of its own.
set -euo pipefail
module_dir="$1" playbook="$2" cli="$3"

export PATH=/usr/bin:/bin
if ! command -v ansible-playbook >/dev/null; then
    echo "skipped: ansible-playbook is not installed (Debian's ansible-core)"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/remote" "$work/collections"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY ANSIBLE_INVENTORY ANSIBLE_LIBRARY
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" LC_ALL=C.UTF-8
printf '[defaults]\n' >"$work/ansible.cfg"
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_LIBRARY="$module_dir"
export ANSIBLE_LOCAL_TEMP="$work/tmp" ANSIBLE_REMOTE_TEMP="$work/remote"
export ANSIBLE_COLLECTIONS_PATH="$work/collections" ANSIBLE_NOCOLOR=1
export ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default

cfg="$work/servers/ffa.cfg"
password='s3cret-Pw'
fail() {
    echo "FAILED: $*"
    cat "$work/out.txt"
    exit 1
}
# play MAX_PLAYERS [ansible-playbook options]: the recap's changed count in $changed.
play() {
    local players="$1"
    shift
    cat >"$work/vars.json" <<VARS
{"cfg": "$cfg", "cli": "$cli", "zno_password": "$password",
 "server_values": {"GameName": "Friday FFA", "MaxPlayers": $players, "UseAutolag": false},
 "ansible_python_interpreter": "/usr/bin/python3"}
VARS
    ansible-playbook -i localhost, -c local -e "@$work/vars.json" "$@" "$playbook" \
        >"$work/out.txt" 2>&1 || fail "ansible-playbook $*"
    changed="$(sed -n 's/^localhost *:.* changed=\([0-9]*\).*/\1/p' "$work/out.txt")"
    if grep -q -- "$password" "$work/out.txt"; then fail "the password is in the output"; fi
}

play 12
[ "$changed" = 1 ] || fail "first run: changed=$changed, expected 1"
first="$changed"
grep -q $'^MaxPlayers=12\r$' "$cfg" || fail "MaxPlayers=12 is not in the file"
grep -q "^ZNOPassword=$password"$'\r$' "$cfg" || fail "the password is not in the file"
[ "$(stat -c %a "$cfg")" = 600 ] || fail "the file is not the user's alone"

play 12
[ "$changed" = 0 ] || fail "second run: changed=$changed, expected 0"
second="$changed"

before="$(sha256sum <"$cfg")"
play 16 --check --diff
[ "$changed" = 1 ] || fail "--check --diff: changed=$changed, expected 1"
grep -q -- '^-MaxPlayers=12$' "$work/out.txt" || fail "--diff does not show the old line"
grep -q -- '^+MaxPlayers=16$' "$work/out.txt" || fail "--diff does not show the new line"
[ "$(sha256sum <"$cfg")" = "$before" ] || fail "--check wrote the file"

# A password line the game reads although ^Z stands before its name, and an old one kept in a
# comment: the diff shows neither.
sed -i 's/^MaxPlayers=12\r$/&\n\x1AZNOPassword=Sub-Secret\r\n; ZNOPassword = Old-Secret\r/' "$cfg"
grep -q 'Old-Secret' "$cfg" || fail "the lines to mask are not in the file"
play 16 --check --diff
grep -q -- '^+MaxPlayers=16$' "$work/out.txt" || fail "--diff does not show the new line"
if grep -q -- 'Secret' "$work/out.txt"; then fail "a password line is shown in the diff"; fi
grep -q -- '^ ; ZNOPassword = \*\*\*\*\*\*\*\*$' "$work/out.txt" ||
    fail "the commented-out password line is not in the diff, masked"

echo "changed counts: first run $first, second run $second, --check --diff $changed"
