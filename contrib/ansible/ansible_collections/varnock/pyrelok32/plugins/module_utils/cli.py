# -*- coding: utf-8 -*-
# Copyright: 1998-1999 Emberline Group. All rights reserved (see LICENSE).
"""Running pyrelok32-cli from the modules of this collection."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# Where the pyrelok32-cli package installs it. Ansible's SSH commands have no login shell's
# PATH, so a copy elsewhere (~/bin) is named with the modules' executable option.
DEFAULT_EXECUTABLE = "/usr/bin/pyrelok32-cli"

# What each message of pyrelok32-cli begins with on standard error.
PREFIX = "pyrelok32-cli: "
WARNING = PREFIX + "warning: "


def executable(module):
    """The pyrelok32-cli to run; fails the task, saying what to set, where there is none."""
    path = module.params.get("executable") or DEFAULT_EXECUTABLE
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        module.fail_json(msg="There is no pyrelok32-cli at %s; give its path as executable "
                             "(for example executable: ~/bin/pyrelok32-cli)." % path)
    return path


def messages(err):
    """The errors and warnings of pyrelok32-cli's standard error, without its prefix."""
    errors, warnings = [], []
    for line in err.splitlines():
        if line.startswith(WARNING):
            warnings.append(line[len(WARNING):])
        elif line.startswith(PREFIX):
            errors.append(line[len(PREFIX):])
        elif line.strip():
            errors.append(line)
    return errors, warnings


def run_json(module, command, data=None):
    """Runs pyrelok32-cli with --json and gives (rc, result, stderr); result is None when the
    command printed nothing. Output that is not JSON fails the task with the command's stderr,
    never its standard output, which may hold what it was given."""
    rc, out, err = module.run_command(command, data=data, binary_data=True,
                                      environ_update={"LC_ALL": "C.UTF-8"})
    if not out.strip():
        return rc, None, err
    try:
        return rc, json.loads(out), err
    except ValueError:
        pass
    # Outside the handler, so that no traceback goes with the failure.
    module.fail_json(msg="%s printed no JSON result (status %d): is it pyrelok32-cli?"
                         % (command[0], rc), rc=rc, stderr=err)
