# SPDX-License-Identifier: GPL-3.0-or-later
# Types of the compiled part of tarvex, for editors and type checkers. Shapes: (N,) is a signal of
# N samples, (R, N) a coefficient row per scale.

import os
from typing import Any, Callable, Dict, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

ArrayLike = npt.ArrayLike
Float64Array = npt.NDArray[np.float64]
Progress = Callable[[int, int], Any]
PathLike = Union[str, os.PathLike]

def window_scales(n: int) -> Float64Array: ...
def log_scales(
    n: int,
    *,
    voices: int = 16,
    min_freq: Optional[float] = None,
    max_freq: Optional[float] = None,
    rate: Optional[float] = None,
) -> Float64Array: ...
def scale_frequencies(scales: ArrayLike, rate: float = 1.0) -> Float64Array: ...
def cwt(
    x: ArrayLike,
    scales: Optional[ArrayLike] = None,
    *,
    normalization: Literal["window", "amplitude"] = "window",
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
) -> Float64Array: ...
def reconstruct(
    coefs: ArrayLike,
    scales: ArrayLike,
    x: ArrayLike,
    *,
    threshold: float = 0,
    min_scale: int = 0,
    max_scale: int = 100,
    threshold_value: Optional[float] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
) -> Float64Array: ...
def denoise(
    x: ArrayLike,
    threshold: Optional[Union[float, str]] = None,
    min_scale: int = 0,
    max_scale: int = 100,
    grid_length: Optional[int] = None,
    reference: Optional[ArrayLike] = None,
    threshold_value: Optional[float] = None,
    *,
    grid: str = "linear",
    voices: Optional[int] = None,
    min_freq: Optional[float] = None,
    max_freq: Optional[float] = None,
    rate: Optional[float] = None,
    noise: Optional[float] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
) -> Float64Array: ...
def read(
    path: PathLike,
    channel: Optional[Union[str, int]] = None,
    column: Optional[Union[str, int]] = None,
    variable: Optional[str] = None,
    rate: Optional[float] = None,
    start: Optional[Union[int, str]] = None,
    stop: Optional[Union[int, str]] = None,
    *,
    format: Optional[str] = None,
    time_column: Optional[Union[str, int]] = None,
    decimal_comma: bool = False,
) -> Tuple[Float64Array, Optional[float], Dict[str, Any]]: ...

# The frame of Mexican-hat rows with its exact inverse: (R, N) is R - 1 wavelet rows, in the order
# of frame_scales(), then the residual row.
def frame_scales(scales: Optional[ArrayLike] = None, *, voices: int = 8) -> Float64Array: ...
def frame_cwt(
    x: ArrayLike,
    scales: Optional[ArrayLike] = None,
    *,
    voices: int = 8,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
) -> Float64Array: ...
def iframe_cwt(
    coefs: ArrayLike,
    scales: Optional[ArrayLike] = None,
    *,
    voices: int = 8,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
) -> Float64Array: ...

# The denoiser that sets its own threshold, and its noise estimate (sigma, the signal's units).
def _estimate_noise(x: ArrayLike) -> float: ...

# Pieces that tarvex.dask puts together.
# A block's grid: a grid_length, or (voices, min_freq, max_freq, rate) of a logarithmic grid.
_BlockGrid = Union[int, Tuple[Optional[int], float, Optional[float], Optional[float]]]

def _check_denoise(
    threshold: Optional[Union[float, str]],
    min_scale: int,
    max_scale: int,
    grid_length: Optional[int],
    has_reference: bool,
    threshold_value: Optional[float],
    grid: str,
    voices: Optional[int],
    min_freq: Optional[float],
    max_freq: Optional[float],
    rate: Optional[float],
    noise: Optional[float] = None,
) -> None: ...
def _grid_reach(grid: _BlockGrid) -> int: ...
def _frame_reach(grid: Optional[_BlockGrid]) -> int: ...
def _finest_reach() -> int: ...
def _block_finest(block: ArrayLike, start: int, stop: int, first: int = 0) -> Float64Array: ...
def _block_denoise_auto(
    block: ArrayLike, grid: Optional[_BlockGrid], sigma: float, start: int, stop: int, first: int = 0
) -> Float64Array: ...
def _noise_from_median(median: float, largest: float, n: int) -> float: ...
def _check_noise_length(n: int) -> None: ...
def _stop_engine() -> None: ...
def _window(
    grid: _BlockGrid,
    coef_min: float,
    coef_max: float,
    threshold: float,
    min_scale: int,
    max_scale: int,
    band: Optional[Tuple[float, float]] = None,
) -> Tuple[float, float, float]: ...
# The scale window that min_freq and max_freq select on the window's grid for grid_length samples.
def _band(
    grid_length: int, min_freq: Optional[float], max_freq: Optional[float], rate: Optional[float]
) -> Optional[Tuple[float, float]]: ...
def _reference_threshold(reference: ArrayLike, threshold: float, grid: Optional[_BlockGrid] = None) -> float: ...
def _check_real(dtype: Any, name: str) -> None: ...
def _block_bytes(grid: Optional[_BlockGrid], automatic: bool, samples: int) -> int: ...
def _largest_block(grid: Optional[_BlockGrid], automatic: bool, bytes: int) -> int: ...
# first: where the block begins in the whole array, for the index of a refused sample.
def _block_extremes(
    block: ArrayLike, grid: _BlockGrid, start: int, stop: int, first: int = 0
) -> Tuple[float, float]: ...
def _block_denoise(
    block: ArrayLike,
    grid: _BlockGrid,
    min_scale: float,
    max_scale: float,
    threshold: float,
    start: int,
    stop: int,
    first: int = 0,
) -> Float64Array: ...
def _read_piece(
    path: PathLike,
    channel: Optional[Union[str, int]] = None,
    column: Optional[Union[str, int]] = None,
    format: Optional[str] = None,
    first: int = 0,
    count: int = 0,
) -> Tuple[Float64Array, int, Optional[float], str]: ...
