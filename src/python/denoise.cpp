// SPDX-License-Identifier: GPL-3.0-or-later
// denoise: tarvex-batch's streamed denoising of an array; and the pieces tarvex.dask puts together
// from it (a block's extremes, a block's reconstruction, the grid's reach).
#include "binding.h"

#include "analysis.h"
#include "available_memory.h"
#include "grid_choice.h"
#include "memory_budget.h"
#include "messages.h"
#include "streamed_denoise.h"
#include "streaming.h"
#include "threshold_choice.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

void checkPercentages(const SliderSettings& s) {
    checkSliders(s, keywordWords());
}

py::array_t<double> rowToArray(const cv::Mat& row, int from, int to) {
    py::array_t<double> out(to - from);
    std::memcpy(out.mutable_data(), row.ptr<double>(0) + from,
                static_cast<size_t>(to - from) * sizeof(double));
    return out;
}

// Refuses, as tarvex-batch refuses a file, a run that does not fit in memory.
void requireMemory(size_t samples, const StreamGrid& grid, bool fixedLength) {
    const std::string refusal = memoryRefusal(withGrid(MemoryPlan::denoise(0), grid, fixedLength),
                                              samples, availableMemoryBytes(), keywordWords());
    if (refusal.empty())
        return;
    PyErr_SetString(PyExc_MemoryError, oneLine(refusal).c_str());
    throw py::error_already_set();
}

// The settings of denoise, checked as the settings library checks tarvex-batch's options, before
// any sample is read: the sliders, the threshold's sources together, the grid.
ThresholdChoice checkedSettings(const std::optional<int>& threshold, int minScale, int maxScale,
                                const std::optional<py::ssize_t>& gridLength, bool hasReference,
                                const std::optional<double>& thresholdValue,
                                const GridArguments& grid) {
    checkPercentages(SliderSettings{threshold.value_or(0), minScale, maxScale});
    ThresholdChoice t;
    t.percent = threshold.value_or(0);
    t.percentGiven = threshold.has_value();
    t.value = thresholdValue;
    if (hasReference)
        t.reference = "reference";
    checkThresholdChoice(t, gridLength.has_value(), keywordWords());
    gridChoiceOf(grid);
    return t;
}

py::array_t<double> denoise(const py::object& x, const std::optional<int>& threshold, int minScale,
                            int maxScale, const std::optional<py::ssize_t>& gridLength,
                            const py::object& reference,
                            const std::optional<double>& thresholdValue, const std::string& grid,
                            const std::optional<int>& voices, const std::optional<double>& minFreq,
                            const std::optional<double>& maxFreq, const std::optional<double>& rate,
                            const std::optional<int>& threads,
                            const std::optional<py::function>& progress) {
    const bool hasReference = !reference.is_none();
    const GridArguments gridArguments{gridLength, grid, voices, minFreq, maxFreq, rate};
    ThresholdChoice t = checkedSettings(threshold, minScale, maxScale, gridLength, hasReference,
                                        thresholdValue, gridArguments);
    const SliderSettings s{t.percent, minScale, maxScale};
    const std::vector<double> samples = samplesOf(x, "x");
    if (hasReference)
        t.piece = samplesOf(reference, "reference");
    const StreamGrid g =
        gridOf(gridArguments, samples.size(),
               hasReference ? std::optional<uint64_t>(t.piece.size()) : std::nullopt);
    useThreads(threads);
    requireMemory(samples.size(), g, gridLength || hasReference);
    const ProgressCallback tell = interruptible(progress);
    const cv::Mat reco = withoutGil([&] {
        return streamedDenoise(
            samples, s, g, [&](int, int) { return tell; }, fixedThreshold(t, g));
    });
    return rowToArray(reco, 0, reco.cols);
}

// The grid tarvex.dask computes blocks over: an int is a grid_length (the window's grid for that
// many samples); a tuple (voices, min_freq, max_freq, rate) a logarithmic grid, which min_freq
// must bound (its default band depends on the whole signal's length, which a block does not know).
StreamGrid blockGrid(const py::object& grid) {
    if (!py::isinstance<py::tuple>(grid)) {
        GridChoice length;
        length.length = sampleCount(grid.cast<py::ssize_t>());
        checkGridChoice(length, keywordWords());
        return streamGrid(static_cast<int>(length.length->amount), kScaleCount);
    }
    using Log = std::tuple<std::optional<int>, std::optional<double>, std::optional<double>,
                           std::optional<double>>;
    const auto [voices, minFreq, maxFreq, rate] = grid.cast<Log>();
    if (!minFreq)
        throw py::value_error("a logarithmic grid of blocks needs min_freq to bound its kernels");
    return gridOf(GridArguments{std::nullopt, "log", voices, minFreq, maxFreq, rate}, 1,
                  std::nullopt);
}

// The samples of x between `start` and `stop` that a block owns, checked.
std::pair<int, int> ownedSpan(size_t n, py::ssize_t start, py::ssize_t stop) {
    if (start < 0 || stop <= start || stop > static_cast<py::ssize_t>(n))
        throw py::value_error("the block's own samples [" + std::to_string(start) + ", " +
                              std::to_string(stop) + ") must lie within its " + std::to_string(n) +
                              " samples");
    return {static_cast<int>(start), static_cast<int>(stop)};
}

} // namespace

void defineDenoise(py::module_& m) {
    using namespace py::literals;
    m.def("denoise", &denoise, "x"_a, "threshold"_a = py::none(), "min_scale"_a = 0, "max_scale"_a = 100,
          "grid_length"_a = py::none(), "reference"_a = py::none(),
          "threshold_value"_a = py::none(), py::kw_only(), "grid"_a = "linear",
          "voices"_a = py::none(), "min_freq"_a = py::none(), "max_freq"_a = py::none(),
          "rate"_a = py::none(), "threads"_a = py::none(), "progress"_a = py::none(),
          R"doc(The signal denoised with the window's sliders, streamed as tarvex-batch streams.

The values are those ``tarvex-batch denoise`` computes for the same samples and options, to the
last bit: the coefficients are computed from the signal, used and let go, so memory is the
signal, the result and a working set (any length that fits as two arrays works).

Parameters
----------
x : array_like
    The signal, shape (N,), finite values. A contiguous float64 array is taken as it is;
    other dtypes and layouts are converted by NumPy first (a copy). The engine works on its own
    copy of the samples (8 bytes per sample).
threshold : int, optional
    Percent (0..100) of the largest coefficient magnitude (of x, or of reference): smaller
    coefficients are zeroed. None (the default) is 0 %. A threshold above 0 takes a first pass
    over x for its largest coefficient.
min_scale, max_scale : int, optional
    Percent (0..100) of the grid's scale range kept, as the window's sliders.
grid_length : int, optional
    The grid the window uses for a piece of this many samples (--grid-length): time grows
    linearly with N and memory is bounded. Default: the window's grid for N samples.
reference : array_like, optional
    A piece (shape (M,)) chosen in the window: x is analysed with the piece's grid (as
    grid_length=M) and threshold is a percentage of the piece's largest coefficient, as the
    window computes it on the piece, so the result does not depend on the rest of x.
threshold_value : float, optional
    An absolute threshold in the coefficients' units, instead of threshold (with reference,
    the piece still gives the grid).
grid : {'linear', 'log'}, optional
    'log': the logarithmic grid of log_scales (voices per octave between two frequencies)
    instead of the window's; min_scale and max_scale are percentages of its index range.
voices, min_freq, max_freq : optional
    The logarithmic grid's voices per octave (default 16) and band (Hz with rate, else cycles
    per sample); min_freq bounds its longest kernel.
rate : float, optional
    Sampling rate in Hz, for min_freq and max_freq.
threads : int, optional
    Worker threads (default: one per core); results do not depend on it.
progress : callable, optional
    Called as progress(done, total); an exception it raises, or Ctrl+C, stops the run.

Returns
-------
numpy.ndarray
    float64, shape (N,), owning its memory (copied once from the engine's result).

Raises
------
ValueError
    x not 1-D, empty, or not finite; percentages outside 0..100; conflicting options; values
    too large to analyse or to represent (the texts tarvex-batch prints).
MemoryError
    x is longer than this machine can denoise; the message names the longest signal that fits
    (and, for the window's grid, a grid_length that would).

Examples
--------
>>> y = tarvex.denoise(x, threshold=10, max_scale=40, grid_length=2500)
)doc");

    m.def(
        "_check_denoise",
        [](const std::optional<int>& threshold, int minScale, int maxScale,
           const std::optional<py::ssize_t>& gridLength, bool hasReference,
           const std::optional<double>& thresholdValue, const std::string& grid,
           const std::optional<int>& voices, const std::optional<double>& minFreq,
           const std::optional<double>& maxFreq, const std::optional<double>& rate) {
            checkedSettings(threshold, minScale, maxScale, gridLength, hasReference,
                            thresholdValue,
                            GridArguments{gridLength, grid, voices, minFreq, maxFreq, rate});
        },
        "threshold"_a, "min_scale"_a, "max_scale"_a, "grid_length"_a, "has_reference"_a,
        "threshold_value"_a, "grid"_a, "voices"_a, "min_freq"_a, "max_freq"_a, "rate"_a,
        "Raises ValueError for the settings denoise refuses, as denoise refuses them, before any "
        "sample is read.");

    m.def(
        "_grid_reach",
        [](const py::object& gridSpec) {
            return streamedReach(blockGrid(gridSpec));
        },
        "grid"_a,
        "Samples on each side of a block that its reconstruction over the grid (grid_length, or "
        "(voices, min_freq, max_freq, rate) of a logarithmic one) depends on: the longest "
        "kernel's length.");

    m.def(
        "_window",
        [](const py::object& gridSpec, double coefMin, double coefMax, int threshold, int minScale,
           int maxScale) {
            const SliderSettings s{threshold, minScale, maxScale};
            checkPercentages(s);
            if (threshold != 0 && !std::isfinite(coefMax - coefMin))
                throw py::value_error(oneLine(analysisFailedText(kTooLargeToAnalyseReason)));
            const StreamGrid grid = blockGrid(gridSpec);
            const ReconstructionWindow w = sliderWindow(grid, coefMin, coefMax, s);
            return py::make_tuple(w.minScale, w.maxScale, w.threshold);
        },
        "grid"_a, "coef_min"_a, "coef_max"_a, "threshold"_a, "min_scale"_a, "max_scale"_a,
        "(min_scale, max_scale, threshold) in scales and coefficient units: the sliders' "
        "percentages over the grid (as _grid_reach takes it) with the given extremes.");

    m.def(
        "_reference_threshold",
        [](const py::object& reference, int percent, const py::object& gridSpec) {
            checkPercentages(SliderSettings{percent, 0, 100});
            const std::vector<double> piece = samplesOf(reference, "reference");
            const StreamGrid grid = gridSpec.is_none()
                                        ? streamGrid(static_cast<int>(piece.size()), kScaleCount)
                                        : blockGrid(gridSpec);
            return withoutGil([&] { return referenceThreshold(piece, grid, percent); });
        },
        "reference"_a, "threshold"_a, "grid"_a = py::none(),
        "The absolute threshold of `threshold` percent of the piece's largest coefficient "
        "magnitude on the grid (None: the window's grid for its length), as denoise(reference=) "
        "uses it.");

    m.def(
        "_block_extremes",
        [](const py::object& block, const py::object& gridSpec, py::ssize_t start,
           py::ssize_t stop) {
            const std::vector<double> x = samplesOf(block, "block");
            const auto [from, to] = ownedSpan(x.size(), start, stop);
            const StreamGrid grid = blockGrid(gridSpec);
            setWorkerThreads(1);
            const CoefficientExtremes e =
                withoutGil([&] { return streamedExtremesWithin(x, grid, from, to); });
            return py::make_tuple(e.min, e.max);
        },
        "block"_a, "grid"_a, "start"_a, "stop"_a,
        "(min, max) of the coefficients of block[start:stop] over the grid (as _grid_reach "
        "takes it), computed from the whole block (its overlap), on one thread.");

    m.def(
        "_block_denoise",
        [](const py::object& block, const py::object& gridSpec, double minScale, double maxScale,
           double threshold, py::ssize_t start, py::ssize_t stop) {
            const std::vector<double> x = samplesOf(block, "block");
            const auto [from, to] = ownedSpan(x.size(), start, stop);
            const StreamGrid grid = blockGrid(gridSpec);
            setWorkerThreads(1);
            const cv::Mat reco = withoutGil([&] {
                cv::Mat result = streamedReconstruction(x, grid, minScale, maxScale, threshold);
                requireFiniteReconstruction(result);
                return result;
            });
            return rowToArray(reco, from, to);
        },
        "block"_a, "grid"_a, "min_scale"_a, "max_scale"_a, "threshold"_a, "start"_a, "stop"_a,
        "The reconstruction of block[start:stop] over the grid (as _grid_reach takes it), with "
        "the scale window and absolute threshold given, computed from the whole block, on one "
        "thread.");
}
