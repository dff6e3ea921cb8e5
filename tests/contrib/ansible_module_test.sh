#!/usr/bin/env bash
# ansible_module_test.sh COLLECTIONS PLAYBOOK CLI: the collection's modules run by Debian's
# ansible-playbook against localhost with the pyrelok32-cli of this build. The first run of the
# playbook changes the file, the second changes nothing, a run with --check --diff shows the
# change and writes nothing; each fault of a task is refused in the module's terms, before the
# CLI runs where it can be; the password is in no output, -vvv included; ansible-doc shows both
# modules. Ansible runs with a HOME, configuration and temporary folders of its own.
set -euo pipefail
collections="$1" playbook="$2" cli="$3"
info_playbook="$(dirname "$playbook")/info.yml"

export PATH=/usr/bin:/bin
if ! command -v ansible-playbook >/dev/null; then
    echo "skipped: ansible-playbook is not installed (Debian's ansible-core)"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/remote"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY ANSIBLE_INVENTORY ANSIBLE_LIBRARY
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" LC_ALL=C.UTF-8
printf '[defaults]\n' >"$work/ansible.cfg"
export ANSIBLE_CONFIG="$work/ansible.cfg"
export ANSIBLE_LOCAL_TEMP="$work/tmp" ANSIBLE_REMOTE_TEMP="$work/remote"
export ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_NOCOLOR=1
export ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default

cfg="$work/servers/ffa.cfg"
store="$work/home/.config/Varnock Network/Pyrelok32.conf"
password='s3cret-Pw'
fail() {
    echo "FAILED: $*"
    cat "$work/out.txt"
    exit 1
}
# run_playbook PLAYBOOK VARS_JSON [ansible-playbook options]: its output in out.txt, its status
# in $status, the recap's changed count in $changed; fails when the password is in the output.
run_playbook() {
    local book="$1" vars="$2"
    shift 2
    printf '%s' "$vars" >"$work/vars.json"
    status=0
    ansible-playbook -i localhost, -c local -e ansible_python_interpreter=/usr/bin/python3 \
        -e "@$work/vars.json" "$@" "$book" >"$work/out.txt" 2>&1 || status=$?
    changed="$(sed -n 's/^localhost *:.* changed=\([0-9]*\).*/\1/p' "$work/out.txt")"
    if grep -q -- "$password" "$work/out.txt"; then fail "the password is in the output"; fi
    if grep -q "Traceback" "$work/out.txt"; then fail "a traceback"; fi
}
# play MAX_PLAYERS [ansible-playbook options]: the Friday server, which must succeed.
play() {
    local players="$1"
    shift
    run_playbook "$playbook" "{\"cfg\": \"$cfg\", \"cli\": \"$cli\", \"zno_password\": \"$password\",
 \"server_values\": {\"GameName\": \"Friday FFA\", \"MaxPlayers\": $players, \"UseAutolag\": false}}" "$@"
    [ "$status" = 0 ] || fail "ansible-playbook $*"
}

play 12 -vvv
[ "$changed" = 1 ] || fail "first run: changed=$changed, expected 1"
first="$changed"
grep -q $'^MaxPlayers=12\r$' "$cfg" || fail "MaxPlayers=12 is not in the file"
grep -q "^ZNOPassword=$password"$'\r$' "$cfg" || fail "the password is not in the file"
[ "$(stat -c %a "$cfg")" = 600 ] || fail "the file is not the user's alone"
[ ! -e "$store" ] || fail "the settings store was written"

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
cp "$cfg" "$work/unmasked.cfg"
sed -i 's/^MaxPlayers=12\r$/&\n\x1AZNOPassword=Sub-Secret\r\n; ZNOPassword = Old-Secret\r/' "$cfg"
grep -q 'Old-Secret' "$cfg" || fail "the lines to mask are not in the file"
play 16 --check --diff
grep -q -- '^+MaxPlayers=16$' "$work/out.txt" || fail "--diff does not show the new line"
if grep -q -- 'Secret' "$work/out.txt"; then fail "a password line is shown in the diff"; fi
grep -q -- '^ ; ZNOPassword = \*\*\*\*\*\*\*\*$' "$work/out.txt" ||
    fail "the commented-out password line is not in the diff, masked"
mv "$work/unmasked.cfg" "$cfg"

# A stand-in for the CLI that says it ran and prints what is not JSON.
fake="$work/fake-cli"
printf '#!/bin/sh\ntouch "%s"\ncat >/dev/null\necho "not JSON"\necho "fake: what went wrong" >&2\n' \
    "$work/fake-ran" >"$fake"
chmod +x "$fake"

# Rows: name | the variables | whether the CLI may run (1) or not (0) | what the output holds
# (texts joined by &&).
# A row's task fails, leaves the file as it was and leaves the settings store alone.
rows=(
    "null value|{\"server_values\": {\"MaxPlayers\": null}}|0|values: MaxPlayers is null"
    "line feed in the password|{\"zno_password\": \"a\\nb\"}|0|password: a line break cannot be stored"
    "carriage return in the password|{\"zno_password\": \"a\\rb\"}|0|password: a line break cannot be stored"
    "null character in the password|{\"zno_password\": \"a\\u0000b\"}|0|password: a null character cannot be stored"
    "password among values|{\"server_values\": {\"znopassword\": \"$password\"}}|0|give it as the password option"
    "missing file|{\"create\": false, \"cfg\": \"$work/servers/none.cfg\", \"server_values\": {\"MaxPlayers\": 3}}|1|Give create: true to make it"
    "refused value|{\"server_values\": {\"MaxPlayers\": \"abc\"}}|1|MaxPlayers=abc"
    "password the file cannot hold|{\"zno_password\": \"p\\u2713w\"}|1|password: the file's text is Windows-1252, which lacks one of its characters"
    "output not JSON|{\"cli\": \"$fake\", \"server_values\": {\"MaxPlayers\": 3}}|1|printed no JSON result (status 0)&&\"stderr\": \"fake: what went wrong"
    "missing executable|{\"cli\": \"$work/bin/pyrelok32-cli\", \"server_values\": {\"MaxPlayers\": 3}}|0|There is no pyrelok32-cli at $work/bin/pyrelok32-cli; give its path as executable"
)
before="$(sha256sum <"$cfg")"
for row in "${rows[@]}"; do
    IFS='|' read -r name vars may_run expected <<<"$row"
    # Where the CLI must not run, the stand-in tells whether it did.
    row_cli="$cli"
    [ "$may_run" = 1 ] || row_cli="$fake"
    base="{\"cfg\": \"$cfg\", \"cli\": \"$row_cli\"}"
    vars="$(python3 -c 'import json,sys; a=json.loads(sys.argv[1]); a.update(json.loads(sys.argv[2])); print(json.dumps(a))' "$base" "$vars")"
    rm -f "$work/fake-ran"
    run_playbook "$playbook" "$vars" -vvv
    [ "$status" != 0 ] || fail "$name: the task did not fail"
    while read -r -d '&' part; do
        [ -z "$part" ] || grep -q -- "$part" "$work/out.txt" || fail "$name: the output lacks \"$part\""
    done <<<"$expected&"
    if grep -q -- '--password-stdin\|--create\|✓\|\\u2713' "$work/out.txt"; then
        fail "$name: the output names a CLI option or quotes the password"
    fi
    [ "$may_run" = 1 ] || [ ! -e "$work/fake-ran" ] || fail "$name: the CLI ran"
    [ "$(sha256sum <"$cfg")" = "$before" ] || fail "$name: the file changed"
    [ ! -e "$store" ] || fail "$name: the settings store was written"
    echo "ok: $name"
done

# Ansible's boolean words are taken for flags.
for word in yes True on; do
    run_playbook "$playbook" "{\"cfg\": \"$cfg\", \"cli\": \"$cli\", \"server_values\": {\"UseAutolag\": \"$word\"}}"
    [ "$status" = 0 ] || fail "UseAutolag: $word was refused"
    grep -q $'^UseAutolag=1\r$' "$cfg" || fail "UseAutolag: $word did not set 1"
    run_playbook "$playbook" "{\"cfg\": \"$cfg\", \"cli\": \"$cli\", \"server_values\": {\"useautolag\": \"no\"}}"
    grep -q $'^UseAutolag=0\r$' "$cfg" || fail "UseAutolag: no did not set 0"
done

# A new password shows as changed in the diff, though both are masked; only with
# store_credentials does it reach the settings store.
run_playbook "$playbook" "{\"cfg\": \"$cfg\", \"cli\": \"$cli\", \"zno_password\": \"$password-2\"}" --diff -vvv
[ "$status" = 0 ] && [ "$changed" = 1 ] || fail "the new password: status $status, changed=$changed"
grep -q -- '^-ZNOPassword=\*\*\*\*\*\*\*\*$' "$work/out.txt" || fail "the diff lacks the old password line"
grep -q -- '^+ZNOPassword=\*\*\*\*\*\*\*\* (changed)$' "$work/out.txt" ||
    fail "the diff does not show the password changed"
[ ! -e "$store" ] || fail "the settings store was written"
run_playbook "$playbook" "{\"cfg\": \"$cfg\", \"cli\": \"$cli\", \"zno_password\": \"$password\", \"store_credentials\": \"yes\"}"
[ "$status" = 0 ] || fail "store_credentials"
grep -q "ZNOPassword" "$store" || fail "store_credentials: the settings store lacks the password"
grep -q -- "$password" "$store" && fail "the settings store holds the password in clear"

# The information module: the values masked, check's findings, and a missing file as data.
sed -i 's/^MaxPlayers=12/MaxPlayers=abc/' "$cfg"
run_playbook "$info_playbook" "{\"cli\": \"$cli\", \"result\": \"$work/info.json\",
 \"files\": [\"$cfg\", \"$work/servers/none.cfg\"]}"
[ "$status" = 0 ] || fail "pyrelok32_info"
python3 - "$work/info.json" <<'CHECK' || fail "pyrelok32_info's result"
import json, sys
files = json.load(open(sys.argv[1]))["files"]
ffa, none = files
assert ffa["exists"] and ffa["values"]["ZNOPassword"] == "********", ffa
assert ffa["values"]["GameName"] == "Friday FFA", ffa
assert [p["key"] for p in ffa["problems"]] == ["MaxPlayers"], ffa
assert [w["value"] for w in ffa["warnings"]] == ["abc"], ffa
assert ffa["running"] is False and ffa["pid"] is None and ffa["since"] is None, ffa
assert not none["exists"] and none["values"] is None and none["error"], none
CHECK
# Without a file: doctor's findings, a missing game as data.
run_playbook "$info_playbook" "{\"cli\": \"$cli\", \"result\": \"$work/doctor.json\"}"
[ "$status" = 0 ] || fail "pyrelok32_info without a file"
python3 - "$work/doctor.json" <<'CHECK' || fail "pyrelok32_info's doctor result"
import json, sys
info = json.load(open(sys.argv[1]))
assert info["can_start"] is False, info
assert info["doctor"]["gameDirectory"]["verdict"] == "FAIL", info
CHECK

for module in pyrelok32_config pyrelok32_info; do
    ansible-doc "varnock.pyrelok32.$module" >"$work/out.txt" 2>&1 || fail "ansible-doc $module"
    for part in AUTHOR ATTRIBUTES REQUIREMENTS "SEE ALSO" EXAMPLES "RETURN VALUES" "sample:"; do
        grep -q "$part" "$work/out.txt" || fail "ansible-doc $module shows no $part"
    done
done

# ansible-galaxy packs the collection, and the archive installs where Ansible finds it.
ansible-galaxy collection build --output-path "$work/built" \
    "$collections/ansible_collections/varnock/pyrelok32" >"$work/out.txt" 2>&1 ||
    fail "ansible-galaxy collection build"
archive="$(ls "$work"/built/varnock-pyrelok32-*.tar.gz)"
tar -tzf "$archive" >"$work/out.txt"
for file in MANIFEST.json plugins/modules/pyrelok32_config.py plugins/modules/pyrelok32_info.py \
    plugins/module_utils/cli.py roles/server/tasks/main.yml playbooks/rolling_restart.yml; do
    grep -qx "$file" "$work/out.txt" || fail "the archive lacks $file"
done
ansible-galaxy collection install -p "$work/installed" "$archive" >"$work/out.txt" 2>&1 ||
    fail "ansible-galaxy collection install"
ANSIBLE_COLLECTIONS_PATH="$work/installed" ansible-doc varnock.pyrelok32.pyrelok32_info \
    >"$work/out.txt" 2>&1 || fail "ansible-doc of the installed collection"

echo "changed counts: first run $first, second run $second, --check --diff 1"
