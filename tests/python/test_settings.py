# SPDX-License-Identifier: GPL-3.0-or-later
"""The settings both front ends take, from one library: tarvex.denoise and tarvex-batch denoise
accept and refuse the same settings, and give the same numbers for those they accept; and
computing from Python never loads the GUI toolkit."""

import os
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest
import tarvex
from conftest import signal

PIECE = signal(300, seed=7)

# (keyword arguments, options, accepted): the same settings in each front end's words.
CASES = [
    ({}, [], True),
    (dict(threshold=10, min_scale=5, max_scale=60), ["--threshold=10", "--min-scale=5", "--max-scale=60"], True),
    (dict(threshold=101), ["--threshold=101"], False),
    # A percent may be fractional: the same threshold, to the last bit, in both.
    (dict(threshold=2.5, max_scale=60), ["--threshold=2.5", "--max-scale=60"], True),
    (dict(threshold=0.125, reference=PIECE), ["--threshold=0.125", "--reference=PIECE"], True),
    (dict(threshold=100.5), ["--threshold=100.5"], False),
    (dict(min_scale=60, max_scale=40), ["--min-scale=60", "--max-scale=40"], False),
    (dict(threshold_value=0.1), ["--threshold-value=0.1"], True),
    (dict(threshold_value=-1.0), ["--threshold-value=-1"], False),
    # A piece gives the grid, an absolute value the threshold.
    (dict(threshold_value=0.1, reference=PIECE), ["--threshold-value=0.1", "--reference=PIECE"], True),
    # A percentage given, even 0, and an absolute value both set the threshold.
    (dict(threshold=0, threshold_value=0.1), ["--threshold=0", "--threshold-value=0.1"], False),
    (dict(threshold=5, reference=PIECE), ["--threshold=5", "--reference=PIECE"], True),
    (dict(reference=PIECE, grid_length=100), ["--reference=PIECE", "--grid-length=100"], False),
    (dict(grid_length=300), ["--grid-length=300"], True),
    (dict(grid_length=0), ["--grid-length=0"], False),
    (dict(grid="log", voices=8), ["--grid=log", "--voices=8"], True),
    (dict(voices=8), ["--voices=8"], False),
    (dict(grid="log", voices=65), ["--grid=log", "--voices=65"], False),
    (dict(grid="log", grid_length=100), ["--grid=log", "--grid-length=100"], False),
    (dict(grid="log", min_freq=0.2, max_freq=0.1), ["--grid=log", "--min-freq=0.2", "--max-freq=0.1"], False),
    # At or above the frequency of scale 1, the finest the sampled kernel resolves.
    (dict(grid="log", min_freq=0.3), ["--grid=log", "--min-freq=0.3"], False),
    (dict(grid="log", min_freq=5.0, rate=250.0), ["--grid=log", "--min-freq=5", "--rate=250"], True),
    (dict(grid="log", min_freq=5.0, rate=0.0), ["--grid=log", "--min-freq=5", "--rate=0"], False),
    # The threshold set from the noise.
    (dict(threshold="auto"), ["--threshold=auto"], True),
    (dict(threshold="auto", noise=0.05), ["--threshold=auto", "--noise=0.05"], True),
    (dict(threshold="auto", reference=PIECE), ["--threshold=auto", "--reference=PIECE"], True),
    (dict(threshold="auto", grid="log", voices=12), ["--threshold=auto", "--grid=log", "--voices=12"], True),
    (dict(threshold="auto", grid_length=200), ["--threshold=auto", "--grid-length=200"], True),
    (dict(noise=0.1), ["--noise=0.1"], False),
    (dict(threshold="auto", noise=-1.0), ["--threshold=auto", "--noise=-1"], False),
    (dict(threshold="auto", threshold_value=1.0), ["--threshold=auto", "--threshold-value=1"], False),
    (dict(threshold="auto", min_scale=5), ["--threshold=auto", "--min-scale=5"], False),
    # A band in frequencies selects rows of the window's grid, a grid length's too.
    (dict(threshold=5, max_freq=0.05), ["--threshold=5", "--max-freq=0.05"], True),
    (dict(min_freq=2.0, max_freq=20.0, rate=250.0, grid_length=400),
     ["--min-freq=2", "--max-freq=20", "--rate=250", "--grid-length=400"], True),
    (dict(max_freq=0.05, min_scale=5), ["--max-freq=0.05", "--min-scale=5"], False),
    (dict(threshold="auto", max_freq=0.05), ["--threshold=auto", "--max-freq=0.05"], False),
    (dict(max_freq=1e-6), ["--max-freq=1e-6"], False),  # below the grid's lowest row
    (dict(min_freq=0.1001, max_freq=0.1002), ["--min-freq=0.1001", "--max-freq=0.1002"], False),
]


def test_a_band_in_hertz_on_the_windows_grid_removes_a_hum_and_keeps_the_signal(tmp_path, batch):
    rate = 500.0
    t = np.arange(5000) / rate
    slow = np.sin(2 * np.pi * 5 * t)
    x = slow + 0.5 * np.sin(2 * np.pi * 50 * t)
    source = tmp_path / "x.txt"
    np.savetxt(source, x, fmt="%.17g")
    y = tarvex.denoise(x, max_freq=20.0, rate=rate)
    written = batch("denoise", "--exact", "--max-freq=20", "--rate=500", "-o", "-", str(source))
    assert np.array_equal(y, np.array(written.stdout.split(), dtype=float))

    # Away from the ends, the amplitude of each tone by a direct sum over whole periods.
    middle = slice(1000, 4000)

    def amplitude(signal, frequency):
        return 2 * abs(np.mean(signal[middle] * np.exp(-2j * np.pi * frequency * t[middle])))

    # The 50 Hz rows lie outside the band and the 5 Hz tone is 40 dB below their kernels' reach.
    assert amplitude(y, 50) < 1e-3 * 0.5
    # The full reconstruction of the window's grid gives a tone back to within a few percent.
    assert amplitude(y, 5) == pytest.approx(1.0, rel=0.03)

    # A value beyond the grid's reach is taken as its end, and each front end says so.
    with pytest.warns(UserWarning, match=r"^max_freq: 400 Hz is above the grid's highest "
                      r"frequency, 112\.5 Hz; taken as 112\.5 Hz$"):
        tarvex.denoise(x, max_freq=400.0, rate=rate)
    # On the logarithmic grid, whose ends the frequencies are, the same for its upper end.
    with pytest.warns(UserWarning, match=r"^max_freq: 400 Hz is above the highest frequency the "
                      r"wavelet resolves \(that of scale 1\), 112\.5 Hz; taken as 112\.5 Hz$"):
        tarvex.denoise(x, grid="log", min_freq=2.0, max_freq=400.0, rate=rate)
    done = batch("denoise", "--max-freq=400", "--rate=500", "-o", "-", str(source))
    assert done.stderr == (f"tarvex-batch: {source}: --max-freq: 400 Hz is above the grid's "
                           "highest frequency, 112.5 Hz; taken as 112.5 Hz\n")


@pytest.mark.parametrize("kwargs,options,accepted", CASES)
def test_both_front_ends_accept_and_refuse_alike(tmp_path, batch, kwargs, options, accepted):
    x = signal(1000)
    source = tmp_path / "x.txt"
    np.savetxt(source, x, fmt="%.17g")
    np.savetxt(tmp_path / "piece.txt", PIECE, fmt="%.17g")
    options = [o.replace("PIECE", str(tmp_path / "piece.txt")) for o in options]
    out = tmp_path / "out.txt"
    done = batch("denoise", "--exact", *options, "-o", "-", str(source), check=False)
    if accepted:
        assert done.returncode == 0, done.stderr
        expected = np.array(done.stdout.split(), dtype=float)
        assert np.array_equal(tarvex.denoise(x, **kwargs), expected)
    else:
        assert done.returncode in (1, 2) and done.stdout == "" and not out.exists()
        with pytest.raises(ValueError) as caught:
            tarvex.denoise(x, **kwargs)
        assert "--" not in str(caught.value)  # the module names its keyword arguments


def test_a_long_run_on_the_whole_signals_grid_is_announced_before_it_starts(tmp_path):
    # 700,000 samples in two passes on one thread: about 90 s estimated, past the minute that
    # earns a word, and nobody chose the grid.
    x = np.random.default_rng(2).standard_normal(700_000)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the warning then stops the call before it computes
        with pytest.raises(UserWarning, match=r"^the window's grid for the whole signal \(700000 "
                           r"samples, .*\) will take about \d+ (seconds|minutes) and \d+ MB; "
                           r"grid_length=L .*, reference=PIECE or grid='log' with min_freq take "):
            tarvex.denoise(x, threshold=5, threads=1)
    source = tmp_path / "x.txt"
    np.savetxt(source, x, fmt="%.6g")
    batch = subprocess.Popen(
        [os.environ["TARVEX_BATCH"], "denoise", "--threads=1", "--threshold=5", "-o",
         str(tmp_path), str(source)],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
    )
    try:  # the first line comes before the run, which is not waited for
        line = batch.stderr.readline()
    finally:
        batch.kill()
        batch.wait()
    assert re.match(rf"^tarvex-batch: {re.escape(str(source))}: the window's grid for the whole "
                    r"signal \(700000 samples, .*\) will take about .*; --grid-length=L .*, "
                    r"--reference=PIECE or --grid=log with --min-freq take ", line), line


def mapped_after(code):
    """The shared objects mapped into a fresh interpreter after `code` ran."""
    script = f"import tarvex, numpy as np\n{code}\nprint(open('/proc/self/maps').read())"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    return done.stdout


def test_computing_loads_no_gui_toolkit_and_drawing_does(tmp_path):
    x = "x = np.sin(np.arange(2000) / 9.0)"
    np.save(tmp_path / "x.npy", np.sin(np.arange(500) / 7.0))
    computing = mapped_after(
        f"{x}\ntarvex.cwt(x)\ntarvex.denoise(x, threshold=10)\ntarvex.read({str(tmp_path / 'x.npy')!r})"
    )
    assert "libQt5" not in computing
    drawing = mapped_after(f"{x}\ntarvex.scalogram(x, {str(tmp_path / 's.png')!r})")
    assert "libQt5Gui" in drawing
