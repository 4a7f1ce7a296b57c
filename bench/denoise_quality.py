# SPDX-License-Identifier: GPL-3.0-or-later
"""The quality and the speed of the denoiser that sets its own threshold, run by hand (not a test):

    PYTHONPATH=build/python /usr/bin/python3 bench/denoise_quality.py [--skip-time]

Needs Debian's python3-pywt (the classic test signals), python3-scipy (its ECG recording),
python3-skimage (the wavelet denoisers compared with) and espeak-ng (a spoken sentence):

    apt-get install python3-pywt python3-scipy python3-skimage espeak-ng

Quality: the classic test signals (Blocks, Bumps, HeaviSine, Doppler at 2,048 and 8,192 samples,
pywt.data.demo_signal), 8,192 samples of scipy's electrocardiogram (360 Hz) and a sentence spoken
by espeak-ng (22,050 Hz), each with Gaussian white noise at 0, 5, 10 and 20 dB input SNR (a fixed
seed per case). Output SNR in dB = 10 log10(sum (c - mean c)^2 / sum (y - c)^2) over the whole
signal, ends included, for the clean signal c and the result y: Tarvex's auto denoiser (noise
estimated) beside scikit-image's denoise_wavelet (sym8, soft, rescale_sigma=True) with BayesShrink
and with VisuShrink, and its cycle_spin over 8 shifts of the BayesShrink denoiser; the last column
is Tarvex's difference to the best of the three, with its mean and worst over the table.

Speed: at 100,000 samples (tones and noise), the median of 3 runs of the auto denoiser beside the
window's denoising (tarvex.denoise(x, threshold=10)), in the same process.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings
import wave

import numpy as np

import tarvex



def denoise_auto(x):
    return tarvex.denoise(x, threshold="auto")

SENTENCE = (
    "The quick brown fox jumps over the lazy dog, while five wizards box quickly "
    "and the judge weighs the evidence."
)


def classic_signals():
    import pywt

    out = {}
    for name in ("Blocks", "Bumps", "HeaviSine", "Doppler"):
        for n in (2048, 8192):
            out[f"{name} {n}"] = np.asarray(pywt.data.demo_signal(name, n), dtype=np.float64)
    return out


def ecg():
    try:
        from scipy.datasets import electrocardiogram

        x = electrocardiogram()  # needs a download where the data set is not installed
    except Exception:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from scipy.misc import electrocardiogram  # shipped with Debian's python3-scipy

            x = electrocardiogram()
    return np.asarray(x[:8192], dtype=np.float64)


def speech():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "speech.wav")
        subprocess.run(["espeak-ng", "-w", path, SENTENCE], check=True)
        with wave.open(path) as w:
            frames = w.readframes(w.getnframes())
    return np.frombuffer(frames, dtype=np.int16).astype(np.float64)


def snr(clean, y):
    return 10 * np.log10(np.sum((clean - clean.mean()) ** 2) / np.sum((y - clean) ** 2))


def noisy(clean, db, seed):
    power = np.mean((clean - clean.mean()) ** 2)
    noise = np.random.default_rng(seed).standard_normal(clean.size)
    return clean + noise * np.sqrt(power / 10 ** (db / 10))


def references(x):
    from skimage.restoration import cycle_spin, denoise_wavelet

    kw = dict(mode="soft", wavelet="sym8", rescale_sigma=True)
    bayes = denoise_wavelet(x, method="BayesShrink", **kw)
    visu = denoise_wavelet(x, method="VisuShrink", **kw)
    spun = cycle_spin(
        x, denoise_wavelet, max_shifts=8, func_kw=dict(method="BayesShrink", **kw), channel_axis=None
    )
    return bayes, visu, spun


def quality():
    signals = classic_signals()
    signals["ECG 8192"] = ecg()
    speech_samples = speech()
    signals[f"speech {speech_samples.size}"] = speech_samples
    print(f"{'signal':<16}{'in dB':>6}{'tarvex':>8}{'Bayes':>8}{'Visu':>8}{'cycle':>8}{'diff':>8}")
    diffs = []
    for k, (name, clean) in enumerate(signals.items()):
        for db in (0, 5, 10, 20):
            x = noisy(clean, db, seed=1000 * k + db)
            ours = snr(clean, denoise_auto(x))
            theirs = [snr(clean, y) for y in references(x)]
            diffs.append(ours - max(theirs))
            row = "".join(f"{v:8.2f}" for v in [ours, *theirs])
            print(f"{name:<16}{db:>6}{row}{diffs[-1]:+8.2f}", flush=True)
    print(f"difference to the best per case: mean {np.mean(diffs):+.2f} dB, worst {min(diffs):+.2f} dB")


def speed():
    rng = np.random.default_rng(5)
    i = np.arange(100_000)
    x = np.sin(i / 40.0) + 0.5 * np.sin(i / 7.0) + 0.3 * rng.standard_normal(i.size)

    def median_time(f):
        times = []
        for _ in range(3):
            start = time.perf_counter()
            f()
            times.append(time.perf_counter() - start)
        return statistics.median(times)

    window = median_time(lambda: tarvex.denoise(x, threshold=10))
    auto = median_time(lambda: denoise_auto(x))
    print(
        f"100,000 samples: auto {auto:.3f} s, window's denoise (threshold=10) {window:.3f} s, "
        f"ratio {auto / window:.2f}"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--skip-time", action="store_true", help="the quality table only")
    args = parser.parse_args()
    quality()
    if not args.skip_time:
        speed()
    return 0


if __name__ == "__main__":
    sys.exit(main())
