# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvex.denoise in a memory control group: the length its MemoryError names as fitting is one
whose call fits under the same limit. Needs root and a memory controller; skips without them."""

import os
import re
import subprocess

import pytest

# The grid of 2500 samples takes about 141 MiB of the 190 MiB beside the interpreter, so that a
# few hundred thousand samples fit and a call on them takes seconds.
LIMIT = 190 << 20
TOO_LONG = 2_000_000

# The child: denoises N samples on a grid of 2500 samples (a reference piece of that length, or
# grid_length); prints the MemoryError's text and exits 3, or prints the result's length.
CHILD = """
import sys
import numpy as np
import tarvex
n, kind = int(sys.argv[1]), sys.argv[2]
x = np.sin(np.arange(n) / 9.0)
piece = np.sin(np.arange(2500) / 9.0)
grid = {"reference": piece} if kind == "reference" else {"grid_length": 2500}
try:
    y = tarvex.denoise(x, None, **grid)
except MemoryError as e:
    print(e)
    sys.exit(3)
print(len(y))
"""


def controller_folder():
    """Where a memory control group is made (version 2, else version 1), or why it cannot be."""
    if os.geteuid() != 0:
        return None, "a memory control group can only be made by root"

    def words(path):
        try:
            with open(path) as f:
                return f.read().split()
        except OSError:
            return []

    if "memory" in words("/sys/fs/cgroup/cgroup.controllers") and "memory" in words(
        "/sys/fs/cgroup/cgroup.subtree_control"
    ):
        return ("/sys/fs/cgroup", "memory.max"), None
    if os.path.exists("/sys/fs/cgroup/memory/memory.limit_in_bytes"):
        return ("/sys/fs/cgroup/memory", "memory.limit_in_bytes"), None
    return None, "no memory controller in /sys/fs/cgroup (version 1 or 2)"


@pytest.fixture
def memory_group():
    """A memory control group of its own with LIMIT, removed after the test."""
    where, why = controller_folder()
    if where is None:
        pytest.skip(why)
    root, limit_file = where
    folder = os.path.join(root, f"tarvex-pytest-{os.getpid()}")
    try:
        os.mkdir(folder)
    except OSError as e:
        pytest.skip(f"cannot make {folder}: {e}")
    try:
        with open(os.path.join(folder, limit_file), "w") as f:
            f.write(str(LIMIT))
        yield folder
    finally:
        os.rmdir(folder)  # its processes have ended: it is empty


def denoise_in(group, n, kind):
    """The child run in `group` on n samples."""
    enter = f"echo $$ > '{group}/cgroup.procs' && exec \"$0\" \"$@\""
    return subprocess.run(
        ["sh", "-c", enter, "/usr/bin/python3", "-c", CHILD, str(n), kind],
        capture_output=True,
        text=True,
    )


@pytest.mark.parametrize("kind", ["reference", "grid_length"])
def test_a_length_named_as_fitting_runs_under_the_same_limit(memory_group, kind):
    refused = denoise_in(memory_group, TOO_LONG, kind)
    assert refused.returncode == 3, refused.stderr
    named = re.search(r"memory to analyse has ([0-9]+) samples", refused.stdout)
    assert named, refused.stdout
    longest = int(named.group(1))
    assert 0 < longest < TOO_LONG

    done = denoise_in(memory_group, longest, kind)
    assert done.returncode == 0, done.stdout + done.stderr
    assert int(done.stdout) == longest
