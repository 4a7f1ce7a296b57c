# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvex on arrays: results equal to the engine's and to tarvex-batch's, bad input refused with
its text, the GIL released, Ctrl+C honoured, no leak, no conversion copy."""

import concurrent.futures
import gc
import os
import pickle
import re
import signal as signals
import subprocess
import sys
import threading
import tracemalloc

import numpy as np
import pytest

import tarvex
from conftest import signal


def exact_text(values):
    return b"".join(b"%.17g\n" % v for v in values)


def window_text(values):
    return b"".join(b"%.6g\n" % v for v in values)


@pytest.mark.parametrize("n", [1, 700, 1000, 2600])
def test_cwt_rows_are_the_engines_bit_for_bit(n, engine_rows, tmp_path):
    x = signal(n)
    rows = tarvex.cwt(x)
    assert rows.shape == (800, n) and rows.dtype == np.float64 and rows.flags.c_contiguous
    assert rows.flags.owndata
    expected = engine_rows("cwt", x, tmp=str(tmp_path)).reshape(800, n)
    assert np.array_equal(rows.view(np.uint64), expected.view(np.uint64))


def test_cwt_with_given_scales_is_the_window_grids_rows():
    x = signal(1500)
    scales = tarvex.window_scales(1500)
    picked = scales[[0, 10, 799]]
    assert np.array_equal(tarvex.cwt(x, picked), tarvex.cwt(x)[[0, 10, 799]])


def test_log_scales_are_the_log_grids():
    s = tarvex.log_scales(100_000, voices=8, min_freq=0.5, max_freq=100.0, rate=250.0)
    assert np.allclose(np.diff(np.log2(s)), 1 / 8)
    f = tarvex.scale_frequencies(s, rate=250.0)
    assert f[0] <= 100.0 * (1 + 1e-12) and f[-1] >= 0.5 * (1 - 1e-12) and f[-1] < 0.5 * 2 ** (1 / 8)
    with pytest.raises(ValueError, match="voices takes a whole number from 1 to 64"):
        tarvex.log_scales(1000, voices=0)


# Tones through the amplitude view, on a grid of 32 voices an octave (rows 2.2 % apart): the row
# where the tone is strongest is labelled with its frequency, to within the grid's spacing, and
# reads its amplitude within 3 %. A row's swing is read as sqrt(2) times its RMS over the middle
# half of the signal, far from the ends (every kernel reaches under an eighth of the signal) and
# over 50 periods or more, so that a partial period moves it by under 1 %. The ridge's top is
# flat: half a row off its peak costs 3e-4; the sampled kernels depart from the spectrum they
# stand for by under 4e-4 at scale 1 and less beyond.
@pytest.mark.parametrize(
    "rate,frequency",
    [
        (250.0, 1.7),
        (250.0, 7.0),
        (250.0, 31.0),
        (8000.0, 200.0),
        (8000.0, 1000.0),
        (44100.0, 440.0),
    ],
)
@pytest.mark.parametrize("amplitude", [0.02, 1.0, 300.0])
def test_amplitude_view_reads_a_tones_frequency_and_amplitude(rate, frequency, amplitude):
    n = int(max(200 * rate / frequency, 8000))
    t = np.arange(n) / rate
    x = amplitude * np.sin(2 * np.pi * frequency * t + 0.4)
    scales = tarvex.log_scales(
        n, voices=32, min_freq=frequency / 3, max_freq=min(frequency * 3, rate * 0.22), rate=rate
    )
    rows = tarvex.cwt(x, scales, normalization="amplitude")
    middle = rows[:, n // 4 : 3 * n // 4]
    swing = np.sqrt(2 * np.mean(middle**2, axis=1))
    ridge = int(np.argmax(swing))
    spacing = 2 ** (1 / 32) - 1
    assert tarvex.scale_frequencies(scales, rate=rate)[ridge] == pytest.approx(
        frequency, rel=spacing
    )
    assert swing[ridge] == pytest.approx(amplitude, rel=0.03)


def test_amplitude_view_is_the_window_rows_times_the_factor():
    x = signal(3000)
    scales = tarvex.window_scales(3000)[::37]
    window = tarvex.cwt(x, scales)
    assert np.array_equal(window, tarvex.cwt(x, scales, normalization="window"))
    amplitude = tarvex.cwt(x, scales, normalization="amplitude")
    # e / (2 sqrt(2 pi s)): one product per coefficient, so within a rounding of it.
    factor = np.e / (2 * np.sqrt(2 * np.pi * scales))
    assert np.allclose(amplitude, window * factor[:, None], rtol=4e-16, atol=0)
    with pytest.raises(ValueError, match="normalization takes 'window' or 'amplitude', not 'peak'"):
        tarvex.cwt(x, scales, normalization="peak")


def test_window_scales_and_frequencies():
    s = tarvex.window_scales(8000)
    assert s.shape == (800,) and s[0] == 1.0 and np.all(np.diff(s) > 0)
    # The peak of each kernel's spectrum, found on the sampled kernel's DFT.
    for scale in (4.0, 16.0, 60.0):
        t = (np.arange(int(10 * scale) + 1) - 5 * scale) / scale
        kernel = (1 - t**2) * np.exp(-(t**2) / 2)
        size = 1 << 20
        spectrum = np.abs(np.fft.rfft(kernel, size))
        peak = np.argmax(spectrum) / size
        assert tarvex.scale_frequencies([scale])[0] == pytest.approx(peak, rel=2e-3)
    assert tarvex.scale_frequencies(s, rate=250.0) == pytest.approx(
        250.0 * tarvex.scale_frequencies(s)
    )


@pytest.mark.parametrize(
    "n,options",
    [
        (700, []),
        (700, ["--threshold=15", "--min-scale=5", "--max-scale=60"]),
        (3000, ["--threshold=10"]),
        (20000, ["--threshold=20", "--max-scale=40", "--grid-length=2500"]),
        (20000, ["--grid-length=900"]),
        (20000, ["--threshold=20", "--reference=PIECE"]),
        (20000, ["--threshold-value=0.4", "--grid-length=1200", "--min-scale=10"]),
        (30000, ["--grid=log", "--voices=8", "--min-freq=2", "--rate=250", "--threshold=5"]),
        (5000, ["--grid=log", "--max-freq=0.1", "--max-scale=70"]),
    ],
)
def test_denoise_writes_what_tarvex_batch_writes(n, options, batch, tmp_path):
    x = signal(n, seed=n)
    source = tmp_path / "in.txt"
    source.write_bytes(exact_text(x))
    kwargs = {}
    for i, option in enumerate(options):
        name, value = option[2:].split("=")
        name = name.replace("-", "_")
        if value == "PIECE":
            (tmp_path / "piece.txt").write_bytes(exact_text(x[3000:5000]))
            options[i] = f"--reference={tmp_path / 'piece.txt'}"
            kwargs[name] = x[3000:5000]
        elif name in ("threshold_value", "min_freq", "max_freq", "rate"):
            kwargs[name] = float(value)
        else:
            kwargs[name] = value if name == "grid" else int(value)
    y = tarvex.denoise(x, **kwargs)
    for extra, text in (([], window_text), (["--exact"], exact_text)):
        written = batch("denoise", *options, *extra, "-o", "-", str(source)).stdout.encode()
        assert text(y) == written


@pytest.mark.parametrize("threshold,low,high", [(0, 0, 100), (30, 10, 70)])
def test_reconstruct_is_the_windows(threshold, low, high, engine_rows, tmp_path):
    for n in (900, 2400):  # without and with the fine scales computed from x
        x = signal(n, seed=3)
        scales = tarvex.window_scales(n)
        y = tarvex.reconstruct(
            tarvex.cwt(x), scales, x, threshold=threshold, min_scale=low, max_scale=high
        )
        expected = engine_rows("reconstruct", x, threshold, low, high, tmp=str(tmp_path))
        assert np.array_equal(y, expected)


def test_reconstruct_takes_modified_coefficients():
    x = signal(800)
    coefs = tarvex.cwt(x)
    scales = tarvex.window_scales(800)
    zeroed = coefs.copy()
    zeroed[400:] = 0
    kept = tarvex.reconstruct(zeroed, scales, x)
    band = tarvex.reconstruct(coefs, scales, x, max_scale=50)
    assert np.abs(kept - band).max() <= 1e-12 * np.abs(band).max()
    assert np.abs(kept).max() > 0


def test_reference_and_threshold_value_bound_the_result_to_the_piece():
    x = signal(30000, seed=5)
    piece = x[10000:12000]
    # threshold as a percentage of the piece's largest coefficient, on the piece's grid, of any
    # fraction
    largest = np.abs(tarvex.cwt(piece)).max()
    for percent in (2.5, 20):
        ref = tarvex.denoise(x, threshold=percent, reference=piece)
        by_value = tarvex.denoise(x, threshold_value=largest * percent / 100, grid_length=2000)
        assert np.abs(ref - by_value).max() <= 1e-12 * np.abs(x).max()
    # a saturation far away changes nothing here; a percentage of the whole file's largest would
    spoiled = x.copy()
    spoiled[25000:25200] = 40.0
    again = tarvex.denoise(spoiled, threshold=20, reference=piece)
    assert np.abs(again[:20000] - ref[:20000]).max() <= 1e-12 * np.abs(x).max()


@pytest.mark.parametrize(
    "bad,kind,text",
    [
        (np.zeros((3, 4)), ValueError, "x must be a 1-D array of samples, not 2-D"),
        (np.array([]), ValueError, "x holds no sample"),
        (
            np.array([1.0, np.nan, 2.0]),
            ValueError,
            "sample 1 is not a number (NaN); only finite values can be analysed or written as text",
        ),
        (
            np.array([1.0, 2.0, np.inf]),
            ValueError,
            "sample 2 is infinite; only finite values can be analysed or written as text",
        ),
        (np.array(["1", "2"]), TypeError, "x must be an array of real numbers"),
        (np.array([1 + 1j, 2]), TypeError, "x holds complex values"),
    ],
)
def test_bad_input_is_refused_with_its_text(bad, kind, text):
    for call in (tarvex.cwt, tarvex.denoise):
        with pytest.raises(kind) as caught:
            call(bad)
        assert str(caught.value).startswith(text)


def test_nan_text_is_tarvex_batchs(batch, tmp_path):
    source = tmp_path / "nan.npy"
    np.save(source, np.array([1.0, np.nan, 2.0]))
    printed = batch("denoise", "-o", "-", str(source), check=False).stderr.strip()
    with pytest.raises(ValueError) as caught:
        tarvex.denoise(np.load(source))
    assert printed == f"tarvex-batch: {source}: {caught.value}"


def test_other_dtypes_and_strides_are_converted():
    x = signal(600)
    expected = tarvex.cwt(x)
    assert np.array_equal(tarvex.cwt(list(x)), expected)
    assert np.array_equal(tarvex.cwt(np.repeat(x, 2)[::2]), expected)
    as_int = np.arange(600, dtype=np.int32)
    assert np.array_equal(tarvex.cwt(as_int), tarvex.cwt(as_int.astype(np.float64)))


def test_no_conversion_copy_for_contiguous_float64():
    # NumPy's allocations are traced; with no scales the result is empty, so what is traced is
    # the conversion of x alone.
    x = signal(400_000)
    none = np.array([])
    for given, copied in ((x, False), (x.astype(np.float32), True), (np.repeat(x, 2)[::2], True)):
        gc.collect()
        tracemalloc.start()
        assert tarvex.cwt(given, none).shape == (0, len(x))
        _, peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        assert (peak > 0.9 * x.nbytes) == copied


def test_the_gil_is_released_while_the_engine_runs():
    x = signal(100_000)
    counted = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            counted[0] += 1

    worker = threading.Thread(target=count)
    worker.start()
    try:
        tarvex.cwt(x[:100], threads=1)
        before = counted[0]
        tarvex.denoise(x, threshold=10, grid_length=1000, threads=1)
    finally:
        done.set()
        worker.join()
    # Held, the GIL would let the counter move only at the progress callbacks' turns.
    assert counted[0] - before > 100_000


def test_ctrl_c_and_a_failing_progress_callback_stop_the_engine():
    x = signal(400_000)
    calls = []


    def stop(done, total):
        calls.append((done, total))
        if len(calls) == 3:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        tarvex.cwt(x[:20000], threads=1, progress=stop)
    assert len(calls) == 3 and calls[0][1] == 800

    # Python leaves SIGINT ignored when it started so (a background job of a shell): the test
    # installs Python's own handler, as an interpreter started in the foreground has it.
    previous = signals.signal(signals.SIGINT, signals.default_int_handler)
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signals.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tarvex.denoise(x, threshold=10, threads=1)
    finally:
        timer.cancel()
        signals.signal(signals.SIGINT, previous)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_leak_over_200_calls():
    x = signal(1000)
    coefs = tarvex.cwt(x)
    scales = tarvex.window_scales(1000)

    def calls():
        tarvex.cwt(x)
        tarvex.denoise(x, threshold=10)
        tarvex.reconstruct(coefs, scales, x, threshold=5)
        with pytest.raises(ValueError):
            tarvex.denoise(x[:0])

    for _ in range(20):
        calls()
    gc.collect()
    before = rss_bytes()
    for _ in range(200):
        calls()
    gc.collect()
    # One leaked result per call would be 200 x 8 x 1000 bytes at the least (1.6 MB).
    assert rss_bytes() - before < 1024 * 1024


def test_options_are_checked():
    x = signal(500)
    for kwargs, text in (
        (dict(threshold=101), "threshold takes a percent from 0 to 100, not 101"),
        (dict(threshold=float("nan")), "threshold takes a percent from 0 to 100, not nan"),
        (dict(min_scale=60, max_scale=40), "min_scale must not exceed max_scale"),
        (dict(grid_length=0), "grid_length takes a whole number"),
        (dict(reference=x, grid_length=100), "cannot be combined with grid_length"),
        (dict(threshold=5, threshold_value=1.0), "threshold and threshold_value both set"),
        (dict(threads=0), "threads must be at least 1"),
    ):
        with pytest.raises(ValueError, match=text):
            tarvex.denoise(x, **kwargs)


def test_version_is_the_projects(batch):
    assert batch("--version").stdout.splitlines()[0] == f"tarvex-batch (Tarvex) {tarvex.__version__}"


def test_a_scale_beyond_the_engine_is_refused_naming_the_bound():
    x = signal(1000)
    # The working length of scale s is about 10 s samples, at most 1.5 * 2^30 = 1610612736: the
    # largest scale taken is the largest double below 1610612736 / 10, which prints as that.
    with pytest.raises(ValueError, match=r"the largest scale it takes is 161061273\.6$"):
        tarvex.cwt(x, np.array([1e9]))
    for scale in (1e10, 1e11):
        with pytest.raises(ValueError, match="the largest scale it takes is"):
            tarvex.cwt(x, np.array([2.0, scale]))
    coefs = tarvex.cwt(x, np.array([2.0, 3.0]))
    with pytest.raises(ValueError, match="the largest scale it takes is"):
        tarvex.reconstruct(coefs, np.array([2.0, 3e8]), x)


@pytest.mark.parametrize("call", ["tarvex.denoise(x, threshold=10, progress=inside)",
                                  "tarvex.cwt(x[:400_000], progress=inside)"])
def test_the_interpreter_exits_cleanly_with_a_daemon_thread_in_the_engine(call):
    # The interpreter ends a daemon thread that asks for the GIL after it began to exit by
    # unwinding its stack: the engine must let that unwinding through.
    program = f"""
import threading
import numpy as np
import tarvex
x = np.sin(np.arange(4_000_000) / 27.0)
entered = threading.Event()
def inside(done, total):
    entered.set()
def work():
    {call}
threading.Thread(target=work, daemon=True).start()
entered.wait()
"""
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                              timeout=240)
        assert done.returncode == 0, done.stderr


# Arrays of many samples over a one-element buffer (np.broadcast_to): nothing is allocated, so a
# call that converted or copied before checking its memory would fail on NumPy's or the engine's
# allocation, with another text.
TOO_LONG = r"The signal has {} samples, but the longest signal this machine has memory to analyse has \d+ samples"


@pytest.mark.parametrize(
    "call,dtype,n",
    [
        ("cwt", np.float64, 10**9),
        ("cwt", np.int8, 10**10),
        ("denoise", np.float64, 10**11),
        ("denoise", np.int8, 10**11),
        ("frame_cwt", np.int8, 10**12),
    ],
)
def test_a_huge_array_is_refused_from_its_shape_before_any_copy(call, dtype, n):
    x = np.broadcast_to(dtype(0), (n,))
    with pytest.raises(MemoryError, match=TOO_LONG.format(n)):
        getattr(tarvex, call)(x)


def test_under_an_address_space_limit_a_long_array_is_refused_naming_the_length_that_fits():
    # 2 GiB of address space: neither 10^9 int8 samples as float64 (8 GB) nor the engine's copy
    # of 2 x 10^8 samples and its result (3.2 GB) fit.
    program = """
import resource
import numpy as np
import tarvex
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
for call, dtype, n in [("denoise", np.int8, 10**9), ("cwt", np.int8, 10**9),
                       ("denoise", np.float64, 2 * 10**8)]:
    try:
        getattr(tarvex, call)(np.broadcast_to(dtype(0), (n,)))
        print("no error")
    except Exception as e:
        print(type(e).__name__, "|", e)
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 3, done.stdout
    for line, n in zip(lines, [10**9, 10**9, 2 * 10**8]):
        name, text = line.split(" | ")
        assert name == "MemoryError", line
        assert re.search(TOO_LONG.format(n), text), line


def test_every_function_pickles_by_reference_and_runs_in_a_process_pool():
    for name in tarvex.__all__:
        f = getattr(tarvex, name)
        if callable(f):
            assert pickle.loads(pickle.dumps(f)) is f, name
    xs = [signal(3000, seed=1), signal(2000, seed=2)]
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        results = list(pool.map(tarvex.denoise, xs, [10, 20]))
    for x, threshold, y in zip(xs, [10, 20], results):
        assert np.array_equal(y, tarvex.denoise(x, threshold))


def _with(values, row, column, value):
    values = values.copy()
    values[row, column] = value
    return values


@pytest.mark.parametrize(
    "call,kind,text",
    [
        (lambda x, c, f: tarvex.reconstruct(_with(c, 3, 500, np.nan), tarvex.window_scales(1000), x),
         ValueError, "coefficient 3, 500 is not a number (NaN); coefficients are finite numbers"),
        (lambda x, c, f: tarvex.reconstruct(_with(c, 0, 7, -np.inf), tarvex.window_scales(1000), x,
                                            threshold=10),
         ValueError, "coefficient 0, 7 is infinite; coefficients are finite numbers"),
        (lambda x, c, f: tarvex.iframe_cwt(_with(f, 2, 100, np.nan)),
         ValueError, "coefficient 2, 100 is not a number (NaN); coefficients are finite numbers"),
        (lambda x, c, f: tarvex.cwt(x, threads=10**6),
         ValueError, "threads must be at least 1 and at most 4096, or None for every core"),
        (lambda x, c, f: tarvex.denoise(x, threads=4097),
         ValueError, "threads must be at least 1 and at most 4096, or None for every core"),
        (lambda x, c, f: tarvex.denoise(np.ma.masked_array(x, mask=x > 0.5)),
         TypeError, "x is a masked array, whose mask would be ignored"),
        (lambda x, c, f: tarvex.cwt(np.ma.masked_array(x)),
         TypeError, "x is a masked array, whose mask would be ignored"),
        # A wrong type or keyword names the argument and what it takes.
        (lambda x, c, f: tarvex.denoise(x, threshold=True),
         TypeError, "threshold takes a percent (int or float) or 'auto', not bool"),
        (lambda x, c, f: tarvex.denoise(x, threshold="half"),
         TypeError, "threshold takes a percent (int or float) or 'auto', not str"),
        (lambda x, c, f: tarvex.reconstruct(c, tarvex.window_scales(1000), x, threshold=False),
         TypeError, "threshold takes a percent (int or float), not bool"),
        (lambda x, c, f: tarvex.denoise(x, treshold=5),
         TypeError, "denoise() got an unexpected keyword argument 'treshold'"),
    ],
)
def test_what_cannot_be_taken_is_refused_with_its_reason(call, kind, text):
    x = signal(1000)
    with pytest.raises(kind) as caught:
        call(x, tarvex.cwt(x), tarvex.frame_cwt(x))
    assert str(caught.value).startswith(text)
