# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvex.dask: block by block on worker processes, the result of tarvex.denoise on the whole
array; on a LocalCluster, and on a scheduler and workers started as separate processes, one of
them killed mid-run."""

import os
import re
import signal as signals
import subprocess
import sys
import time

import dask
import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster

import slow_blocks
import tarvex
import tarvex.dask
from conftest import signal


def close_to(result, expected, x):
    return np.abs(result - expected).max() <= 1e-12 * np.abs(x).max()


@pytest.fixture(scope="module")
def local_client(tmp_path_factory):
    cluster = LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        dashboard_address=None,
        local_directory=str(tmp_path_factory.mktemp("workers")),
    )
    client = Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.mark.parametrize(
    "chunks,kwargs",
    [
        (6000, dict(threshold=10, grid_length=1000, max_scale=60)),
        (6000, dict(min_scale=5, grid_length=700)),
        ((20000, 500, 9000, 10500), dict(threshold=15, grid_length=1500)),  # a block under the reach
        (5000, dict(threshold=20, reference="piece")),
        (5000, dict(threshold_value=0.05, grid_length=800)),
        # A band in frequencies on the window's grid.
        (6000, dict(threshold=10, grid_length=1000, min_freq=0.004, max_freq=0.05)),
        (5000, dict(threshold=12.5, max_freq=40.0, rate=250.0, reference="piece")),
        (6000, dict(threshold=10, grid="log", voices=8, min_freq=0.005, max_scale=70)),
        ((9000, 300, 30700), dict(threshold=15, grid="log", min_freq=1.25, max_freq=60.0, rate=250.0)),
        (5000, dict(threshold=20, grid="log", voices=12, min_freq=0.01, reference="piece")),
        # The threshold from the noise: one sigma for the whole array, estimated over every block.
        (6000, dict(threshold="auto")),
        ((20000, 40, 9000, 10960), dict(threshold="auto")),  # a block under the finest row's reach
        (5000, dict(threshold="auto", noise=0.0)),
        (7000, dict(threshold="auto", reference="piece")),
        (6000, dict(threshold="auto", grid="log", voices=12, min_freq=0.01)),
    ],
)
def test_blocks_give_the_whole_arrays_result(local_client, chunks, kwargs):
    x = signal(40000, seed=11)
    if kwargs.get("reference") == "piece":
        kwargs = dict(kwargs, reference=x[15000:17000])
    expected = tarvex.denoise(x, **kwargs)
    lazy = tarvex.dask.denoise(da.from_array(x, chunks=chunks), **kwargs)
    assert lazy.dtype == np.float64 and lazy.shape == x.shape
    assert close_to(lazy.compute(), expected, x)


# An array shorter than the grid's reach: its blocks are merged into one, which needs no overlap.
@pytest.mark.parametrize(
    "n,kwargs",
    [
        (5000, dict(threshold="auto")),
        (2000, dict(threshold=10, grid_length=2500)),
        (2000, dict(threshold="auto", grid_length=2500)),
    ],
)
def test_an_array_shorter_than_the_reach_gives_the_whole_arrays_result(local_client, n, kwargs):
    x = signal(n, seed=5)
    lazy = tarvex.dask.denoise(da.from_array(x, chunks=700), **kwargs)
    assert close_to(lazy.compute(), tarvex.denoise(x, **kwargs), x)


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(threshold=10, grid_length=1000, max_scale=60),  # the extremes' first pass
        dict(threshold=10, grid="log", voices=8, min_freq=0.005),
        dict(threshold="auto"),  # the noise's first pass
    ],
)
def test_the_call_computes_nothing_and_a_compute_reads_each_block_once(
    local_client, tmp_path, kwargs
):
    # Every block records itself, on whichever worker process computes it: none may be read in
    # the call, and a compute reads each once, its first pass included (no pass of its own).
    x = signal(40000, seed=15)
    path = str(tmp_path / "computed")
    darr = da.from_array(x, chunks=6000).map_blocks(slow_blocks.recorded, path, dtype=float)
    lazy = tarvex.dask.denoise(darr, **kwargs)
    assert slow_blocks.records(path) == []
    assert close_to(lazy.compute(), tarvex.denoise(x, **kwargs), x)
    assert sorted(slow_blocks.records(path)) == list(range(darr.numblocks[0]))


@pytest.mark.parametrize(
    "x,kwargs",
    [
        (signal(20), dict(threshold="auto")),  # too short for the noise's estimate
        (signal(2000), dict(threshold=101, grid_length=500)),
    ],
)
def test_refusals_known_before_the_samples_come_from_the_call(tmp_path, x, kwargs):
    with pytest.raises(ValueError) as direct:
        tarvex.denoise(x, **kwargs)
    path = str(tmp_path / "computed")
    darr = da.from_array(x, chunks=len(x) // 2).map_blocks(slow_blocks.recorded, path, dtype=float)
    with pytest.raises(ValueError) as blocks:
        tarvex.dask.denoise(darr, **kwargs)
    assert str(blocks.value) == str(direct.value)
    assert slow_blocks.records(path) == []


def test_a_signal_without_noise_is_refused_by_its_compute():
    x = np.full(20000, 2.0)
    with pytest.raises(ValueError) as direct:
        tarvex.denoise(x, threshold="auto")
    lazy = tarvex.dask.denoise(da.from_array(x, chunks=5000), threshold="auto")
    with dask.config.set(scheduler="synchronous"), pytest.raises(ValueError) as blocks:
        lazy.compute()
    assert str(blocks.value) == str(direct.value)


def test_a_saturation_changes_only_its_reach(local_client):
    x = signal(40000, seed=12)
    spoiled = x.copy()
    spoiled[30000:30100] = 50.0
    options = dict(threshold=20, reference=x[5000:7000])
    clean = tarvex.dask.denoise(da.from_array(x, chunks=8000), **options).compute()
    hit = tarvex.dask.denoise(da.from_array(spoiled, chunks=8000), **options).compute()
    reach = tarvex.dask.reach(2000)
    assert close_to(hit[: 30000 - reach], clean[: 30000 - reach], x)


def test_grids_of_the_whole_length_are_refused():
    darr = da.zeros(10000, chunks=1000)
    with pytest.raises(ValueError, match="bound the grid with grid_length=L .* or reference=PIECE"):
        tarvex.dask.denoise(darr, threshold=10)
    with pytest.raises(ValueError, match="1-D"):
        tarvex.dask.denoise(da.zeros((10, 10), chunks=5), grid_length=100)
    with pytest.raises(ValueError, match="a logarithmic grid without min_freq .* bound it with min_freq=F"):
        tarvex.dask.denoise(darr, threshold=10, grid="log", voices=8)
    with pytest.raises(ValueError, match="grid_length sets the window's grid; it cannot be combined with grid='log'"):
        tarvex.dask.denoise(darr, grid="log", min_freq=0.01, grid_length=100)


def test_blocks_on_one_thread_without_a_cluster():
    x = signal(12000, seed=13)
    with dask.config.set(scheduler="threads"):
        result = tarvex.dask.denoise(da.from_array(x, chunks=3000), threshold=5, grid_length=600)
        assert close_to(result.compute(), tarvex.denoise(x, threshold=5, grid_length=600), x)


@pytest.fixture
def separate_processes(tmp_path):
    """A scheduler and two workers started as on a cluster, each a process of its own."""
    started = []
    address_file = tmp_path / "scheduler.json"

    def start(*args):
        p = subprocess.Popen(
            [sys.executable, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        started.append(p)
        return p

    start("-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
          "--dashboard-address", ":0", "--scheduler-file", str(address_file))
    for _ in range(2):
        start("-m", "distributed.cli.dask_worker", "--scheduler-file", str(address_file),
              "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1", "--no-dashboard",
              "--local-directory", str(tmp_path))
    try:
        for _ in range(600):
            if address_file.exists():
                break
            time.sleep(0.05)
        client = Client(scheduler_file=str(address_file), timeout=30)
        client.wait_for_workers(2, timeout=60)
        yield client
        client.close()
    finally:
        for p in started:
            p.kill()
            p.wait()


def test_a_worker_killed_mid_run_changes_nothing(separate_processes):
    client = separate_processes
    x = signal(60000, seed=14)
    options = dict(threshold_value=0.05, grid_length=1000)
    expected = tarvex.denoise(x, **options)
    # Blocks that take a while to arrive, so that the run is still going when a worker dies.
    slow = da.from_array(x, chunks=3000).map_blocks(slow_blocks.slowly, dtype=float)
    running = client.compute(tarvex.dask.denoise(slow, **options))
    pids = client.run(os.getpid)
    while not any(client.processing().values()):
        time.sleep(0.05)
    time.sleep(0.5)
    assert not running.done()
    os.kill(next(iter(pids.values())), signals.SIGKILL)
    assert close_to(running.result(timeout=120), expected, x)
    assert len(client.scheduler_info()["workers"]) == 1


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(threshold=10, grid_length=1000),  # the first pass (extremes) meets it
        dict(grid_length=1000),  # the reconstruction meets it
        dict(threshold="auto"),  # the noise's estimate meets it
        dict(threshold="auto", noise=0.1),  # the frame's reconstruction meets it
    ],
)
@pytest.mark.parametrize("where", [15_000, 40_000])
def test_a_nan_is_named_by_its_index_in_the_whole_array(kwargs, where):
    x = signal(50_000)
    x[where] = np.nan
    darr = da.from_array(x, chunks=7_500)
    text = f"sample {where} is not a number (NaN); only finite values"
    with pytest.raises(ValueError, match=r"^sample \d+ is not a number") as direct:
        tarvex.denoise(x, **kwargs)
    assert str(direct.value).startswith(text)
    with dask.config.set(scheduler="synchronous"):
        with pytest.raises(ValueError) as blocks:
            tarvex.dask.denoise(darr, **kwargs).compute()
    assert str(blocks.value) == str(direct.value)


@pytest.mark.parametrize("dtype", [np.complex128, np.complex64, object])
def test_values_that_are_not_real_are_refused_as_denoise_refuses_them(dtype):
    x = signal(2_000).astype(dtype)
    with pytest.raises(TypeError) as direct:
        tarvex.denoise(x, grid_length=500)
    with pytest.raises(TypeError) as blocks:
        tarvex.dask.denoise(da.from_array(x, chunks=1_000), grid_length=500)
    assert str(blocks.value) == str(direct.value).replace("x ", "darr ", 1)


def test_blocks_beyond_a_workers_memory_limit_are_refused_naming_the_size_that_fits(tmp_path):
    # A block of 20 M samples needs about 1 GB (45 bytes a sample and the grid's working set):
    # far beyond what a 300 MB worker has left, which would be ended and restarted again and again.
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, memory_limit="300MB",
                      dashboard_address=None, local_directory=str(tmp_path)) as cluster, \
            Client(cluster):
        for kwargs in (dict(grid_length=1000), dict(threshold="auto", noise=0.1)):
            darr = da.zeros(20_000_000, chunks=20_000_000)
            with pytest.raises(ValueError, match="a worker's memory_limit") as caught:
                tarvex.dask.denoise(darr, **kwargs)
            fits = re.search(r"blocks of (\d+) samples or fewer do", str(caught.value))
            assert fits, caught.value
            size = int(fits.group(1))
            assert 100_000 < size < 20_000_000
            tarvex.dask.denoise(darr.rechunk(size), **kwargs)  # accepted
    # Outside that cluster (no Client, or workers of the machine's memory) the same block is taken.
    tarvex.dask.denoise(da.zeros(20_000_000, chunks=20_000_000), grid_length=1000)
