# SPDX-License-Identifier: GPL-3.0-or-later
"""Block functions the Dask tests' workers import: blocks that arrive a little late, so that a
run lasts long enough to lose a worker in the middle of it, and blocks that record each time they
are computed, in whichever process computes them."""

import os
import time


def slowly(block):
    time.sleep(0.3)
    return block


def recorded(block, path, block_id=None):
    """The block unchanged; appends its index as one line to the file at path (created if
    missing). One write of a line opened for appending: lines of several processes do not mix."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, f"{block_id[0]}\n".encode())
    finally:
        os.close(fd)
    return block


def records(path):
    """The indices recorded at path, in the order written; none if no block was computed."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [int(line) for line in f]
