# SPDX-License-Identifier: GPL-3.0-or-later
"""Tarvex: the continuous wavelet transform with the Mexican hat, its inverse and denoising.

The functions run Tarvex's C++ engine (the one the window and tarvex-batch use) on NumPy arrays:

==========================  ====================================================================
``window_scales(n)``        the window's 800 scales for n samples
``log_scales(n, ...)``      a logarithmic grid: voices per octave between two frequencies
``scale_frequencies(s)``    the frequency of each scale (Hz with ``rate=``)
``cwt(x, scales=None)``     the transform, float64 (len(scales), len(x))
``reconstruct(c, s, x)``    the signal rebuilt from (modified) coefficients, as the window does
``denoise(x, ...)``         tarvex-batch's denoising, streamed, to the last bit
``read(path, ...)``         one channel of a recording (EDF, WAV/FLAC, CSV, MAT, WFDB, .npy)
``scalogram(x, path)``      the scalogram as PNG, SVG or PDF, drawn as tarvex-batch draws it
==========================  ====================================================================

``tarvex.dask`` runs ``denoise`` over a Dask array, block by block, on many processes or machines.
The engine releases the GIL while it computes; Ctrl+C stops a long computation.
"""

from ._tarvex import (  # noqa: F401
    __version__,
    cwt,
    denoise,
    log_scales,
    read,
    reconstruct,
    scale_frequencies,
    scalogram,
    window_scales,
)

__all__ = [
    "__version__",
    "cwt",
    "denoise",
    "log_scales",
    "read",
    "reconstruct",
    "scale_frequencies",
    "scalogram",
    "window_scales",
]
