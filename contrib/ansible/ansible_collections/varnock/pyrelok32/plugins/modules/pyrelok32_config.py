#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 1998-1999 Emberline Group. All rights reserved (see LICENSE).
# Sets values in a Varnock 3 server configuration file through pyrelok32-cli set, so that the
# file changes only where a value differs and every other byte of it stays.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r"""
extends_documentation_fragment:
  - varnock.pyrelok32.cli
module: pyrelok32_config
short_description: Set values in a Varnock 3 server configuration file
author:
  - Emberline Group (!UNKNOWN)
description:
  - Runs C(pyrelok32-cli set --json) on the file with the values given, and reports whether the
    file changed. Only the lines of the keys given change; values the file already holds, as
    the game reads them, leave it untouched. All or nothing, under the same writer lock as the
    desktop tool's Save.
  - Every value is checked before the file is read; a refused value fails the task and writes
    nothing.
attributes:
  check_mode:
    support: full
    description: Changes nothing; reports C(changed) as the real run would, with its refusals.
  diff_mode:
    support: full
    description: >-
      A unified diff of the file's lines, the ZNO password masked as C(********); a changed
      password shows as C(******** (changed)).
options:
  path:
    description: The server configuration file.
    type: path
    required: true
  values:
    description:
      - Key names of the file (any letter case) and their values, as C(pyrelok32-cli set) takes
        them. Choices by their names; flags as C(0) or C(1), or any of Ansible's booleans
        (C(true), C(false), C(yes), C(no), C(on), C(off)).
      - A value may not be null; an empty text is C("").
      - The ZNO password is not a value here (it would be on a command line others can read);
        it is the I(password) option.
    type: dict
    default: {}
  create:
    description: Make a missing file from the desktop tool's default values and these values;
      a new file needs C(GameName).
    type: bool
    default: false
  password:
    description:
      - The ZNO password, handed to pyrelok32-cli on standard input. One line in the file's
        Windows-1252 text; a line break or a null character is refused.
      - An empty text clears it.
    type: str
  store_credentials:
    description:
      - Also keep the ZNO user name and password in the user's desktop settings store (the
        password protected for the user) when either changes, as the desktop tool's Save As
        does, so that its next Save As offers them.
      - Off by default, so that a server account's configuration touches nothing but the file.
    type: bool
    default: false
notes:
  - The file is written with mode 0600; the module warns when others can read a file that
    holds a ZNO password.
  - The manual page of pyrelok32-cli (C(man pyrelok32-cli)) has the rules of every value.
seealso:
  - module: varnock.pyrelok32.pyrelok32_info
"""

EXAMPLES = r"""
- name: The Friday server
  varnock.pyrelok32.pyrelok32_config:
    path: ~/servers/ffa.cfg
    create: true
    values:
      GameName: Friday FFA
      MaxPlayers: 12
      ScriptName: Capture The Flag
      UseAutolag: false
    password: "{{ zno_password }}"

- name: A CLI installed in the account's own bin folder
  varnock.pyrelok32.pyrelok32_config:
    path: ~/servers/ffa.cfg
    values:
      HostPort: 2300
    executable: ~/bin/pyrelok32-cli
"""

RETURN = r"""
keys:
  description:
    - Each key whose value in the file changes, with its value before and after as the game
      reads it (null where the file lacks it); every key for a new file.
    - The ZNO password masked; a changed one as C(******** (changed)).
  type: dict
  returned: always
  sample:
    MaxPlayers:
      before: 12
      after: 16
    ZNOPassword:
      before: "********"
      after: "******** (changed)"
diff:
  description: The unified diff of the file's lines, the password masked.
  type: dict
  returned: in diff mode, when pyrelok32-cli ran
  sample:
    prepared: "--- ffa.cfg\n+++ ffa.cfg\n@@ -9 +9 @@\n-MaxPlayers=12\n+MaxPlayers=16\n"
rc:
  description: The exit status of pyrelok32-cli when it refused the change.
  type: int
  returned: failure
  sample: 65
stderr:
  description: The messages pyrelok32-cli printed on standard error when it failed, in this
    module's terms (the password never quoted).
  type: str
  returned: failure
  sample: "MaxPlayers=abc: not an integer"
"""

import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.parsing.convert_bool import BOOLEANS, boolean
from ansible.module_utils.six import string_types
from ansible_collections.varnock.pyrelok32.plugins.module_utils import cli

PASSWORD_KEY = "ZNOPassword"
MASKED = "********"
CHANGED_PASSWORD = MASKED + " (changed)"
# The keys the game reads as 0 or 1; Ansible's boolean words are taken there.
FLAG_KEYS = frozenset(key.lower() for key in (
    "SendRotVel", "BrightPlayers", "UseSmoothing", "UseAutolag", "NoMultiBmp",
    "AccurateCollisions", "Peer2Peer"))

# pyrelok32-cli's words for its own options, in this module's.
OPTION_WORDS = (
    ("Use --create to make it", "Give create: true to make it"),
    ("give it on standard input with --password-stdin", "give it as the password option"),
)


def argument(key, value):
    """The VALUE of KEY=VALUE for pyrelok32-cli."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if key.lower() in FLAG_KEYS and isinstance(value, string_types) \
            and value.lower() in BOOLEANS:
        return "1" if boolean(value) else "0"
    return str(value)


def password_fault(password):
    """Why the file cannot hold the password, without a character of it; None when it can."""
    if "\r" in password or "\n" in password:
        return "a line break cannot be stored in the file"
    if "\0" in password:
        return "a null character cannot be stored in the file"
    return None


def module_terms(message):
    """A message of pyrelok32-cli in this module's terms: the password never quoted."""
    if message.startswith(PASSWORD_KEY + "=" + MASKED + ": "):
        reason = message[len(PASSWORD_KEY + "=" + MASKED + ": "):]
        return "password: " + re.sub(r'has no "[^"]*"', "lacks one of its characters", reason)
    for theirs, ours in OPTION_WORDS:
        message = message.replace(theirs, ours)
    return message


def mark_password_change(result):
    """Where the password changes from one to another, says so in the keys and the diff: both
    are masked alike."""
    change = result["keys"].get(PASSWORD_KEY)
    if not change or change.get("before") != MASKED or change.get("after") != MASKED:
        return
    change["after"] = CHANGED_PASSWORD
    if "diff" in result:
        result["diff"] = re.sub(r"(?m)^(\+\s*%s\s*=\s*)%s$" % (PASSWORD_KEY, re.escape(MASKED)),
                                r"\g<1>" + CHANGED_PASSWORD, result["diff"])


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            values=dict(type="dict", default={}),
            create=dict(type="bool", default=False),
            password=dict(type="str", no_log=True),
            store_credentials=dict(type="bool", default=False),
            executable=dict(type="path", default=cli.DEFAULT_EXECUTABLE),
        ),
        supports_check_mode=True,
    )
    params = module.params
    values = params["values"]
    password = params["password"]

    # Faults of the task itself, found before anything runs; the password never in a message.
    for key, value in values.items():
        if key.lower() == PASSWORD_KEY.lower():
            if value is not None and str(value):
                module.no_log_values.add(str(value))
            module.fail_json(msg="values: %s is not taken among values, where it would be on "
                                 "a command line other users can read; give it as the "
                                 "password option." % key)
    faults = ["values: %s is null; give a value (an empty text is \"\")." % key
              for key, value in values.items() if value is None]
    if password is not None and password_fault(password):
        faults.append("password: " + password_fault(password) + ".")
    if faults:
        module.fail_json(msg=" ".join(faults))

    if not values and password is None:
        module.exit_json(changed=False, keys={})
    command = [cli.executable(module), "set", params["path"], "--json"]
    if params["create"]:
        command.append("--create")
    if not params["store_credentials"]:
        command.append("--no-store")
    if module.check_mode:
        command.append("--check")
    if module._diff:
        command.append("--diff")
    if password is not None:
        command.append("--password-stdin")
    command += ["%s=%s" % (key, argument(key, value)) for key, value in values.items()]

    # One line on standard input, an empty password too.
    rc, result, err = cli.run_json(module, command,
                                   data=None if password is None else password + "\n")
    errors, warnings = cli.messages(err)
    if rc != 0:
        errors = [module_terms(error) for error in errors]
        module.fail_json(msg=" ".join(errors) or "pyrelok32-cli ended with status %d" % rc,
                         rc=rc, stderr="\n".join(errors))
    if not isinstance(result, dict) or "changed" not in result or "keys" not in result:
        module.fail_json(msg="%s printed no result of set (status 0): is it pyrelok32-cli?"
                             % command[0], rc=rc, stderr=err)
    for warning in warnings:
        module.warn(warning)
    mark_password_change(result)
    extra = {}
    if module._diff:
        extra["diff"] = {"prepared": result.get("diff", "")}
    module.exit_json(changed=result["changed"], keys=result["keys"], **extra)


if __name__ == "__main__":
    main()
