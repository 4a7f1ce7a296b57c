# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module's speed, run by hand (not a test):

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py cwt [--engine build/bench/bench_engine]
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py dask [--samples 20000000]

cwt: tarvex.cwt against PyWavelets' cwt (method='fft', 'mexh') and scipy.signal.cwt (ricker) over
the same Mexican-hat scales (the window's 800 for the length; PyWavelets' and SciPy's kernel at
scale or width a is the same curve at t = u / a), at 10,000 and 100,000 samples: the median of
several runs (one for the slow ones at 100,000), side by side; with --engine, the C++ engine's own
time for the same transform (bench_engine's BM_Ours/transform), for the binding's overhead.

dask: tarvex.dask.denoise of N samples (default 20,000,000; a tone and noise made on the workers)
with grid_length=2500 and threshold=10 (two passes), on a LocalCluster of 1 and of 2 worker
processes of one thread each: the time, the speed-up, the peak memory of each worker, and the time
per sample at N/4, N/2 and N with 2 workers.
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

import numpy as np

import tarvex


def median_time(run, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def engine_seconds(engine, n):
    out = subprocess.run(
        [engine, f"--benchmark_filter=BM_Ours/transform/{n}/", "--benchmark_format=json",
         "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True,
    ).stdout
    for b in json.loads(out)["benchmarks"]:
        if b["name"].endswith("_median"):
            return b["real_time"] / 1000.0  # milliseconds
    return float("nan")


def bench_cwt(args):
    import pywt
    import scipy
    import scipy.signal

    has_scipy_cwt = hasattr(scipy.signal, "cwt")
    print(f"tarvex {tarvex.__version__}, PyWavelets {pywt.__version__}, SciPy {scipy.__version__}")
    print(f"{'samples':>8} {'tarvex s':>9} {'engine s':>9} {'pywt s':>8} {'scipy s':>8} "
          f"{'pywt/tarvex':>11} {'scipy/tarvex':>12}")
    for n in (10_000, 100_000):
        rng = np.random.default_rng(1)
        x = np.sin(np.arange(n) / 27) + 0.3 * rng.standard_normal(n)
        scales = tarvex.window_scales(n)
        ours = median_time(lambda: tarvex.cwt(x), 5)
        engine = engine_seconds(args.engine, n) if args.engine else float("nan")
        slow_repeats = 3 if n <= 10_000 else 1
        theirs = median_time(lambda: pywt.cwt(x, scales, "mexh", method="fft"), slow_repeats)
        if has_scipy_cwt:
            scipy_time = median_time(
                lambda: scipy.signal.cwt(x, scipy.signal.ricker, scales), slow_repeats
            )
        else:
            scipy_time = float("nan")
        print(f"{n:>8} {ours:>9.3f} {engine:>9.3f} {theirs:>8.2f} {scipy_time:>8.2f} "
              f"{theirs / ours:>11.1f} {scipy_time / ours:>12.1f}")


def peak_rss_mib():
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def dask_run(workers, n, chunk):
    import dask.array as da
    from distributed import Client, LocalCluster

    import tarvex.dask

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        i = da.arange(n, chunks=chunk, dtype=float)
        noise = da.random.RandomState(1).standard_normal(n, chunks=chunk)
        x = da.sin(i / 27) + 0.3 * noise
        start = time.perf_counter()
        y = tarvex.dask.denoise(x, threshold=10, grid_length=2500)
        total = float(y.sum().compute())
        seconds = time.perf_counter() - start
        peaks = sorted(client.run(peak_rss_mib).values())
    assert np.isfinite(total)
    return seconds, peaks


def bench_dask(args):
    n, chunk = args.samples, args.chunk
    print(f"tarvex.dask.denoise, {n:,} samples, grid_length=2500, threshold=10, blocks of {chunk:,}")
    print(f"{'workers':>7} {'samples':>11} {'time s':>8} {'ns/sample':>9} {'peak MiB per worker':>20}")
    one, peaks1 = dask_run(1, n, chunk)
    print(f"{1:>7} {n:>11,} {one:>8.2f} {one / n * 1e9:>9.1f} {', '.join(f'{p:.0f}' for p in peaks1):>20}")
    rows = []
    for length in (n // 4, n // 2, n):
        seconds, peaks = dask_run(2, length, chunk)
        rows.append((length, seconds))
        print(f"{2:>7} {length:>11,} {seconds:>8.2f} {seconds / length * 1e9:>9.1f} "
              f"{', '.join(f'{p:.0f}' for p in peaks):>20}")
    print(f"speed-up of 2 worker processes over 1 at {n:,} samples: {one / rows[-1][1]:.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["cwt", "dask"])
    parser.add_argument("--engine", help="bench_engine, for the C++ engine's own time")
    parser.add_argument("--samples", type=int, default=20_000_000)
    parser.add_argument("--chunk", type=int, default=1_000_000)
    args = parser.parse_args()
    bench_cwt(args) if args.what == "cwt" else bench_dask(args)


if __name__ == "__main__":
    sys.exit(main())
