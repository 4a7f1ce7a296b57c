# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared fixtures: the programs the module's results are compared with, and test signals."""

import os
import subprocess

import numpy as np
import pytest


def signal(n, seed=1):
    """A sum of two tones and noise: every band of scales has something to keep or zero."""
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    return np.sin(i / 27) + 0.5 * np.sin(i / 3.1) + 0.3 * rng.standard_normal(n)


@pytest.fixture(scope="session")
def batch():
    """Runs tarvex-batch with the given arguments; returns the finished process."""
    program = os.environ["TARVEX_BATCH"]

    def run(*args, check=True):
        done = subprocess.run([program, *args], capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"tarvex-batch {args} failed: {done.stderr}")
        return done

    return run


@pytest.fixture(scope="session")
def engine_rows():
    """The engine's own results through the window's functions (tests/python/engine_rows.cpp)."""
    program = os.environ["TARVEX_ENGINE_ROWS"]

    def run(mode, x, *args, tmp):
        path = os.path.join(tmp, "signal.f64")
        np.asarray(x, dtype=np.float64).tofile(path)
        out = subprocess.run([program, mode, path, *map(str, args)], capture_output=True, check=True)
        return np.frombuffer(out.stdout, dtype=np.float64)

    return run
