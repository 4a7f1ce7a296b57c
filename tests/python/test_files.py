# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvex on files: recordings read as tarvex-batch reads them, its refusals with its texts, and
scalograms with its bytes. Fixtures are written by NumPy (.npy), Python's wave module (WAV) and
by hand (CSV, and EDF and WFDB from the formats' documentation)."""

import errno
import re
import wave

import numpy as np
import pytest
import scipy.io

import tarvex
from conftest import signal


def write_wav(path, channels, rate):
    """16-bit PCM WAV of the given channels (each a float array in [-1, 1))."""
    frames = np.round(np.stack(channels, axis=1) * 32767).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


@pytest.fixture
def recordings(tmp_path):
    x = signal(3000, seed=7)
    two = np.stack([x, -2 * x], axis=1)
    np.save(tmp_path / "two.npy", two)
    write_wav(tmp_path / "stereo.wav", [0.5 * np.tanh(x), 0.25 * np.tanh(-x)], 8000)
    lines = ["time,a,b"] + [f"{i / 250!r},{v!r},{2 * v!r}" for i, v in enumerate(x[:1000])]
    (tmp_path / "table.csv").write_text("\n".join(lines) + "\n")
    scipy.io.savemat(tmp_path / "two.mat", {"a": x[:100], "b": x[:50]})  # MATLAB's v5 format
    return tmp_path


def write_edf(path, signals, per_record, records):
    """An EDF file of 16-bit signals in one-second data records: each signal's digital values
    (int16 arrays of per_record * records), physical range -500..500 uV on digital -32768..32767."""
    field = lambda v, width: str(v).ljust(width).encode("ascii")  # noqa: E731
    ns = len(signals)
    head = b"".join(
        [field(0, 8), field("X X X X", 80), field("Startdate X X X X", 80), b"01.01.20", b"00.00.00",
         field(256 * (ns + 1), 8), field("", 44), field(records, 8), field(1, 8), field(ns, 4)]
    )
    columns = [(16, "S{}"), (80, ""), (8, "uV"), (8, -500), (8, 500), (8, -32768), (8, 32767), (80, ""),
               (8, per_record), (32, "")]
    for width, value in columns:
        head += b"".join(field(str(value).format(i + 1), width) for i in range(ns))
    data = np.stack([s.reshape(records, per_record) for s in signals], axis=1).astype("<i2")
    path.write_bytes(head + data.tobytes())


def write_wfdb(folder, name, frames, first, second):
    """A WFDB record: two signals interleaved in format 212 (12-bit pairs in three bytes) and a
    third alone in format 16 with two samples a frame."""
    pair = np.stack([first, second], axis=1).reshape(-1).astype(np.int64) & 0xFFF
    a, b = pair[0::2], pair[1::2]
    packed = np.stack([a & 0xFF, (a >> 8) | ((b >> 4) & 0xF0), b & 0xFF], axis=1).astype(np.uint8)
    (folder / f"{name}.dat").write_bytes(packed.tobytes())
    third = (np.arange(2 * frames) * 37 % 50000 - 25000).astype("<i2")
    (folder / f"{name}r.dat").write_bytes(third.tobytes())
    (folder / f"{name}.hea").write_text(
        f"{name} 3 250 {frames}\n{name}.dat 212 200(-12)/mV 12 0 0 0 0 I\n"
        f"{name}.dat 212 400/uV 12 0 0 0 0 II\n{name}r.dat 16x2 1000/l 16 0 0 0 0 Resp\n"
    )


def extracted(batch, path, *options):
    text = batch("extract", "--exact", *options, "-o", "-", str(path)).stdout
    return np.array([float(v) for v in text.split()])


@pytest.mark.parametrize(
    "name,kwargs,options,rate",
    [
        ("two.npy", dict(column=2), ["--column=2"], None),
        ("two.npy", dict(channel=1, start=100, stop=900), ["--column=1", "--from=100", "--to=900"], None),
        ("stereo.wav", dict(channel=2), ["--channel=2"], 8000.0),
        ("stereo.wav", dict(channel=1, start="0.1s", stop="0.2s"), ["--channel=1", "--from=0.1s", "--to=0.2s"], 8000.0),
        ("table.csv", dict(column="b"), ["--column=b"], 250.0),
        ("two.npy", dict(column=1, rate=500.0), ["--column=1", "--rate=500"], 500.0),
    ],
)
def test_read_gives_what_tarvex_batch_reads(recordings, batch, name, kwargs, options, rate):
    samples, got_rate, info = tarvex.read(recordings / name, **kwargs)
    assert samples.dtype == np.float64 and samples.flags.owndata
    assert np.array_equal(samples, extracted(batch, recordings / name, *options))
    assert got_rate == rate
    assert info["channel_length"] >= len(samples) and info["warnings"] == []


def test_missing_file_is_an_os_error_with_tarvex_batchs_text(tmp_path, batch):
    path = tmp_path / "absent.edf"
    with pytest.raises(OSError) as caught:
        tarvex.read(path)
    assert caught.value.errno == errno.ENOENT and caught.value.filename == str(path)
    printed = batch("extract", "-o", "-", str(path), check=False).stderr.strip()
    assert printed == f"tarvex-batch: {path}: {caught.value.strerror}"


@pytest.mark.parametrize(
    "name,kwargs,options",
    [
        ("stereo.wav", dict(channel="left"), ["--channel=left"]),
        ("table.csv", dict(column="c"), ["--column=c"]),
        ("two.npy", dict(column=1, start=5000), ["--column=1", "--from=5000"]),
        ("two.npy", dict(column=1, start="1s"), ["--column=1", "--from=1s"]),
    ],
)
def test_refusals_are_tarvex_batchs(recordings, batch, name, kwargs, options):
    path = recordings / name
    with pytest.raises(ValueError) as caught:
        tarvex.read(path, **kwargs)
    printed = batch("extract", *options, "-o", "-", str(path), check=False)
    assert printed.returncode == 1
    # The same refusal, each front end naming its own settings.
    assert printed.stderr.strip() == f"tarvex-batch: {as_options(str(caught.value))}"
    assert "--" not in str(caught.value)


def as_options(text):
    """A message naming read's keyword arguments, with tarvex-batch's options in their place."""
    for keyword, option in (
        ("time_column=", "--time-column"),
        ("decimal_comma=True", "--decimal-comma"),
        ("channel=", "--channel"),
        ("column=", "--column"),
        ("variable=", "--variable"),
    ):
        text = text.replace(keyword, option)
    for keyword, option in (("start", "--from"), ("stop", "--to"), ("rate", "--rate")):
        text = re.sub(rf"(?<![-\w]){keyword}(?=[=:])", option, text)
    return text


@pytest.mark.parametrize(
    "name,kwargs,options,says",
    [
        ("two.npy", {}, [], "this is a NumPy array with 2 columns; choose one with column=: 1, 2"),
        (
            "two.npy",
            dict(column=3),
            ["--column=3"],
            "there is no column 3: this is a NumPy array with 2 columns (1, 2); column= takes a "
            "name or a number from 1 to 2",
        ),
        (
            "stereo.wav",
            {},
            [],
            "this is a sound file with 2 channels; choose one with channel=: 1, 2",
        ),
        (
            "table.csv",
            dict(channel="a", time_column=7),
            ["--channel=a", "--time-column=7"],
            "there is no column 7: this is a comma-separated file with 3 columns (time, a, b); "
            "time_column= takes a name or a number from 1 to 3",
        ),
        (
            "table.csv",
            dict(column=2, time_column="a"),
            ["--column=2", "--time-column=a"],
            "the column chosen with column= is the time column",
        ),
        (
            "commas.csv",
            {},
            [],
            "this is a comma-separated file with 2 columns; choose one with column=: 1, 2 (if the "
            "commas are decimal commas, use decimal_comma=True)",
        ),
        (
            "two.mat",
            {},
            [],
            "this MAT file holds 2 numeric variables; its variables: a (1x100 double), b (1x50 "
            "double); choose one with variable=",
        ),
    ],
)
def test_channel_refusals_name_the_keyword_arguments(
    recordings, batch, name, kwargs, options, says
):
    (recordings / "commas.csv").write_text("1,5\n2,5\n")
    path = recordings / name
    with pytest.raises(ValueError) as caught:
        tarvex.read(path, **kwargs)
    assert str(caught.value) == f"{path}: {says}"
    printed = batch("extract", *options, "-o", "-", str(path), check=False)
    assert printed.returncode == 1
    assert printed.stderr.strip() == f"tarvex-batch: {path}: {as_options(says)}"


@pytest.mark.parametrize(
    "kind,kwargs,options",
    [
        ("png", dict(grid_length=1000), ["--grid-length=1000"]),
        ("svg", dict(grid_length=1000), ["--grid-length=1000"]),
        ("svg", dict(grid="log", voices=8, min_freq=1.0), ["--grid=log", "--voices=8", "--min-freq=1"]),
    ],
)
def test_scalogram_is_tarvex_batchs(tmp_path, batch, kind, kwargs, options):
    x = signal(4000, seed=2)
    source = tmp_path / "in.txt"
    source.write_text("".join("%.17g\n" % v for v in x))
    ours = tmp_path / f"ours.{kind}"
    theirs = tmp_path / f"theirs.{kind}"
    tarvex.scalogram(x, ours, rate=250.0, size=(400, 300), title="in.txt", **kwargs)
    batch("scalogram", "--rate=250", *options, "--size=400x300", "-o", str(theirs), str(source))
    assert ours.read_bytes() == theirs.read_bytes()


def test_scalogram_refusals(tmp_path):
    x = signal(500)
    with pytest.raises(ValueError, match="png, svg or pdf"):
        tarvex.scalogram(x, tmp_path / "a.jpg")
    with pytest.raises(ValueError, match="16 to 20000"):
        tarvex.scalogram(x, tmp_path / "a.png", size=(10, 10))
    with pytest.raises(OSError) as caught:
        tarvex.scalogram(x, tmp_path / "no" / "a.png")
    assert caught.value.filename == str(tmp_path / "no" / "a.png")
    assert str(caught.value.strerror).startswith("File couldn't be saved.")


def test_denoise_exact_is_for_text(recordings, batch):
    done = batch("denoise", "--exact", "--output-format=same", str(recordings / "two.npy"), check=False)
    assert done.returncode == 2 and "--exact is for the text output" in done.stderr


def test_lazy_read_of_npy_and_sound_files(recordings):
    import tarvex.dask

    for name, kwargs in (("two.npy", dict(column=2)), ("stereo.wav", dict(channel=1))):
        lazy, rate = tarvex.dask.read(recordings / name, chunk=700, **kwargs)
        whole, whole_rate, _ = tarvex.read(recordings / name, **kwargs)
        assert lazy.chunks[0][:2] == (700, 700) and rate == whole_rate
        assert np.array_equal(lazy.compute(), whole)
        assert np.array_equal(lazy[1500:2100].compute(), whole[1500:2100])


def test_lazy_read_of_edf_and_wfdb_records(tmp_path):
    import tarvex.dask

    t = np.arange(3000)
    write_edf(tmp_path / "eeg.edf", [(t * 131 % 60000 - 30000), (t * 7 % 2001 - 1000)], 200, 15)
    write_wfdb(tmp_path, "100", 3001, np.r_[t * 13 % 4000 - 2000, 7], np.r_[t * 7 % 2001 - 1000, -3])
    for path, kwargs in (
        (tmp_path / "eeg.edf", dict(channel="S1")),
        (tmp_path / "eeg.edf", dict(channel=2)),
        (tmp_path / "100.hea", dict(channel="I")),
        (tmp_path / "100.dat", dict(channel="II")),
        (tmp_path / "100.hea", dict(channel="Resp")),
    ):
        lazy, rate = tarvex.dask.read(path, chunk=701, **kwargs)
        whole, whole_rate, _ = tarvex.read(path, **kwargs)
        assert rate == whole_rate and lazy.shape == whole.shape
        assert np.array_equal(lazy.compute(), whole), (path, kwargs)
        assert np.array_equal(lazy[699:1405].compute(), whole[699:1405])


def test_lazy_read_refuses_formats_read_whole(recordings):
    import tarvex.dask

    with pytest.raises(ValueError, match="is read whole: pieces are read from NumPy arrays"):
        tarvex.dask.read(recordings / "table.csv", column="b")
    with pytest.raises(ValueError, match="; choose one with column=: 1, 2$"):
        tarvex.dask.read(recordings / "two.npy")
    with pytest.raises(OSError):
        tarvex.dask.read(recordings / "absent.npy")
