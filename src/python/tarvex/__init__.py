# SPDX-License-Identifier: GPL-3.0-or-later
"""Tarvex: the continuous wavelet transform with the Mexican hat, its inverse and denoising.

The functions run Tarvex's C++ engine (the one the window and tarvex-batch use) on NumPy arrays:

==========================  ====================================================================
``window_scales(n)``        the window's 800 scales for n samples
``log_scales(n, ...)``      a logarithmic grid: voices per octave between two frequencies
``scale_frequencies(s)``    the frequency of each scale (Hz with ``rate=``)
``cwt(x, scales=None)``     the transform, float64 (len(scales), len(x)); the window's rows, or
                            the amplitude view with ``normalization='amplitude'``
``reconstruct(c, s, x)``    the signal rebuilt from (modified) coefficients, as the window does
``denoise(x, ...)``         tarvex-batch's denoising, streamed, to the last bit; ``threshold='auto'``
                            sets the threshold from the noise and gives the signal back whole
``frame_cwt(x)``            a frame of Mexican-hat rows with a low-pass residual, and
``iframe_cwt(c)``           its exact inverse: unmodified coefficients give x back to rounding
``read(path, ...)``         one channel of a recording (EDF, WAV/FLAC, CSV, MAT, WFDB, .npy)
``scalogram(x, path)``      the scalogram as PNG, SVG or PDF, drawn as tarvex-batch draws it
==========================  ====================================================================

``tarvex.dask`` runs ``denoise`` over a Dask array, block by block, on many processes or machines.
The engine releases the GIL while it computes; Ctrl+C stops a long computation.
"""

import atexit as _atexit

from . import _tarvex
from ._tarvex import __version__  # noqa: F401

# The compiled functions behind thin functions of this module: a function pickles by its module's
# name and its own (ProcessPoolExecutor, multiprocessing and joblib send functions so), which the
# compiled ones cannot. The signatures are the compiled ones'; each docstring is its compiled
# function's, without the signature line that pybind11 puts first.


def _documented(compiled):
    def adopt(f):
        text = compiled.__doc__ or ""
        first, _, rest = text.partition("\n")
        f.__doc__ = rest.lstrip("\n") if first.startswith(compiled.__name__ + "(") else text
        return f

    return adopt


@_documented(_tarvex.window_scales)
def window_scales(n):
    return _tarvex.window_scales(n)


@_documented(_tarvex.log_scales)
def log_scales(n, *, voices=16, min_freq=None, max_freq=None, rate=None):
    return _tarvex.log_scales(n, voices=voices, min_freq=min_freq, max_freq=max_freq, rate=rate)


@_documented(_tarvex.scale_frequencies)
def scale_frequencies(scales, rate=1.0):
    return _tarvex.scale_frequencies(scales, rate)


@_documented(_tarvex.cwt)
def cwt(x, scales=None, *, normalization="window", threads=None, progress=None):
    return _tarvex.cwt(x, scales, normalization=normalization, threads=threads, progress=progress)


@_documented(_tarvex.reconstruct)
def reconstruct(
    coefs,
    scales,
    x,
    *,
    threshold=0,
    min_scale=0,
    max_scale=100,
    threshold_value=None,
    threads=None,
    progress=None,
):
    return _tarvex.reconstruct(
        coefs,
        scales,
        x,
        threshold=threshold,
        min_scale=min_scale,
        max_scale=max_scale,
        threshold_value=threshold_value,
        threads=threads,
        progress=progress,
    )


@_documented(_tarvex.denoise)
def denoise(
    x,
    threshold=None,
    min_scale=0,
    max_scale=100,
    grid_length=None,
    reference=None,
    threshold_value=None,
    *,
    grid="linear",
    voices=None,
    min_freq=None,
    max_freq=None,
    rate=None,
    noise=None,
    threads=None,
    progress=None,
):
    return _tarvex.denoise(
        x,
        threshold,
        min_scale,
        max_scale,
        grid_length,
        reference,
        threshold_value,
        grid=grid,
        voices=voices,
        min_freq=min_freq,
        max_freq=max_freq,
        rate=rate,
        noise=noise,
        threads=threads,
        progress=progress,
    )


@_documented(_tarvex.frame_scales)
def frame_scales(scales=None, *, voices=8):
    return _tarvex.frame_scales(scales, voices=voices)


@_documented(_tarvex.frame_cwt)
def frame_cwt(x, scales=None, *, voices=8, threads=None, progress=None):
    return _tarvex.frame_cwt(x, scales, voices=voices, threads=threads, progress=progress)


@_documented(_tarvex.iframe_cwt)
def iframe_cwt(coefs, scales=None, *, voices=8, threads=None, progress=None):
    return _tarvex.iframe_cwt(coefs, scales, voices=voices, threads=threads, progress=progress)


@_documented(_tarvex.read)
def read(
    path,
    channel=None,
    column=None,
    variable=None,
    rate=None,
    start=None,
    stop=None,
    *,
    format=None,
    time_column=None,
    decimal_comma=False,
):
    return _tarvex.read(
        path,
        channel,
        column,
        variable,
        rate,
        start,
        stop,
        format=format,
        time_column=time_column,
        decimal_comma=decimal_comma,
    )


# At the interpreter's exit, daemon threads still inside the engine are stopped before the
# interpreter is torn down (they then wait for the process's end instead of returning into it).
_atexit.register(_tarvex._stop_engine)


def scalogram(
    x,
    path,
    *,
    rate=None,
    grid_length=None,
    grid="linear",
    voices=None,
    min_freq=None,
    max_freq=None,
    colormap=None,
    contours=False,
    cone=False,
    size=(1200, 600),
    format=None,
    title=None,
    threads=None,
    progress=None,
):
    """Writes the scalogram of x as tarvex-batch scalogram draws it: PNG, SVG or PDF.

    The coefficient image (800 rows, as many columns as the plot has pixels; a column of many
    samples shows the coefficient of largest magnitude among them) drawn like the window's view,
    with its colour bar. With a rate the time axis reads in seconds (or min, h), the scale axis in
    Hz with high frequencies at the top, and the picture is the amplitude view (as
    cwt(normalization='amplitude'): a tone of amplitude A reads A, in x's unit, on the row labelled
    with its frequency; magnitudes, from 0 to the largest, under the colour bar "Amplitude").
    Without a rate it is the window's picture: the coefficients spread from the smallest (0) to
    the largest (1). The file is replaced whole or not at all.

    Parameters
    ----------
    x : array_like
        The signal, shape (N,), finite values (converted to float64 if needed: a copy).
    path : str or os.PathLike
        The file to write; its extension gives the format unless format is given.
    rate : float, optional
        Sampling rate in Hz, for axes in time and frequency.
    grid_length : int, optional
        The grid the window uses for a piece of this many samples (default: the window's grid
        for N samples).
    grid, voices, min_freq, max_freq : optional
        A logarithmic grid, as for denoise: drawn on a logarithmic frequency axis with a rate.
    colormap : {'alpha', 'hue', 'rgb', 'heat'}, optional
        Default: 'heat' (lightness rising with the amplitude) with a rate, 'alpha' (the
        window's) without.
    contours : bool, optional
        Draw the contour lines too.
    cone : bool, optional
        Shade the cone of influence (where kernels reach past the signal's ends).
    size : (int, int), optional
        (width, height) in pixels, 16 to 20000 each (SVG and PDF at 96 dots per inch).
    format : {'png', 'svg', 'pdf'}, optional
    title : str, optional
        The document's title (SVG, PDF); default: the file's name.
    threads, progress
        As for cwt.

    Raises
    ------
    ValueError
        Bad x or settings; coefficients too large to draw.
    MemoryError
        The image does not fit in the memory left (the message names what would).
    OSError
        The file could not be written (the reason in the message, the file name set).

    Notes
    -----
    Drawing uses Qt, which this function loads on its first call (the other functions of the
    module never do): a process without a Qt application gets one (offscreen unless
    QT_QPA_PLATFORM names a platform). Call it from one thread.
    """
    from . import _scalogram

    _scalogram.scalogram(
        x,
        path,
        rate=rate,
        grid_length=grid_length,
        grid=grid,
        voices=voices,
        min_freq=min_freq,
        max_freq=max_freq,
        colormap=colormap,
        contours=contours,
        cone=cone,
        size=size,
        format=format,
        title=title,
        threads=threads,
        progress=progress,
    )


__all__ = [
    "__version__",
    "cwt",
    "denoise",
    "frame_cwt",
    "frame_scales",
    "iframe_cwt",
    "log_scales",
    "read",
    "reconstruct",
    "scale_frequencies",
    "scalogram",
    "window_scales",
]
