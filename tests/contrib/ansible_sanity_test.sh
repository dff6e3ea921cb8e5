#!/usr/bin/env bash
# ansible_sanity_test.sh COLLECTION VERSION: the collection's version is the project's, and the
# offline parts of ansible-test's sanity checks, run with
# Debian's packages and ansible-test's own configurations as ansible-test runs them (it would
# fetch pip into a virtual environment first): validate-modules (the documentation schema),
# pycodestyle, pylint with ansible-test's plugins, and yamllint on the YAML files and the
# modules' documentation. The collection's tests/sanity/ignore-2.14.txt applies.
set -euo pipefail
collection="$(cd "$1" && pwd)" project_version="$2"
export PATH=/usr/bin:/bin
sanity=/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity
for need in "$sanity/validate-modules/validate.py:ansible-core" /usr/bin/pycodestyle:pycodestyle \
    /usr/bin/yamllint:yamllint; do
    if [ ! -e "${need%%:*}" ]; then
        echo "skipped: ${need%%:*} is missing (Debian's ${need##*:})"
        exit 77
    fi
done
for module in voluptuous:python3-voluptuous pylint:pylint yamllint:yamllint; do
    if ! python3 -c "import ${module%%:*}" 2>/dev/null; then
        echo "skipped: Python's ${module%%:*} is missing (Debian's ${module##*:})"
        exit 77
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" PYLINTHOME="$work/pylint" XDG_CACHE_HOME="$work/cache"
export ANSIBLE_COLLECTIONS_PATH="${collection%/ansible_collections/*}" LC_ALL=C.UTF-8
cd "$collection"
version="$(sed -n 's/^version: *//p' galaxy.yml)"
if [ "$version" != "$project_version" ]; then
    echo "FAILED: galaxy.yml has version $version, the project $project_version"
    exit 1
fi
mapfile -t python < <(find plugins -name '*.py' | sort)
mapfile -t modules < <(find plugins/modules -name '*.py' | sort)
mapfile -t yaml < <(find . -name '*.yml' -not -path './tests/*' | sed 's|^\./||' | sort)
failed=0
# report NAME: what the check printed, less the lines its ignore entries allow.
report() {
    local name="$1" ignored
    ignored="$(sed -n "s/^\([^ ]*\) $name:\([^ ]*\).*/\1:.*\2/p" tests/sanity/ignore-2.14.txt)"
    if [ -n "$ignored" ]; then
        grep -v -f <(printf '%s\n' "$ignored") "$work/out.txt" >"$work/left.txt" || true
    else
        cp "$work/out.txt" "$work/left.txt"
    fi
    if [ -s "$work/left.txt" ]; then
        echo "FAILED: $name"
        cat "$work/left.txt"
        failed=1
    else
        echo "ok: $name"
    fi
}

# --arg (argparse takes the unambiguous start of the option's name) also checks each module's
# argument definitions against its documentation.
PYTHONPATH="$sanity/validate-modules" python3 "$sanity/validate-modules/validate.py" \
    --format plain --arg --collection ansible_collections/varnock/pyrelok32 \
    --collection-version "$version" "${modules[@]}" >"$work/out.txt" 2>&1 || true
report validate-modules

pycodestyle --max-line-length 160 --ignore "$(paste -sd, "$sanity/pep8/current-ignore.txt")" \
    "${python[@]}" >"$work/out.txt" 2>&1 || true
report pep8

plugins="$(find "$sanity/pylint/plugins" -name '*.py' ! -name '__init__.py' -printf '%f\n' |
    sed 's/\.py$//' | sort | paste -sd,)"
ANSIBLE_TEST_MODULES_PATH="$collection/plugins/modules/" \
    ANSIBLE_TEST_MODULE_UTILS_PATH="$collection/plugins/module_utils/" \
    PYTHONPATH="$sanity/pylint/plugins:$ANSIBLE_COLLECTIONS_PATH" \
    python3 -m pylint --jobs 0 --reports n --max-line-length 160 --max-complexity 20 \
    --rcfile "$sanity/pylint/config/collection.cfg" --score n \
    --load-plugins "$plugins,pylint.extensions.mccabe" --collection-name varnock.pyrelok32 \
    --collection-version "$version" "${python[@]}" >"$work/out.txt" 2>&1 || true
report pylint

printf '%s\n' "${yaml[@]}" "${modules[@]}" | python3 "$sanity/yamllint/yamllinter.py" \
    >"$work/yamllint.json" 2>&1 || true
python3 -c 'import json, sys
for m in json.load(open(sys.argv[1]))["messages"]:
    print("%(path)s:%(line)s:%(column)s: %(code)s %(message)s" % m)' "$work/yamllint.json" \
    >"$work/out.txt" 2>&1 || cp "$work/yamllint.json" "$work/out.txt"
report yamllint

exit "$failed"
