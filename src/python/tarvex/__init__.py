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
from ._tarvex import (  # noqa: F401
    __version__,
    cwt,
    denoise,
    frame_cwt,
    frame_scales,
    iframe_cwt,
    log_scales,
    read,
    reconstruct,
    scale_frequencies,
    window_scales,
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
