# SPDX-License-Identifier: GPL-3.0-or-later
"""The frame with its exact inverse and the denoiser that sets its own threshold, from Python:
shapes, the signal back from unmodified rows, modified rows, the noise, and the refusals."""

import numpy as np
import pytest
from conftest import signal

from tarvex import _tarvex as tarvex

# The inverse is exact to rounding: about 1e-15 of the largest magnitude measured; 1e-12 leaves
# a margin of a thousand for sums over a few hundred rows.
EXACT = 1e-12


def largest_error(y, x):
    return np.max(np.abs(y - x)) / np.max(np.abs(x))


@pytest.mark.parametrize("n", [1, 2, 3, 1000, 100000])
@pytest.mark.parametrize("grid", ["log", "window"])
def test_unmodified_rows_give_the_signal_back(n, grid):
    # The window's grid of the signal's own length; at 100,000 samples every tenth scale of a
    # 1,000-sample piece's grid, which keeps the rows to 80 MB.
    window = tarvex.window_scales(min(n, 1000))[:: 1 if n <= 1000 else 10]
    scales = None if grid == "log" else window
    x = signal(n) + 4.0  # an offset, which the residual row carries
    coefs = tarvex.frame_cwt(x, scales)
    assert coefs.shape == (len(tarvex.frame_scales(scales)) + 1, n)
    assert largest_error(tarvex.iframe_cwt(coefs, scales), x) <= EXACT


def test_rows_follow_the_scales_and_the_residual_carries_the_mean():
    x = signal(4000)
    scales = tarvex.frame_scales()
    assert scales[0] == pytest.approx(2**-0.5, rel=1e-15)
    assert np.all(np.diff(np.log2(scales)) == pytest.approx(1 / 8))
    coefs = tarvex.frame_cwt(x + 10.0) - tarvex.frame_cwt(x)
    # A constant of 10 shows only in the residual, at sqrt(pi) * 10 (its spectrum at w = 0).
    assert np.max(np.abs(coefs[:-1])) < 1e-12
    assert coefs[-1] == pytest.approx(np.sqrt(np.pi) * 10.0, rel=1e-12)


def test_modified_rows_are_inverted_linearly():
    # Rows zeroed but the residual give the residual's image; the rest give the signal minus it.
    x = signal(3000)
    coefs = tarvex.frame_cwt(x)
    low = coefs.copy()
    low[:-1] = 0.0
    high = coefs - low
    rebuilt = tarvex.iframe_cwt(low) + tarvex.iframe_cwt(high)
    assert largest_error(rebuilt, x) <= EXACT
    assert np.std(tarvex.iframe_cwt(low)) < np.std(x) / 10


def test_noise_zero_gives_the_signal_back_and_sigma_is_estimated():
    x = signal(5000)
    np.testing.assert_array_equal(tarvex.denoise(x, noise=0.0, threshold="auto"), x)
    noise = np.random.default_rng(4).normal(0.0, 2.5, 100000)
    assert tarvex._estimate_noise(noise) == pytest.approx(2.5, rel=0.05)


def test_denoising_lowers_the_noise():
    rng = np.random.default_rng(7)
    i = np.arange(8192)
    clean = np.sin(i / 50.0) + (i % 2000 < 1000)
    noisy = clean + 0.3 * rng.standard_normal(i.size)
    y = tarvex.denoise(noisy, threshold="auto")
    assert np.std(y - clean) < np.std(noisy - clean) / 4


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: tarvex.denoise(signal(100), noise=-1.0, threshold="auto"), "noise"),
        (lambda: tarvex.denoise(signal(100), noise=float("nan"), threshold="auto"), "noise"),
        (lambda: tarvex.denoise(signal(100), noise=float("inf"), threshold="auto"), "noise"),
        (lambda: tarvex.denoise(np.full(500, 3.0), threshold="auto"), "zero"),
        (lambda: tarvex._estimate_noise(np.full(500, 3.0)), "zero"),
        (lambda: tarvex.denoise(signal(20), threshold="auto"), "from 20 samples"),
        (lambda: tarvex.denoise(np.zeros((2, 5)), threshold="auto"), "1-D"),
        (lambda: tarvex.frame_cwt([]), "sample"),
        (lambda: tarvex.frame_cwt(signal(10), [2.0, 1.0]), "ascending"),
        (lambda: tarvex.frame_cwt(signal(10), voices=0), "voices"),
        (lambda: tarvex.iframe_cwt(np.zeros((3, 10))), "shape"),
        (lambda: tarvex.iframe_cwt(np.full((54, 10), np.nan)), "finite"),
    ],
)
def test_bad_input_is_refused_with_a_reason(call, text):
    with pytest.raises(ValueError, match=text):
        call()


def test_progress_is_told_of_every_block_and_can_stop_the_engine():
    calls = []
    x = signal(200000)  # several blocks of the default grid's denoiser
    tarvex.denoise(x, threshold="auto", progress=lambda done, total: calls.append((done, total)))
    assert len(calls) > 1 and calls[-1][0] == calls[-1][1] == len(calls)

    def stop(done, total):
        raise RuntimeError("stopped by the callback")

    with pytest.raises(RuntimeError, match="stopped by the callback"):
        tarvex.frame_cwt(x, progress=stop)
