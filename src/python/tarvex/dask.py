# SPDX-License-Identifier: GPL-3.0-or-later
"""Tarvex on Dask: one recording denoised block by block on many processes or machines.

``denoise`` gives, lazily, what ``tarvex.denoise`` gives on the whole array (to about 1e-15 of
the signal's scale: only sums grouped differently), with every block computed from its own
samples and the neighbours its kernels reach (``map_overlap``), over the window's grid of
grid_length or the logarithmic grid bounded by min_freq. ``read`` reads a recording lazily
(.npy, sound, EDF/BDF and WFDB files), each block by the worker that needs it.

Every task runs the engine on one thread: Dask gives the parallelism (one thread per worker
process is the right setting, ``--nthreads 1``).
"""

import numpy as np

from . import _tarvex

__all__ = ["denoise", "read", "reach"]

_UNBOUNDED = (
    "the window's grid for the whole length has kernels as long as a tenth of the signal, so "
    "every block would need the whole signal: bound the grid with grid_length=L (the grid the "
    "window uses for a piece of L samples) or reference=PIECE (the grid of the piece's length)"
)

_UNBOUNDED_LOG = (
    "a logarithmic grid without min_freq reaches down to a tenth of the signal's length (its "
    "default band), so every block would need the whole signal: bound it with min_freq=F (Hz "
    "with rate=, else cycles per sample), the lowest frequency analysed"
)


def _grid_params(grid_length=None, grid="linear", voices=None, min_freq=None, max_freq=None, rate=None):
    """The grid as the blocks take it: grid_length, or (voices, min_freq, max_freq, rate) of a
    logarithmic grid; refused, with the reason, when nothing bounds its longest kernel. The
    settings themselves are checked by the engine's settings library, as tarvex.denoise's."""
    _tarvex._check_denoise(None, 0, 100, grid_length, False, None, grid, voices, min_freq, max_freq, rate)
    if grid == "linear":
        if grid_length is None:
            raise ValueError(_UNBOUNDED)
        return int(grid_length)
    if min_freq is None:
        raise ValueError(_UNBOUNDED_LOG)
    return (
        None if voices is None else int(voices),
        float(min_freq),
        None if max_freq is None else float(max_freq),
        None if rate is None else float(rate),
    )


def reach(grid_length=None, *, grid="linear", voices=None, min_freq=None, max_freq=None, rate=None):
    """Samples on each side of a block that its result depends on, for a grid.

    Parameters
    ----------
    grid_length : int
        The window's grid for a piece of this many samples (as ``tarvex.denoise``'s
        grid_length); for grid='linear'.
    grid : {'linear', 'log'}, optional
        'log': the logarithmic grid of ``tarvex.log_scales``, bounded by min_freq.
    voices, min_freq, max_freq, rate : optional
        The logarithmic grid's voices per octave (default 16) and band (Hz with rate, else
        cycles per sample), as ``tarvex.denoise`` takes them; min_freq is required.

    Returns
    -------
    int
        The length of the grid's longest kernel, in samples: the overlap (``depth``) each block
        is given.

    Raises
    ------
    ValueError
        A grid with no bound on its longest kernel (no grid_length, or 'log' without
        min_freq), with the reason; values ``tarvex.denoise`` refuses.
    """
    return _tarvex._grid_reach(_grid_params(grid_length, grid, voices, min_freq, max_freq, rate))


def _owned(block_info, length, depth, starts):
    """The span [start, stop) of an overlapped block that is its own (not its neighbours'), and
    where the overlapped block begins in the whole array (`starts`: where each block of the array
    begins), so that a refused sample is named by its index in the whole array."""
    info = block_info[0]
    i = info["chunk-location"][0]
    blocks = info["num-chunks"][0]
    start = depth if i > 0 else 0
    stop = length - (depth if i < blocks - 1 else 0)
    return start, stop, starts[i] - start


def _starts(darr):
    """Where each block of darr begins, in samples."""
    return tuple(int(s) for s in np.cumsum((0,) + darr.chunks[0][:-1]))


def _block_extremes(block, grid, overlap, starts, block_info=None):
    start, stop, first = _owned(block_info, len(block), overlap, starts)
    return np.array(_tarvex._block_extremes(block, grid, start, stop, first), dtype=float)


def _block_denoise(block, grid=None, window=None, overlap=None, starts=None, block_info=None):
    start, stop, first = _owned(block_info, len(block), overlap, starts)
    return _tarvex._block_denoise(block, grid, *window, start, stop, first)


def _worker_budget():
    """Bytes a task may still take on the tightest worker of the active distributed Client: its
    memory_limit, up to the fraction at which the worker pauses (beyond it, memory the process
    keeps after a task leaves it paused, and beyond the terminate fraction the nanny restarts it),
    less what the worker holds now. None without a Client, or when no worker reports a limit."""
    try:
        import dask
        from distributed import default_client

        client = default_client()
    except (ImportError, ValueError):
        return None
    fraction = dask.config.get("distributed.worker.memory.pause", 0.8) or 1.0
    budgets = [
        max(0, int(w["memory_limit"] * fraction) - int(w.get("metrics", {}).get("memory", 0)))
        for w in client.scheduler_info().get("workers", {}).values()
        if w.get("memory_limit")
    ]
    return min(budgets) if budgets else None


def _require_blocks_fit(darr, params, depth, automatic):
    """Refuses blocks that a worker's memory_limit cannot hold: the worker would be ended and
    restarted again and again, without a result or an error."""
    budget = _worker_budget()
    if budget is None:
        return
    block = max(darr.chunks[0])
    if _tarvex._block_bytes(params, automatic, block + 2 * depth) <= budget:
        return
    largest = _tarvex._largest_block(params, automatic, budget) - 2 * depth
    if largest < depth:
        raise ValueError(
            f"no block fits in what a worker's memory_limit leaves ({budget} bytes): a block "
            f"needs its {depth} samples of overlap on each side; give the workers more memory"
        )
    raise ValueError(
        f"a block of {block} samples does not fit in what a worker's memory_limit leaves "
        f"({budget} bytes); blocks of {largest} samples or fewer do (darr.rechunk({largest}))"
    )


def _with_blocks_of_at_least(darr, depth):
    """darr rechunked, where needed, so that every block holds at least depth samples (an
    overlap cannot reach past a neighbour): blocks as equal as possible, none shorter than the
    shortest given unless the whole array is."""
    n = darr.shape[0]
    if min(darr.chunks[0]) >= depth or len(darr.chunks[0]) == 1:
        return darr
    size = max(depth, max(darr.chunks[0]))
    count = max(1, n // size)
    chunks = tuple(n // count + (1 if i < n % count else 0) for i in range(count))
    return darr.rechunk({0: chunks})


def _overlap(darr, depth):
    """The overlap the blocks of darr take: depth, or none when darr is one block, which holds
    every sample its result depends on (and Dask refuses an overlap longer than the array)."""
    return 0 if len(darr.chunks[0]) == 1 else depth


def _per_block(darr, function, reach, **arguments):
    """function(block, overlap=, starts=, **arguments) over every block of darr, merged first where
    a block is shorter than reach, each block given reach samples of its neighbours (none where
    darr is one block) and returning its own samples only: lazy, in darr's (merged) chunks."""
    darr = _with_blocks_of_at_least(darr, reach)
    depth = _overlap(darr, reach)
    return darr.map_overlap(
        function,
        depth={0: depth},
        boundary={0: "none"},
        trim=False,  # each block returns only its own samples
        chunks=darr.chunks,
        dtype=float,
        meta=np.array((), dtype=float),
        overlap=depth,
        starts=_starts(darr),
        **arguments,
    )


def denoise(
    darr,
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
):
    """``tarvex.denoise`` over a 1-D Dask array, block by block.

    Each block is reconstructed from its own samples and ``reach(...)`` samples (the grid's
    longest kernel) of its neighbours on each side (``dask.array.map_overlap``,
    ``boundary='none'``: the signal's own ends are its ends), which is every sample its result
    depends on. A threshold in percent takes a first pass: each block's largest and smallest
    coefficient, reduced across blocks to the whole array's, from which one task sets the
    window every block of the second pass takes. threshold='auto' without noise or reference
    takes one too: the median of the finest row's magnitudes over every block gives the noise.
    With reference or threshold_value (or noise) there is no first pass.

    Like Dask's own functions, the call computes nothing of darr: it checks the settings and
    builds the graph, first pass included, which runs once, with the second, at each
    ``.compute()`` or ``.persist()`` of the result. Only a reference, a piece already in memory,
    is analysed in the call (its threshold, or its noise with 'auto').

    Parameters
    ----------
    darr : dask.array.Array
        The signal, shape (N,), known chunks; converted to float64. Blocks shorter than the
        reach are merged (rechunked) first.
    threshold, min_scale, max_scale : int, optional
        Percentages (0..100), as ``tarvex.denoise`` (threshold None: 0 %; a fraction such as 2.5
        too). threshold='auto':
        the threshold set from the noise, as ``tarvex.denoise(threshold='auto')``; the noise's
        sigma is one figure for the whole array (noise, or estimated on reference, or a first
        pass: the median of the finest row over every block), so the blocks give the whole
        array's result (to about 1e-15 of its scale). The frame's own grid needs no grid_length.
    grid_length : int
        The grid the window uses for a piece of this many samples. Required for the linear grid
        unless reference is given: the window's grid for the whole length has no bounded reach.
    reference : array_like, optional
        A piece: threshold as a percentage of its largest coefficient (over the grid used);
        with the linear grid, also the grid (that of the piece's length).
    threshold_value : float, optional
        An absolute threshold in the coefficients' units (with reference, the piece still gives
        the linear grid).
    grid : {'linear', 'log'}, optional
        'log': the logarithmic grid of ``tarvex.log_scales``, as ``tarvex.denoise`` takes it;
        its longest kernel is that of min_freq, which is then required.
    voices, min_freq, max_freq, rate : optional
        The logarithmic grid's voices per octave (default 16) and band (Hz with rate, else
        cycles per sample), as ``tarvex.denoise`` takes them; on the window's grid, min_freq and
        max_freq select the band of rows kept, as ``tarvex.denoise`` selects it.
    noise : float, optional
        With threshold='auto': the noise's standard deviation, instead of its estimate.

    Returns
    -------
    dask.array.Array
        float64, shape (N,), the chunks of darr (after any merging): lazy, compute it.

    Raises
    ------
    ValueError
        A grid whose longest kernel nothing bounds (linear: neither grid_length nor reference;
        'log': no min_freq), with the reason and the options that bound it; darr not 1-D or
        with unknown chunks; and the settings ``tarvex.denoise`` refuses (with 'auto' and no
        noise, an array too short for the noise's estimate). With a distributed Client whose
        workers report a memory_limit: a block that would not fit in what the tightest worker
        has left (the message names the chunk size that fits). What only the samples tell is
        raised by the compute instead, with ``tarvex.denoise``'s message: a sample that is not
        finite (named by its index in darr), a noise that cannot be estimated (no detail at the
        finest scale), values too large to analyse.
    TypeError
        darr holds complex values or values that are not numbers, as ``tarvex.denoise``.
    """
    import dask
    import dask.array as da

    if darr.ndim != 1:
        raise ValueError(f"darr must be a 1-D array of samples, not {darr.ndim}-D")
    if any(np.isnan(c) for c in darr.chunks[0]):
        raise ValueError("darr's chunk sizes are unknown; call darr.compute_chunk_sizes() first")
    if darr.shape[0] == 0:
        raise ValueError("darr holds no sample")
    # Complex values would lose their imaginary part in the conversion to float64.
    _tarvex._check_real(darr.dtype, "darr")
    # The settings as tarvex.denoise and tarvex-batch check them.
    _tarvex._check_denoise(
        threshold, min_scale, max_scale, grid_length, reference is not None, threshold_value,
        grid, voices, min_freq, max_freq, rate, noise,
    )
    if isinstance(threshold, str):  # 'auto', as checked
        if grid == "linear" and grid_length is None:
            params = None  # the frame's own grid, bounded whatever the length
        else:
            params = _grid_params(grid_length, grid, voices, min_freq, max_freq, rate)
        if noise is None and reference is not None:
            noise = _tarvex._estimate_noise(np.ascontiguousarray(reference, dtype=float))
        return _denoise_from_noise(darr.astype(float), params, noise)
    threshold = 0 if threshold is None else threshold
    if reference is not None and grid == "linear":
        piece = np.ascontiguousarray(reference, dtype=float)
        params = _grid_params(len(piece), grid, voices, min_freq, max_freq, rate)
        reference_threshold = _tarvex._reference_threshold(piece, threshold)
    else:
        params = _grid_params(grid_length, grid, voices, min_freq, max_freq, rate)
        if reference is not None:
            piece = np.ascontiguousarray(reference, dtype=float)
            reference_threshold = _tarvex._reference_threshold(piece, threshold, params)

    depth = _tarvex._grid_reach(params)
    darr = _with_blocks_of_at_least(darr.astype(float), depth)
    _require_blocks_fit(darr, params, depth, False)
    depth = _overlap(darr, depth)
    meta = np.array((), dtype=float)

    # A band in frequencies on the window's grid: its scale window, and its warnings, now.
    band = None
    if grid == "linear" and (min_freq is not None or max_freq is not None):
        band = _tarvex._band(params, min_freq, max_freq, rate)
    absolute = reference_threshold if reference is not None else None
    if threshold_value is not None:
        absolute = float(threshold_value)
    if threshold != 0 and reference is None:
        overlapped = da.overlap.overlap(darr, depth={0: depth}, boundary={0: "none"})
        blocks = len(darr.chunks[0])
        extremes = overlapped.map_blocks(
            _block_extremes,
            params,
            depth,
            _starts(darr),
            chunks=((2,) * blocks,),
            dtype=float,
            meta=meta,
        ).reshape(blocks, 2)
        # One task of the graph, on which every block of the second pass depends: the first pass
        # runs once per compute, with the second, and not in this call.
        window = dask.delayed(_window, pure=True)(
            params, (extremes[:, 0].min(), extremes[:, 1].max()), threshold, min_scale, max_scale,
            absolute, band,
        )
    else:
        window = _window(params, (0.0, 0.0), threshold, min_scale, max_scale, absolute, band)
    return _per_block(darr, _block_denoise, depth, grid=params, window=window)


def _window(params, extremes, threshold, min_scale, max_scale, absolute, band):
    """(min_scale, max_scale, threshold) of the second pass, in scales and coefficient units:
    the percentages over the grid with the whole array's extremes (coef_min, coef_max) of the
    first pass (floats or 0-d arrays; zeros without one), the threshold replaced by `absolute`
    (the reference's or threshold_value) unless None, the scales by `band` (a band in
    frequencies, from _tarvex._band) unless None. Raises ValueError for extremes too large to
    analyse."""
    coef_min, coef_max = (float(e) for e in extremes)
    window = _tarvex._window(params, coef_min, coef_max, threshold, min_scale, max_scale, band)
    if absolute is not None:
        window = (window[0], window[1], absolute)
    return window


def _block_finest(block, overlap, starts=None, block_info=None):
    start, stop, first = _owned(block_info, len(block), overlap, starts)
    return _tarvex._block_finest(block, start, stop, first)


def _block_denoise_auto(block, grid=None, sigma=None, overlap=None, starts=None, block_info=None):
    start, stop, first = _owned(block_info, len(block), overlap, starts)
    return _tarvex._block_denoise_auto(block, grid, sigma, start, stop, first)


def _denoise_from_noise(darr, params, noise):
    """The threshold from the noise, block by block: sigma given, or a first pass (the finest
    row's magnitudes of every block, their median over the whole array) that is a task of the
    returned graph, then every block denoised with its neighbours' samples within the frame's
    reach. Computes nothing of darr; raises ValueError, without noise, for an array too short
    for the noise's estimate."""
    import dask
    import dask.array as da

    _require_blocks_fit(darr, params, _tarvex._frame_reach(params), True)
    if noise is None:
        n = darr.shape[0]
        _tarvex._check_noise_length(n)  # refused in the call, not at compute
        reach = _tarvex._finest_reach()
        magnitudes = _per_block(darr, _block_finest, reach)
        # One task of the graph, on which every block of the second pass depends.
        sigma = dask.delayed(_sigma, pure=True)(da.median(magnitudes, axis=0), abs(darr).max(), n)
    else:
        sigma = float(noise)
    return _per_block(darr, _block_denoise_auto, _tarvex._frame_reach(params), grid=params,
                      sigma=sigma)


def _sigma(median, largest, n):
    """The noise's sigma of n samples from the first pass's median and largest magnitude (floats
    or 0-d arrays). Raises ValueError when it cannot be estimated (a constant signal)."""
    return _tarvex._noise_from_median(float(median), float(largest), n)


def _read_block(path, channel, column, fmt, first, count):
    samples, _, _, _ = _tarvex._read_piece(path, channel, column, fmt, first, count)
    if len(samples) != count:
        raise ValueError(f"{path}: the recording ended before sample {first + count} while it was read")
    return samples


def read(path, channel=None, column=None, *, format=None, chunk=1_000_000):
    """One channel of a recording as a lazy Dask array, each block read by the task that needs it.

    Only the formats whose samples can be reached where they lie are read this way: NumPy .npy
    files (mapped, only the block's bytes read), sound files (WAV, FLAC, ...; the sound
    library seeks), EDF and BDF files (EDFlib seeks; EDF reads of one process take turns) and
    WFDB records (formats 16, 61, 80 and 212: only the bytes of the block's frames read, the
    signal file from the header's folder only). Each block equals the same samples of
    ``tarvex.read`` bit for bit. Others (CSV, MAT, text) are refused with the reason; read them
    with ``tarvex.read`` and wrap the array with ``dask.array.from_array``.

    Parameters
    ----------
    path : str or os.PathLike
        The recording (for WFDB its .hea or .dat file); every worker must be able to open it
        under this path.
    channel, column : str or int, optional
        As ``tarvex.read``.
    format : str, optional
        'npy', 'sound', 'edf' or 'wfdb' instead of detecting it.
    chunk : int, optional
        Samples per block (the last one shorter).

    Returns
    -------
    samples : dask.array.Array
        float64, shape (N,), chunks of ``chunk`` samples.
    rate : float or None
        The file's sampling rate in Hz, or None.

    Raises
    ------
    OSError
        The file cannot be opened.
    ValueError
        A format that is not read in pieces (with the reason), an unknown channel, a chunk
        below 1.
    """
    import os

    import dask
    import dask.array as da

    if int(chunk) < 1:
        raise ValueError("chunk is a number of samples, at least 1")
    chunk = int(chunk)
    path = os.fspath(path)
    _, length, rate, fmt = _tarvex._read_piece(path, channel, column, format, 0, 0)
    blocks = []
    for first in range(0, length, chunk):
        count = min(chunk, length - first)
        task = dask.delayed(_read_block, pure=True)(path, channel, column, fmt, first, count)
        blocks.append(da.from_delayed(task, shape=(count,), dtype=float, meta=np.array((), float)))
    return da.concatenate(blocks), rate
