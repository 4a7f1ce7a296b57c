// SPDX-License-Identifier: GPL-3.0-or-later
// frame_scales, frame_cwt, iframe_cwt, _estimate_noise and _denoise_auto: the frame of Mexican-hat
// rows with its exact inverse, and the denoiser that sets its own threshold, over NumPy arrays.
#include "binding.h"

#include "available_memory.h"
#include "frame.h"
#include "frame_denoise.h"
#include "memory_budget.h"
#include "noise_threshold.h"
#include "streamed_denoise.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// work(), the estimate's refusal (std::invalid_argument) raised as ValueError asking for noise=.
template <typename Work> auto noiseRefusedInKeywords(Work&& work) -> decltype(work()) {
    // Called with the GIL held, unlike run, so the ValueError can be raised on the spot. The
    // decltype return type passes on a value (the sigma of _noise_from_median) or void
    // (_check_noise_length) alike.
    try {
        return work();
    } catch (const std::invalid_argument& e) {
        // The inner parentheses build a std::string first, since e.what() is a bare char pointer.
        // The message then ends in " with noise=", the keyword the caller can set.
        throw py::value_error(e.what() + (" with " + keywordWords().noise + "="));
    }
}

// The frame of the given scales (None: the default logarithmic grid), with the engine's
// refusals as ValueError.
FrameGrid gridOf(const py::object& scales, int voices) {
    // Stays empty for None, and an empty list is what asks frameGrid for its default grid.
    std::vector<double> given;
    if (!scales.is_none()) {
        const SampleArray a = realArray(scales, "scales");
        // An array without elements is refused here, because it would reach frameGrid as the same
        // empty list that stands for None. The test of ndim comes first, as shape(0) does not
        // exist for a scalar.
        if (a.ndim() != 1 || a.shape(0) < 1)
            throw py::value_error("scales must be a 1-D array of at least one scale");
        given.assign(a.data(), a.data() + a.shape(0));
    }
    // Order, sign and finiteness of the scales are not tested here: whatever frameGrid refuses
    // with std::invalid_argument reaches Python as a ValueError with its message.
    try {
        return frameGrid(given, voices);
    } catch (const std::invalid_argument& e) {
        throw py::value_error(e.what());
    }
}

// Refuses a signal longer than the engine's indices take, or whose `doublesPerSample` arrays
// beside the frame's working set do not fit in the memory still available.
void requireLength(size_t n, const FrameGrid& grid, uint64_t doublesPerSample) {
    // 2147483647 / 2 = 1073741823 samples.
    const auto longest = static_cast<uint64_t>(std::numeric_limits<int>::max() / 2);
    // Tested before the memory sums: the bound on n keeps the cast to int64_t and the product n *
    // perSample below in range.
    if (n > longest)
        raiseTooLong(n, longest);
    const uint64_t available = availableMemoryBytes();
    const uint64_t working = frameWorkingBytes(static_cast<int64_t>(n), grid);
    const uint64_t perSample = sizeof(double) * doublesPerSample;
    // The length reported is what the memory left beside this signal's working set would hold.
    // With 1000 MB available, a working set of 200 MB and 400 bytes per sample that is 800 MB /
    // 400 = 2 million samples. The test available > working prevents the unsigned subtraction from
    // wrapping to a huge length.
    if (working + n * perSample > available)
        raiseTooLong(n, available > working ? (available - working) / perSample : 0);
}

// Runs `work` without the GIL; the engine's refusals (std::invalid_argument) become ValueError.
template <typename Work> void run(Work&& work) {
    // Carries the message out of the section without the GIL, so that the Python exception is made
    // only once the GIL is held again. Empty means that nothing was refused. What `work` returns
    // is dropped, so callers hand results out through captured references or pointers.
    std::string refusal;
    withoutGil([&] {
        try {
            work();
        } catch (const std::invalid_argument& e) {
            refusal = e.what();
        }
    });
    if (!refusal.empty())
        throw py::value_error(refusal);
}

// Copies v into memory that the new NumPy array owns, so v may be a local or a temporary. It
// creates a Python object and therefore needs the GIL.
py::array_t<double> toArray(const std::vector<double>& v) {
    py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
    std::memcpy(out.mutable_data(), v.data(), v.size() * sizeof(double));
    return out;
}

// Returns the wavelet scales alone. The residual row has no scale, so the result is one shorter
// than the rows of frameCwt for the same arguments.
py::array_t<double> scalesOfFrame(const py::object& scales, int voices) {
    return toArray(gridOf(scales, voices).scales);
}

// Everything that touches Python (reading x, building the grid, allocating the result, wrapping
// progress) happens before run releases the GIL. The engine then writes straight into the array's
// memory.
py::array_t<double> frameCwt(const py::object& x, const py::object& scales, int voices,
                             const std::optional<int>& threads,
                             const std::optional<py::function>& progress) {
    const std::vector<double> signal = samplesOf(x, "x");
    const FrameGrid grid = gridOf(scales, voices);
    // The result takes one double per row and sample. The default grid runs from k = 0 to 52, 53
    // scales up to 64, which with the residual makes 54 rows: 432 bytes per sample, or 432 MB for
    // a million samples. The check precedes the allocation, so a signal that is too long gets a
    // message rather than a failed allocation.
    requireLength(signal.size(), grid, static_cast<uint64_t>(grid.rows()));
    useThreads(threads);
    const auto n = static_cast<py::ssize_t>(signal.size());
    py::array_t<double> out({static_cast<py::ssize_t>(grid.rows()), n});
    double* rows = out.mutable_data();
    const ProgressCallback tell = interruptible(progress);
    run([&] { frameAnalysis(signal.data(), n, grid, rows, 0, tell); });
    return out;
}

// The coefficients are read in place through c while the GIL is released; the local coefs keeps
// that memory alive until the synthesis ends.
py::array_t<double> iframeCwt(const py::object& coefsGiven, const py::object& scales, int voices,
                              const std::optional<int>& threads,
                              const std::optional<py::function>& progress) {
    const SampleArray coefs = realArray(coefsGiven, "coefs");
    const FrameGrid grid = gridOf(scales, voices);
    // The row count is all that ties the coefficients to the grid. The caller must repeat the
    // scales and voices of frame_cwt, since another grid with as many rows passes this test but
    // has other filters. ndim is tested first, because shape(1) exists only from two dimensions
    // up.
    if (coefs.ndim() != 2 || coefs.shape(0) != grid.rows() || coefs.shape(1) < 1)
        throw py::value_error("coefs must be a 2-D array of shape (" + std::to_string(grid.rows()) +
                              ", N): one row per scale of the frame and the residual last, as "
                              "frame_cwt returns them with the same scales and voices");
    const py::ssize_t n = coefs.shape(1);
    const double* c = coefs.data();
    requireFiniteCoefficients(coefs);
    // Just one double per sample, for y: the coefficients are in memory already, so the available
    // amount no longer includes them.
    requireLength(static_cast<size_t>(n), grid, 1);
    useThreads(threads);
    py::array_t<double> out(n);
    double* y = out.mutable_data();
    const ProgressCallback tell = interruptible(progress);
    run([&] { frameSynthesis(c, n, grid, y, 0, tell); });
    return out;
}

// Uses run, not noiseRefusedInKeywords, so a refusal keeps the engine's own words: this function
// has no noise keyword to suggest. sigma is captured by reference because run returns nothing.
double estimate(const py::object& x) {
    const std::vector<double> signal = samplesOf(x, "x");
    double sigma = 0.0;
    run([&] { sigma = estimateNoise(signal.data(), static_cast<int64_t>(signal.size())); });
    return sigma;
}

// The frame of a block grid as tarvex.dask gives it: None for the frame's own grid, else a grid
// of blocks (a grid_length, or (voices, min_freq, max_freq, rate)) completed to a frame.
FrameGrid blockFrame(const py::object& gridSpec) {
    if (gridSpec.is_none())
        return frameGrid({});
    const StreamGrid grid = blockGrid(gridSpec);
    // The added scales get the density of the grid they complete. A tuple (12, ...) gives 12
    // voices and (None, ...) gives kDefaultVoices, the default of log_scales too; a plain
    // grid_length has no voices of its own and takes kFrameVoices.
    const int voices =
        py::isinstance<py::tuple>(gridSpec)
            ? gridSpec.cast<py::tuple>()[0].cast<std::optional<int>>().value_or(kDefaultVoices)
            : kFrameVoices;
    try {
        return frameGrid(grid.scales, voices);
    } catch (const std::invalid_argument& e) {
        throw py::value_error(e.what());
    }
}

// Bytes a task of tarvex.dask holds for an overlapped block of n samples: the run on one thread
// (the settings library's memory rules) and Dask's three arrays beside it (the block as given,
// its overlapped copy, and the result handed back).
std::function<uint64_t(uint64_t)> blockBytes(const py::object& gridSpec, bool automatic) {
    // The grid is read from Python once, here. The function returned holds the plan by value and
    // touches no Python object, so _largest_block can call it for many lengths without rebuilding
    // the grid.
    const MemoryPlan plan = automatic ? withFrame(MemoryPlan::denoise(0), blockFrame(gridSpec))
                                      : withGrid(MemoryPlan::denoise(0), blockGrid(gridSpec), true);
    return [plan](uint64_t n) {
        // Must come before commandBytes, whose count is wanted for a run on one thread; the
        // setting goes back to 0 once the count is taken.
        setWorkerThreads(1); // what a task computes with
        // Dask's three arrays add 24 bytes per sample, 24 MB for a block of a million samples.
        const uint64_t bytes = commandBytes(plan, n) + 3 * n * sizeof(double);
        setWorkerThreads(0);
        return bytes;
    };
}

} // namespace

// Adds the functions to the module m. The docstrings joined from std::string are temporaries that
// live until their m.def call ends, which is enough because pybind11 keeps its own copy of the
// text.
void defineFrame(py::module_& m) {
    using namespace pybind11::literals;
    m.def(
        "_frame_reach",
        [](const py::object& gridSpec) { return frameDenoisePad(blockFrame(gridSpec)); }, "grid"_a,
        "Samples on each side of a block that its denoising from the noise over the frame of the "
        "grid (None: the frame's own) depends on.");
    m.def(
        "_block_bytes",
        [](const py::object& gridSpec, bool automatic, uint64_t samples) {
            return blockBytes(gridSpec, automatic)(samples);
        },
        "grid"_a, "automatic"_a, "samples"_a,
        "Bytes a task holds at its peak to denoise an overlapped block of `samples` samples (its "
        "overlap included) on one thread: the settings library's memory rules for the run, and "
        "Dask's three arrays beside it (the block as given and overlapped, the result). The grid "
        "as _grid_reach takes "
        "it, or as _frame_reach with `automatic`.");

    m.def(
        "_largest_block",
        [](const py::object& gridSpec, bool automatic, uint64_t bytes) {
            const auto need = blockBytes(gridSpec, automatic);
            const auto fits = [&](uint64_t n) { return need(n) <= bytes; };
            // The search needs a lower end that fits, so one sample is tried first. Dask's arrays
            // alone take 24 bytes for it, so a budget below 24 gives 0.
            return fits(1) ? largestThatFits(1, kLongestStreamedSignal, fits) : uint64_t{0};
        },
        "grid"_a, "automatic"_a, "bytes"_a,
        "A long overlapped block that fits in `bytes` (as _block_bytes counts), found by halving "
        "(the need is not monotone where the engine changes its layout); 0 if none.");

    m.def(
        "_block_finest",
        [](const py::object& block, py::ssize_t start, py::ssize_t stop, py::ssize_t first) {
            const std::vector<double> x = samplesOf(block, "block", firstOf(first));
            // Leaves 0 <= start < stop <= size, so at least one sample is asked for. Negative
            // positions are refused, not counted from the end as Python slices do.
            if (start < 0 || stop <= start || stop > static_cast<py::ssize_t>(x.size()))
                throw py::value_error("the block's own samples must lie within it");
            py::array_t<double> out(stop - start);
            double* magnitudes = out.mutable_data();
            // The mirror at the block's ends equals the whole signal's extension only at the
            // signal's own ends. Elsewhere the block needs _finest_reach samples of overlap
            // outside start and stop for these magnitudes to match those of the whole signal.
            withoutGil([&] {
                finestDetail(x.data(), static_cast<int64_t>(x.size()), start, stop, magnitudes);
            });
            return out;
        },
        "block"_a, "start"_a, "stop"_a, "first"_a = 0,
        "The magnitudes of the frame's finest row over block[start:stop], the block mirrored at "
        "its ends: the pieces of the noise's estimate (their median gives it, "
        "_noise_from_median).");
    // Takes no grid, unlike _frame_reach, because the noise's estimate does not depend on the grid
    // chosen for denoising.
    m.def("_finest_reach", &finestDetailReach,
          "Samples on each side of a block that its finest row depends on.");
    m.def(
        "_noise_from_median",
        [](double median, double largest, int64_t n) {
            return noiseRefusedInKeywords([&] { return noiseFromMedian(median, largest, n); });
        },
        "median"_a, "largest"_a, "n"_a,
        "The noise's sigma from the median of the finest row's magnitudes and the largest sample "
        "magnitude, as the whole signal's estimate finds it.");
    m.def(
        "_check_noise_length",
        [](int64_t n) { noiseRefusedInKeywords([&] { requireNoiseLength(n); }); }, "n"_a,
        "Raises the ValueError of the noise's estimate for a signal of n samples too short for "
        "it, before any sample is read.");
    m.def(
        "_block_denoise_auto",
        [](const py::object& block, const py::object& gridSpec, double sigma, py::ssize_t start,
           py::ssize_t stop, py::ssize_t first) {
            const std::vector<double> x = samplesOf(block, "block", firstOf(first));
            if (start < 0 || stop <= start || stop > static_cast<py::ssize_t>(x.size()))
                throw py::value_error("the block's own samples must lie within it");
            const FrameGrid grid = blockFrame(gridSpec);
            // The same thread count that blockBytes assumes; with more threads its figure would
            // not describe this run.
            setWorkerThreads(1);
            std::vector<double> y(x.size());
            // checkedNoise is called inside run, so a std::invalid_argument from it becomes a
            // ValueError just as one from frameDenoise does.
            run([&] {
                frameDenoise(x.data(), static_cast<int64_t>(x.size()), grid, checkedNoise(sigma),
                             y.data());
            });
            // The overlap is denoised only to give the samples inside their surroundings, then cut
            // off: a block of 1200 with start 100 and stop 1100 returns 1000 samples. As in
            // _block_finest, the overlap must cover the reach, here that of _frame_reach for the
            // same grid.
            return toArray(std::vector<double>(y.begin() + start, y.begin() + stop));
        },
        "block"_a, "grid"_a, "sigma"_a, "start"_a, "stop"_a, "first"_a = 0,
        "The denoising from the noise of block[start:stop] over the frame of the grid, against "
        "sigma, computed from the whole block, on one thread.");
    // Shared by three docstrings. It has to begin with a line break, since it is appended directly
    // to the end of their last line.
    static const char* const scalesDoc = R"doc(
scales : array_like, optional
    The grid's scales in samples, strictly ascending, finite and positive (for example
    ``window_scales(n)`` or ``log_scales(n)``). Scales are added down to 1/sqrt(2) (the scale
    whose row peaks at the Nyquist frequency) and wherever neighbours lie further apart than
    2^(1/voices). None (the default): 2^(k/voices)/sqrt(2) up to 64 samples.
voices : int, optional
    Scales per octave of the added scales (and of the default grid), 1 to 64; default 8.
threads : int, optional
    Worker threads (at least 1); None uses every core. Results do not depend on it.
progress : callable, optional
    Called as progress(done, total) after each block of the signal; an exception it raises (or
    Ctrl+C) stops the computation.)doc";

    // Only scales and voices apply here, so the shared text is cut where "threads :" begins. That
    // header must keep its spelling: if find missed it, substr would take the whole text and
    // document two parameters this function does not accept.
    m.def("frame_scales", &scalesOfFrame, "scales"_a = py::none(), py::kw_only(),
          "voices"_a = kFrameVoices,
          (std::string(R"doc(The scales of the rows of frame_cwt, without the residual.

Parameters
----------)doc") +
           std::string(scalesDoc).substr(0, std::string(scalesDoc).find("threads :")) +
           R"doc(
Returns
-------
numpy.ndarray
    float64, shape (R - 1,): ascending scales in samples; row j of frame_cwt is at scales[j].
)doc")
              .c_str());

    m.def("frame_cwt", &frameCwt, "x"_a, "scales"_a = py::none(), py::kw_only(),
          "voices"_a = kFrameVoices, "threads"_a = py::none(), "progress"_a = py::none(),
          (std::string(R"doc(The Mexican-hat transform with an exact inverse (iframe_cwt).

Row j is the convolution of x with the Mexican hat at scale s = frame_scales()[j], whose spectrum
is sqrt(2 pi s) (v s)^2 exp(-(v s)^2 / 2) with v = 2 sin(w / 2) (w in radians per sample): the
normalisation of cwt's rows (unit energy in the continuous limit), defined through its spectrum so
that scales below 1 are exact. The last row is the residual: a low-pass that carries the mean
and the trend below the coarsest scale. The signal is extended by its mirror image at both ends
(x[-1-n] = x[n]), so the rows have no edge effects and their N columns hold everything.

Parameters
----------
x : array_like
    The signal, shape (N,), N >= 1, finite values.)doc") +
           scalesDoc + R"doc(

Returns
-------
numpy.ndarray
    float64, shape (R, N): R - 1 wavelet rows in the order of frame_scales(), then the residual.
)doc")
              .c_str());

    // The defaults of scales and voices must stay equal to those of frame_cwt, or a round trip
    // with default arguments would build two different frames.
    m.def("iframe_cwt", &iframeCwt, "coefs"_a, "scales"_a = py::none(), py::kw_only(),
          "voices"_a = kFrameVoices, "threads"_a = py::none(), "progress"_a = py::none(),
          (std::string(R"doc(The exact inverse of frame_cwt, for modified coefficients too.

The canonical dual of the frame's rows weighted by their quadrature weights (their strip of
ln s, divided by s): each row filtered by q_j Psi_j(w) / S(w), S(w) = sum_j q_j Psi_j(w)^2 +
Phi(w)^2 the frame's total response, and the rows summed. Unmodified coefficients give the signal
back to about 1e-15 of its largest magnitude. Rows are mirrored at their ends as frame_cwt
mirrors the signal.

Parameters
----------
coefs : array_like
    Shape (R, N) as frame_cwt returns it for the same scales and voices, finite values.)doc") +
           scalesDoc + R"doc(

Returns
-------
numpy.ndarray
    float64, shape (N,): the signal.
)doc")
              .c_str());

    // 0.6745 is the median magnitude of a normal variable of unit deviation: a median of 1.349
    // gives 2.0 before the division by the row's response. A median is little moved by a few large
    // coefficients, so isolated sharp features hardly raise sigma.
    m.def("_estimate_noise", &estimate, "x"_a,
          R"doc(The standard deviation of white noise in x, estimated from its finest detail.

The median magnitude of the frame's finest row (scale 1/sqrt(2), peaking at the Nyquist
frequency) over 0.6745, divided by that row's response to unit white noise.

Parameters
----------
x : array_like
    The signal, shape (N,), N >= 1, finite values.

Returns
-------
float
    sigma, in the signal's units.

Raises
------
ValueError
    When the estimate is zero (a constant signal, or one without fine detail).
)doc");
}
