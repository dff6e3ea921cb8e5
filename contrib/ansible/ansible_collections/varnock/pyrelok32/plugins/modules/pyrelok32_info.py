#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 1998-1999 Emberline Group. All rights reserved (see LICENSE).
# What pyrelok32-cli's show, check, status and doctor say of a host's servers, as data.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r"""
extends_documentation_fragment:
  - varnock.pyrelok32.cli
module: pyrelok32_info
short_description: Read Varnock 3 server configuration files, their checks and running games
author:
  - Emberline Group (!UNKNOWN)
description:
  - For each I(path), the values as the game reads them (C(pyrelok32-cli show --json), the ZNO
    password masked), the problems and warnings of C(pyrelok32-cli check --json), and whether a
    game runs with the file (C(pyrelok32-cli status --json)).
  - Without I(path), what C(pyrelok32-cli doctor --json) finds of the game and Wine, and
    whether a server can start.
  - Reads only. A missing file, a file with problems or a game that cannot be found is data,
    never a failure.
notes:
  - The manual page of pyrelok32-cli (C(man pyrelok32-cli)) says what each of doctor's lines
    looks at.
attributes:
  check_mode:
    support: full
    description: Reads only, in check mode as in a real run.
  diff_mode:
    support: none
    description: Changes nothing, so there is nothing to show.
options:
  path:
    description: Server configuration files to read; none for the game's own state.
    type: list
    elements: path
    default: []
seealso:
  - module: varnock.pyrelok32.pyrelok32_config
"""

EXAMPLES = r"""
- name: Read the Friday server
  varnock.pyrelok32.pyrelok32_info:
    path: ~/servers/ffa.cfg
  register: ffa

- name: Its problems stop the play
  ansible.builtin.assert:
    that: ffa.files[0].problems | length == 0
    fail_msg: "{{ ffa.files[0].problems | map(attribute='message') | join('; ') }}"

- name: Wait until the game runs with it
  varnock.pyrelok32.pyrelok32_info:
    path: ~/servers/ffa.cfg
  register: ffa
  until: ffa.files[0].running
  retries: 30
  delay: 2

- name: Can a server start on this host?
  varnock.pyrelok32.pyrelok32_info:
  register: game
  failed_when: not game.can_start
"""

RETURN = r"""
files:
  description: One entry per I(path), in the order given.
  type: list
  elements: dict
  returned: always
  contains:
    path:
      description: The path as given.
      type: str
      sample: /home/op/servers/ffa.cfg
    exists:
      description: Whether the file exists.
      type: bool
      sample: true
    values:
      description: The nineteen values as the game reads them, numbers as numbers, a ZNO
        password that is not empty as C(********); null when the file cannot be read.
      type: dict
      sample: {"GameName": "Friday FFA", "MaxPlayers": 12, "ZNOPassword": "********"}
    error:
      description: Why the file cannot be read; null when it can.
      type: str
      sample: null
    problems:
      description: What the form would refuse, each with C(key), C(value) and C(message).
      type: list
      elements: dict
      sample: [{"key": "MaxPlayers", "value": "abc", "message": "not an integer"}]
    warnings:
      description: What the game reads otherwise than written, each with C(key), C(value)
        and C(message) (C(key) and C(value) null for one of the whole file).
      type: list
      elements: dict
      sample: []
    running:
      description: Whether a game started with the file (by either tool) runs; null with a
        pyrelok32-cli that has no C(status) command.
      type: bool
      sample: true
    pid:
      description: The game's process id while it runs, else null.
      type: int
      sample: 4242
    since:
      description: When the game started (UTC, ISO 8601) while it runs, else null.
      type: str
      sample: "2026-12-18T23:40:00Z"
doctor:
  description: Without I(path), each of doctor's lines by its name, each with C(verdict)
    (C(ok), C(warn) or C(FAIL)), C(detail) and what it found.
  type: dict
  returned: without path
  sample:
    wine:
      verdict: ok
      detail: /usr/bin/wine (wine-8.0)
      path: /usr/bin/wine
      version: wine-8.0
can_start:
  description: Without I(path), whether doctor finds nothing that stops a start.
  type: bool
  returned: without path
  sample: false
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.varnock.pyrelok32.plugins.module_utils import cli

# The exit statuses that are answers, not failures: 65 check found problems, 66 the file is
# missing or unreadable, 69 the game is not found, 3 a game does not run with a file.
NOT_RUNNING = 3
USAGE = 64
REFUSED = 65
NO_INPUT = 66
UNAVAILABLE = 69


def fail(module, what, rc, err):
    errors = cli.messages(err)[0]
    module.fail_json(msg="pyrelok32-cli %s ended with status %d: %s"
                         % (what, rc, " ".join(errors)), rc=rc, stderr=err)


def read_file(module, executable, path):
    entry = dict(path=path, exists=False, values=None, error=None, problems=[], warnings=[],
                 running=False, pid=None, since=None)
    rc, shown, err = cli.run_json(module, [executable, "show", path, "--json"])
    if rc == NO_INPUT:
        entry["exists"] = os.path.exists(path)
        entry["error"] = " ".join(cli.messages(err)[0])
        return entry
    if rc != 0 or not isinstance(shown, dict):
        fail(module, "show", rc, err)
    entry.update(exists=True, values=shown)
    rc, checked, err = cli.run_json(module, [executable, "check", path, "--json"])
    if rc not in (0, REFUSED) or not isinstance(checked, dict):
        fail(module, "check", rc, err)
    entry.update(problems=checked.get("problems", []), warnings=checked.get("warnings", []))
    return entry


def add_running(module, executable, entries):
    command = [executable, "status"] + [entry["path"] for entry in entries] + ["--json"]
    rc, status, err = cli.run_json(module, command)
    if rc == USAGE and status is None:
        # An older pyrelok32-cli has no status: whether games run is unknown.
        module.warn("%s has no status command; running, pid and since are null." % executable)
        for entry in entries:
            entry["running"] = None
        return
    if rc not in (0, NOT_RUNNING) or not isinstance(status, dict):
        fail(module, "status", rc, err)
    for entry, game in zip(entries, status.get("files", [])):
        entry.update(running=bool(game.get("running")), pid=game.get("pid"),
                     since=game.get("since"))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="list", elements="path", default=[]),
            executable=dict(type="path", default=cli.DEFAULT_EXECUTABLE),
        ),
        supports_check_mode=True,
    )
    executable = cli.executable(module)
    paths = module.params["path"]
    if not paths:
        rc, doctor, err = cli.run_json(module, [executable, "doctor", "--json"])
        if rc not in (0, UNAVAILABLE) or not isinstance(doctor, dict):
            fail(module, "doctor", rc, err)
        can_start = bool(doctor.pop("canStart", False))
        module.exit_json(changed=False, doctor=doctor, can_start=can_start)
    entries = [read_file(module, executable, path) for path in paths]
    add_running(module, executable, entries)
    module.exit_json(changed=False, files=entries)


if __name__ == "__main__":
    main()
