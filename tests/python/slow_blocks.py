# SPDX-License-Identifier: GPL-3.0-or-later
"""A block function the Dask tests' workers import: each block arrives a little late, so that a
run lasts long enough to lose a worker in the middle of it."""

import time


def slowly(block):
    time.sleep(0.3)
    return block
