#!/usr/bin/python3
# Sets values in a Varnock 3 server configuration file through pyrelok32-cli set, so that the
# file changes only where a value differs and every other byte of it stays.

DOCUMENTATION = r"""
module: pyrelok32_config
short_description: Set values in a Varnock 3 server configuration file
description:
  - Runs C(pyrelok32-cli set --json) on the file with the values given, and reports whether the
    file changed. Only the lines of the keys given change; values the file already holds, as
    the game reads them, leave it untouched.
  - Supports check mode (C(--check)) and diff mode (C(--diff)); the ZNO password is masked in the
    diff and in the result.
options:
  path:
    description: The server configuration file.
    type: path
    required: true
  values:
    description:
      - Key names of the file (any letter case) and their values, as pyrelok32-cli set takes
        them. Choices by their names, flags as 0 or 1 (true and false are taken as 1 and 0).
      - The ZNO password is not a value here; see I(password).
    type: dict
    default: {}
  create:
    description: Make a missing file from the desktop tool's default values and these values.
    type: bool
    default: false
  password:
    description: The ZNO password, handed to pyrelok32-cli on standard input.
    type: str
  executable:
    description: The pyrelok32-cli to run; by default the one on PATH.
    type: path
"""

EXAMPLES = r"""
- name: The Friday server
  pyrelok32_config:
    path: ~/servers/ffa.cfg
    create: true
    values:
      GameName: Friday FFA
      MaxPlayers: 12
      ScriptName: Capture The Flag
      UseAutolag: false
    password: "{{ zno_password }}"
"""

RETURN = r"""
keys:
  description: Each key whose value in the file changes, with its value before and after (null
    where the file lacks it); the password masked.
  type: dict
  returned: always
"""

import json

from ansible.module_utils.basic import AnsibleModule


def argument(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path", required=True),
            values=dict(type="dict", default={}),
            create=dict(type="bool", default=False),
            password=dict(type="str", no_log=True),
            executable=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    params = module.params
    executable = params["executable"] or module.get_bin_path("pyrelok32-cli", required=True)
    command = [executable, "set", params["path"], "--json"]
    if params["create"]:
        command.append("--create")
    if module.check_mode:
        command.append("--check")
    if module._diff:
        command.append("--diff")
    if params["password"] is not None:
        command.append("--password-stdin")
    command += ["%s=%s" % (key, argument(value)) for key, value in params["values"].items()]
    if not params["values"] and params["password"] is None:
        module.exit_json(changed=False, keys={})

    # One line on standard input, an empty password too.
    password = params["password"]
    rc, out, err = module.run_command(
        command,
        data=None if password is None else password + "\n",
        binary_data=True,
        environ_update={"LC_ALL": "C.UTF-8"},
    )
    if rc != 0:
        module.fail_json(msg=err.strip() or "pyrelok32-cli ended with status %d" % rc, rc=rc,
                         stderr=err)
    result = json.loads(out)
    extra = {}
    if module._diff:
        extra["diff"] = {"prepared": result.get("diff", "")}
    warnings = [line.split("warning: ", 1)[1] for line in err.splitlines()
                if line.startswith("pyrelok32-cli: warning: ")]
    for warning in warnings:
        module.warn(warning)
    module.exit_json(changed=result["changed"], keys=result["keys"], **extra)


if __name__ == "__main__":
    main()
