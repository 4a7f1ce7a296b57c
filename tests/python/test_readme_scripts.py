# SPDX-License-Identifier: GPL-3.0-or-later
"""The README's cluster scripts run as written, without Slurm: the script blocks are taken from
README.md and run with bash, with the variables Slurm would set given by hand and `srun` standing
for one task."""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import tarvex
from conftest import signal

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def block(language, marker):
    """The one fenced block of `language` in README.md that contains `marker`."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    found = [b for b in re.findall(rf"```{language}\n(.*?)```", text, re.S) if marker in b]
    assert len(found) == 1, f"{len(found)} {language} blocks hold {marker!r}"
    return found[0]


def environment(tmp_path, **slurm):
    """PATH with tarvex-batch and this Python first, and Slurm's variables as given."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir(exist_ok=True)
    # srun runs its command once: one task, here.
    srun = bin_dir / "srun"
    srun.write_text('#!/bin/sh\nexec "$@"\n')
    srun.chmod(0o755)
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(
        [str(bin_dir), os.path.dirname(os.environ["TARVEX_BATCH"]), os.path.dirname(sys.executable),
         env.get("PATH", "")]
    )
    env.update({k: str(v) for k, v in slurm.items()})
    return env


# Files spread over tasks by stride: more files than tasks, fewer files than tasks, and an
# array that does not start at 0. Every file is denoised once, by exactly one task, into a folder
# the script makes.
@pytest.mark.parametrize("files,tasks,first", [(7, 3, 0), (2, 5, 0), (5, 2, 10)])
def test_the_array_job_denoises_every_file_once(files, tasks, first, tmp_path):
    script = tmp_path / "denoise.sh"
    script.write_text(block("sh", "#SBATCH --array"))
    data = tmp_path / "data"
    data.mkdir()
    for k in range(files):
        np.savetxt(data / f"run{k:02d}.txt", signal(400, seed=k))
    written = []
    for task in range(first, first + tasks):
        env = environment(
            tmp_path,
            SLURM_ARRAY_TASK_ID=task,
            SLURM_ARRAY_TASK_MIN=first,
            SLURM_ARRAY_TASK_COUNT=tasks,
            SLURM_CPUS_PER_TASK=1,
        )
        done = subprocess.run(
            ["bash", str(script)], cwd=tmp_path, env=env, capture_output=True, text=True
        )
        assert done.returncode == 0, done.stderr
        written += done.stdout.split()
        # Progress lines in the job's log, each step's last at 100 %.
        if done.stdout:
            assert re.search(r"run\d\d\.txt: .*100%\n", done.stderr), done.stderr
    expected = sorted(f"denoised/run{k:02d}.reco.txt" for k in range(files))
    assert sorted(written) == expected
    assert sorted(f"denoised/{p}" for p in os.listdir(tmp_path / "denoised")) == expected


# The Dask job: a scheduler on a free port, its file waited for, a worker through srun, and the
# README's Python script on a small recording, whose result is tarvex.denoise's on the whole.
@pytest.mark.skipif(shutil.which("dask-scheduler") is None, reason="needs Dask's scheduler")
def test_the_dask_job_runs_and_leaves_no_scheduler_file(tmp_path):
    script = tmp_path / "dask.sh"
    script.write_text(block("sh", "dask-scheduler"))
    (tmp_path / "denoise_day.py").write_text(block("python", "tarvex.dask.read("))
    x = signal(30_000, seed=3)
    np.save(tmp_path / "day.npy", x)
    env = environment(tmp_path, SLURM_JOB_ID=4242)
    done = subprocess.run(
        ["bash", str(script)], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=240
    )
    assert done.returncode == 0, done.stderr[-3000:]
    y = np.load(tmp_path / "day.reco.npy")
    expected = tarvex.denoise(x, threshold=10, min_scale=2, max_scale=40, grid_length=2500)
    # The README's promise: to 1e-12 of the signal's scale.
    assert np.max(np.abs(y - expected)) <= 1e-12 * np.max(np.abs(x))
    assert not (tmp_path / "scheduler-4242.json").exists()
