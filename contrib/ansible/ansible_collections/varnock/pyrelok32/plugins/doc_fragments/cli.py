# -*- coding: utf-8 -*-
# Copyright: 1998-1999 Emberline Group. All rights reserved (see LICENSE).
# What every module of the collection shares: pyrelok32-cli on the managed host, and where.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
requirements:
  - pyrelok32-cli (the C(pyrelok32-cli) package) on the managed host, at
    C(/usr/bin/pyrelok32-cli) unless I(executable) names another.
attributes:
  platform:
    support: full
    platforms: posix
    description: Hosts where pyrelok32-cli runs (Linux).
options:
  executable:
    description:
      - The pyrelok32-cli to run. Ansible's SSH commands do not see a login shell's C(PATH);
        name a copy outside C(/usr/bin) here, for example C(~/bin/pyrelok32-cli).
    type: path
    default: /usr/bin/pyrelok32-cli
"""
