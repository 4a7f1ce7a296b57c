// SPDX-License-Identifier: GPL-3.0-or-later
// denoise: tarvex-batch's streamed denoising of an array; and the pieces tarvex.dask puts together
// from it (a block's extremes, a block's reconstruction, the grid's reach).
#include "binding.h"

#include "analysis.h"
#include "available_memory.h"
#include "frame_denoise.h"
#include "grid_choice.h"
#include "memory_budget.h"
#include "messages.h"
#include "parallel.h"
#include "run_estimate.h"
#include "streamed_denoise.h"
#include "streaming.h"
#include "threshold_choice.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Denoises NumPy arrays and exposes the single steps so that a long signal can be processed in
// overlapping blocks. denoise checks its settings, then the memory, then takes the samples; an
// automatic threshold branches off to denoiseFromNoise and its frame, while other thresholds go
// through a grid, an optional band and streamedDenoise. The block functions work with a scale
// window and a threshold in absolute units, so that blocks computed apart agree with one another.
// Engine runs over samples go through withoutGil, and NumPy results are built after it returns.
// The underscore functions reuse denoise's own helpers, so both refuse the same settings.
void checkPercentages(const SliderSettings& s) {
    checkSliders(s, keywordWords());
}

// Copies columns from .. to - 1 of row 0 into a new array, so the matrix may be freed afterwards.
// A row is contiguous in memory, hence the single memcpy: from = 300 and to = 1300 copy 1000
// doubles, 8000 bytes. The range must lie within the row; for blocks, ownedSpan has checked it
// against the number of samples.
py::array_t<double> rowToArray(const cv::Mat& row, int from, int to) {
    py::array_t<double> out(to - from);
    std::memcpy(out.mutable_data(), row.ptr<double>(0) + from,
                static_cast<size_t>(to - from) * sizeof(double));
    return out;
}

// Refuses, as tarvex-batch refuses a file, a run that does not fit in memory: `held` when the
// engine's copy of the samples is held already, else counted too.
void requireMemory(size_t samples, const MemoryPlan& plan, bool held = true) {
    // The memory left is read afresh at each call. Once the samples have been copied it is already
    // smaller by their size, so `held` must be true then, or the copy would count twice.
    const std::string refusal =
        memoryRefusal(plan, samples, availableMemoryBytes(), keywordWords(), held);
    // An empty text means that the run fits.
    if (refusal.empty())
        return;
    PyErr_SetString(PyExc_MemoryError, oneLine(refusal).c_str());
    throw py::error_already_set();
}

// denoise's threshold: None (0 %), a percent (int or float), or 'auto' (set from the noise).
ThresholdChoice thresholdOf(const py::object& threshold, const std::optional<double>& noise) {
    ThresholdChoice t;
    t.noise = noise;
    // percentGiven stays false here, which keeps a missing threshold distinct from an explicit 0.
    if (threshold.is_none())
        return t;
    // The type is tested before the cast, which would throw for a number. A string other than
    // 'auto' falls through to percentOf, whose TypeError names 'auto' as the alternative.
    if (py::isinstance<py::str>(threshold) && threshold.cast<std::string>() == "auto") {
        t.automatic = true;
        return t;
    }
    t.percent = percentOf(threshold, "threshold", "or 'auto'");
    t.percentGiven = true;
    return t;
}

// The settings of denoise, checked as the settings library checks tarvex-batch's options, before
// any sample is read: the sliders, the threshold's sources together, the grid.
ThresholdChoice checkedSettings(const py::object& threshold, const std::optional<double>& noise,
                                int minScale, int maxScale,
                                const std::optional<py::ssize_t>& gridLength, bool hasReference,
                                const std::optional<double>& thresholdValue,
                                const GridArguments& grid) {
    ThresholdChoice t = thresholdOf(threshold, noise);
    // percentOf accepts a number of any size, so a threshold of 150 gets this far and is refused
    // by the slider check.
    const SliderSettings s{t.percent, minScale, maxScale};
    checkPercentages(s);
    // The absolute threshold joins the percentage in t before checkThresholdChoice, which has to
    // see the sources together to refuse a conflict.
    t.value = thresholdValue;
    // The settings check needs to know only that there is a reference. Its samples are not read
    // yet; denoise stores them in t.piece later.
    if (hasReference)
        t.reference = "reference";
    checkThresholdChoice(t, gridLength.has_value(), keywordWords(), s);
    // gridChoiceOf runs for its own checks as well: a grid setting it refuses raises here, before
    // any sample is read.
    checkFrequencyBand(gridChoiceOf(grid), t, s, keywordWords());
    return t;
}

// The band that min_freq and max_freq select on `grid` (frequencyBand), each value taken as
// another told by a UserWarning. Raises ValueError for a band that keeps no row; a warning turned
// into an error propagates.
std::optional<ScaleBounds> bandOf(const GridArguments& g, const StreamGrid& grid) {
    // A rate of 0.0 stands for an unknown one; the frequencies are then in cycles per sample
    // instead of Hz.
    const FrequencyBand band =
        frequencyBand(gridChoiceOf(g), grid, g.rate.value_or(0.0), keywordWords());
    // A compiled function has no Python frame of its own, so stack level 2 attributes the warning
    // to the caller of the Python code that called this module.
    for (const std::string& note : band.notes)
        if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 2) != 0)
            throw py::error_already_set();
    return band.scales;
}

// A UserWarning when the whole signal's grid, which the caller did not choose, will take long or
// much memory for n samples (longRunWarning); a warning turned into an error propagates, before
// anything is computed.
void warnOfLongRun(const GridArguments& g, const ThresholdChoice& t, const StreamGrid& grid,
                   size_t n) {
    // An empty text means that there is nothing to warn of.
    const std::string warning = longRunWarning(gridChoiceOf(g), t, grid, n, false, keywordWords());
    if (!warning.empty() && PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0)
        throw py::error_already_set();
}

// What denoise holds for n samples with these settings (a piece of `pieceLength` samples with
// reference): the frame's run with the threshold from the noise, else the streamed one.
MemoryPlan denoisePlan(const ThresholdChoice& t, const GridArguments& g, uint64_t n,
                       std::optional<uint64_t> pieceLength) {
    // The frame is made here just to size the plan; denoiseFromNoise makes it again, from the same
    // arguments, for the run itself. Both calls must keep the same arguments, or the memory
    // checked would be that of another frame.
    if (t.automatic)
        return withFrame(
            MemoryPlan::denoise(0),
            frameGridFor(gridChoiceOf(g), n, g.rate.value_or(0.0), keywordWords(), pieceLength));
    // The last argument is true when a grid_length or a piece fixes the grid, so that it does not
    // grow with the signal.
    return withGrid(MemoryPlan::denoise(0), gridOf(g, n, pieceLength),
                    g.length.has_value() || pieceLength.has_value());
}

// The threshold from the noise: the frame's denoiser over the frame the settings give.
py::array_t<double> denoiseFromNoise(const std::vector<double>& samples, const ThresholdChoice& t,
                                     const GridArguments& gridArguments,
                                     const std::optional<py::function>& progress) {
    // The check with the samples held, for the automatic path: denoise branches off before it
    // reaches its own second check.
    requireMemory(samples.size(), denoisePlan(t, gridArguments, samples.size(),
                                              t.reference ? std::optional<uint64_t>(t.piece.size())
                                                          : std::nullopt));
    // Only the piece's length shapes the frame; its samples reach the run through fixedNoise(t).
    const FrameGrid frame = frameGridFor(
        gridChoiceOf(gridArguments), samples.size(), gridArguments.rate.value_or(0.0),
        keywordWords(), t.reference ? std::optional<uint64_t>(t.piece.size()) : std::nullopt);
    bandOf(gridArguments, StreamGrid{}); // notes only: the frame takes no band of rows
    const ProgressCallback tell = interruptible(progress);
    std::vector<double> y;
    // Carries the refusal out of the section without the GIL. rethrowEngineFailure has no case for
    // std::invalid_argument, so uncaught it would reach Python without the hint that the noise
    // argument can replace the estimate.
    std::string refusal;
    withoutGil([&] {
        try {
            y = denoiseAuto(samples, fixedNoise(t), frame, nullptr, tell);
        } catch (const std::invalid_argument& e) { // the noise cannot be estimated
            refusal = e.what() + (" with " + keywordWords().noise + "=");
        }
    });
    if (!refusal.empty())
        throw py::value_error(refusal);
    // Creating a NumPy array needs the GIL, so the result waits in a vector until withoutGil has
    // returned.
    py::array_t<double> out(static_cast<py::ssize_t>(y.size()));
    std::memcpy(out.mutable_data(), y.data(), y.size() * sizeof(double));
    return out;
}

// The steps run from cheap to costly: settings, array shapes, copies, then the engine. A refused
// setting therefore raises before x is touched, whatever x holds. Steps moved ahead of
// checkedSettings would change which error a caller sees first.
py::array_t<double> denoise(const py::object& x, const py::object& threshold, int minScale,
                            int maxScale, const std::optional<py::ssize_t>& gridLength,
                            const py::object& reference,
                            const std::optional<double>& thresholdValue, const std::string& grid,
                            const std::optional<int>& voices, const std::optional<double>& minFreq,
                            const std::optional<double>& maxFreq, const std::optional<double>& rate,
                            const std::optional<double>& noise, const std::optional<int>& threads,
                            const std::optional<py::function>& progress) {
    const bool hasReference = !reference.is_none();
    const GridArguments gridArguments{gridLength, grid, voices, minFreq, maxFreq, rate, true};
    ThresholdChoice t = checkedSettings(threshold, noise, minScale, maxScale, gridLength,
                                        hasReference, thresholdValue, gridArguments);
    SliderSettings s{t.percent, minScale, maxScale};
    // Checked from the arrays' shapes before anything is copied; and again below, once held, for
    // what was not an array yet.
    if (const std::optional<uint64_t> length = lengthOf(x)) {
        // A reference given as a list has no length to read yet, and without it the grid and its
        // memory are unknown; the check then waits until the samples are held. The false counts
        // the copy of x that is still to be made.
        const std::optional<uint64_t> piece = lengthOf(reference);
        if (!hasReference || piece)
            requireMemory(*length, denoisePlan(t, gridArguments, *length, piece), false);
    }
    const std::vector<double> samples = samplesOf(x, "x");
    if (hasReference)
        t.piece = samplesOf(reference, "reference");
    useThreads(threads);
    // The frame's denoiser uses neither the slider settings in s nor a streamed grid, so this path
    // leaves before they are prepared.
    if (t.automatic)
        return denoiseFromNoise(samples, t, gridArguments, progress);
    // Stays empty without a reference, so that the grid follows the length of x. With a piece of
    // 2500 samples the window's grid is the one for 2500 samples, even when x holds a million.
    const std::optional<uint64_t> piece =
        hasReference ? std::optional<uint64_t>(t.piece.size()) : std::nullopt;
    requireMemory(samples.size(), denoisePlan(t, gridArguments, samples.size(), piece));
    const StreamGrid g = gridOf(gridArguments, samples.size(), piece);
    // The band is chosen among the rows of g, so it cannot be found before the grid exists. Its
    // warnings, like the one on the next line, come before any computation, so a warning turned
    // into an error costs no run.
    s.band = bandOf(gridArguments, g);
    warnOfLongRun(gridArguments, t, g, samples.size());
    const ProgressCallback tell = interruptible(progress);
    // The factory ignores its two arguments and hands out the same callback each time.
    // fixedThreshold is evaluated inside the lambda, so its work is also done without the GIL and
    // its failures are translated like those of the denoising.
    const cv::Mat reco = withoutGil([&] {
        return streamedDenoise(
            samples, s, g, [&](int, int) { return tell; }, fixedThreshold(t, g));
    });
    return rowToArray(reco, 0, reco.cols);
}

// The samples of x between `start` and `stop` that a block owns, checked.
std::pair<int, int> ownedSpan(size_t n, py::ssize_t start, py::ssize_t stop) {
    // The span is half-open, and stop may equal n: for 1600 samples, [300, 1300) and [300, 1600)
    // pass while [300, 1601) is refused. An empty span is refused too, since a block must own at
    // least one sample. n is cast to the signed type so that the comparison with stop is a signed
    // one.
    if (start < 0 || stop <= start || stop > static_cast<py::ssize_t>(n))
        throw py::value_error("the block's own samples [" + std::to_string(start) + ", " +
                              std::to_string(stop) + ") must lie within its " + std::to_string(n) +
                              " samples");
    return {static_cast<int>(start), static_cast<int>(stop)};
}

} // namespace

// The grid tarvex.dask computes blocks over: an int is a grid_length (the window's grid for that
// many samples); a tuple (voices, min_freq, max_freq, rate) a logarithmic grid, which min_freq
// must bound (its default band depends on the whole signal's length, which a block does not know).
StreamGrid blockGrid(const py::object& grid) {
    if (!py::isinstance<py::tuple>(grid)) {
        GridChoice length;
        // Whatever is not a tuple is read as an integer length. It is checked before a grid is
        // made from it, so a refused length raises a ValueError in the words of the keyword
        // arguments.
        length.length = sampleCount(grid.cast<py::ssize_t>());
        checkGridChoice(length, keywordWords());
        return streamGrid(static_cast<int>(length.length->amount), kScaleCount);
    }
    using Log = std::tuple<std::optional<int>, std::optional<double>, std::optional<double>,
                           std::optional<double>>;
    // The tuple must have exactly four entries; an entry of None becomes an empty optional, which
    // leaves that setting at its default.
    const auto [voices, minFreq, maxFreq, rate] = grid.cast<Log>();
    if (!minFreq)
        throw py::value_error("a logarithmic grid of blocks needs min_freq to bound its kernels");
    // No signal length is known here, so a fixed 1 is passed. The grid then depends on the tuple
    // alone, and blocks of different lengths get the same one.
    return gridOf(GridArguments{std::nullopt, "log", voices, minFreq, maxFreq, rate, false}, 1,
                  std::nullopt);
}

// The block functions are made to be chained. _grid_reach gives the overlap, _block_extremes the
// extremes of each block, _window turns the smallest minimum and the largest maximum into one
// window and threshold, and _block_denoise applies these to each block. With a reach of 300, the
// block that owns samples 1000 to 1999 is passed as x[700:2300] with start 300, stop 1300 and
// first 700.
void defineDenoise(py::module_& m) {
    using namespace py::literals;
    // The names are matched to denoise's parameters by position, so both lists must keep the same
    // order. Those from grid on can be passed by keyword only.
    m.def(
        "denoise", &denoise, "x"_a, "threshold"_a = py::none(), "min_scale"_a = 0,
        "max_scale"_a = 100, "grid_length"_a = py::none(), "reference"_a = py::none(),
        "threshold_value"_a = py::none(), py::kw_only(), "grid"_a = "linear",
        "voices"_a = py::none(), "min_freq"_a = py::none(), "max_freq"_a = py::none(),
        "rate"_a = py::none(), "noise"_a = py::none(), "threads"_a = py::none(),
        "progress"_a = py::none(),
        R"doc(The signal denoised with the window's sliders, or with a threshold set from the noise.

The values are those ``tarvex-batch denoise`` computes for the same samples and options, to the
last bit: the coefficients are computed from the signal, used and let go, so memory is the
signal, the result and a working set (any length that fits as two arrays works).

Parameters
----------
x : array_like
    The signal, shape (N,), finite values. A contiguous float64 array is taken as it is;
    other dtypes and layouts are converted by NumPy first (a copy). The engine works on its own
    copy of the samples (8 bytes per sample).
threshold : int, float or 'auto', optional
    Percent (0..100, fractions such as 2.5 too) of the largest coefficient magnitude (of x, or
    of reference): smaller coefficients are zeroed. None (the default) is 0 %. A threshold
    above 0 takes a first pass over x for its largest coefficient.
    'auto': the threshold is set from the noise. x is analysed by a frame of Mexican-hat rows
    down to the Nyquist frequency plus a low-pass residual (frame_cwt), each coefficient is
    shrunk against the noise's standard deviation times its row's response to white noise
    (a pilot hard threshold at 3.25 sigma, then two empirical Wiener stages), and the signal is
    rebuilt by the frame's exact inverse: the mean, the trend and the ends come back. The
    noise's sigma is estimated from the finest row (its median absolute value), on reference
    when one is given, else on x; noise gives it instead. Without grid settings the frame is
    its own logarithmic grid (8 per octave, scales 0.71 to 64); with grid, grid_length, voices,
    min_freq and max_freq, that grid completed down to the Nyquist frequency.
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
    per sample); min_freq bounds its longest kernel. On the window's grid (and grid_length's),
    min_freq and max_freq select the band instead of min_scale and max_scale: the rows whose
    frequency (scale_frequencies) lies between them, both included, are kept; a value beyond
    the grid's rows is taken as its end, with a UserWarning, and a band between two
    neighbouring rows raises ValueError.
rate : float, optional
    Sampling rate in Hz, for min_freq and max_freq.
noise : float, optional
    With threshold='auto': the noise's standard deviation in the signal's unit (>= 0; 0 keeps
    every coefficient and gives x back to rounding), instead of its estimate.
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
    x not 1-D, empty, or not finite; percentages outside 0..100; conflicting settings; a noise
    that is negative or not finite; 'auto' on a signal whose noise cannot be estimated (a
    constant); values too large to analyse or to represent.
TypeError
    threshold neither a number, None nor 'auto' (a bool is not a percent).
MemoryError
    x is longer than this machine can denoise; the message names the longest signal that fits
    (and, for the window's grid, a grid_length that would).

Examples
--------
>>> y = tarvex.denoise(x, threshold=10, max_scale=40, grid_length=2500)
>>> y = tarvex.denoise(x, threshold='auto')
)doc");

    m.def(
        "_check_denoise",
        [](const py::object& threshold, int minScale, int maxScale,
           const std::optional<py::ssize_t>& gridLength, bool hasReference,
           const std::optional<double>& thresholdValue, const std::string& grid,
           const std::optional<int>& voices, const std::optional<double>& minFreq,
           const std::optional<double>& maxFreq, const std::optional<double>& rate,
           const std::optional<double>& noise) {
            // Called for its exceptions; the returned choice is dropped. The grid arguments are
            // built as in denoise, with band true, so that both accept the same settings.
            checkedSettings(threshold, noise, minScale, maxScale, gridLength, hasReference,
                            thresholdValue,
                            GridArguments{gridLength, grid, voices, minFreq, maxFreq, rate, true});
        },
        "threshold"_a, "min_scale"_a, "max_scale"_a, "grid_length"_a, "has_reference"_a,
        "threshold_value"_a, "grid"_a, "voices"_a, "min_freq"_a, "max_freq"_a, "rate"_a,
        "noise"_a = py::none(),
        "Raises ValueError for the settings denoise refuses, as denoise refuses them, before any "
        "sample is read.");

    m.def(
        "_check_real",
        [](const py::object& dtype, const std::string& name) {
            // from_args accepts what numpy.dtype accepts, so a name such as 'complex64' works as
            // well as a dtype object, and that one raises the TypeError for complex values.
            requireRealDtype(py::dtype::from_args(dtype), name.c_str());
        },
        "dtype"_a, "name"_a,
        "Raises the TypeError denoise raises for an array of this dtype (complex values, or "
        "values that are not numbers), named `name`.");

    m.def(
        "_grid_reach",
        [](const py::object& gridSpec) { return streamedReach(blockGrid(gridSpec)); }, "grid"_a,
        "Samples on each side of a block that its reconstruction over the grid (grid_length, or "
        "(voices, min_freq, max_freq, rate) of a logarithmic one) depends on: the longest "
        "kernel's length.");

    m.def(
        "_window",
        [](const py::object& gridSpec, double coefMin, double coefMax, double threshold,
           int minScale, int maxScale, const std::optional<std::pair<double, double>>& band) {
            // The threshold passed in is a percentage, while the one returned is in coefficient
            // units.
            SliderSettings s{threshold, minScale, maxScale};
            checkPercentages(s);
            // The pair has the form that _band returns: two scales, not percentages.
            if (band)
                s.band = ScaleBounds{band->first, band->second};
            // The difference can overflow although both extremes are finite: 1e308 - (-1e308)
            // exceeds the largest double, about 1.8e308, and becomes infinite. Extremes that are
            // NaN are caught too. At 0 percent the test is skipped.
            if (threshold != 0 && !std::isfinite(coefMax - coefMin))
                throw py::value_error(oneLine(analysisFailedText(kTooLargeToAnalyseReason)));
            const StreamGrid grid = blockGrid(gridSpec);
            // Converting the percentages once, from the extremes of the whole signal, gives each
            // block the same cut; extremes taken block by block would zero different coefficients
            // on either side of a seam.
            const ReconstructionWindow w = sliderWindow(grid, coefMin, coefMax, s);
            return py::make_tuple(w.minScale, w.maxScale, w.threshold);
        },
        "grid"_a, "coef_min"_a, "coef_max"_a, "threshold"_a, "min_scale"_a, "max_scale"_a,
        "band"_a = py::none(),
        "(min_scale, max_scale, threshold) in scales and coefficient units: the sliders' "
        "percentages over the grid (as _grid_reach takes it) with the given extremes.");

    m.def(
        "_band",
        [](py::ssize_t gridLength, const std::optional<double>& minFreq,
           const std::optional<double>& maxFreq, const std::optional<double>& rate) {
            const GridArguments g{gridLength, "linear", std::nullopt, minFreq, maxFreq, rate, true};
            // The grid length in g decides the grid, so the 1 given as the number of samples only
            // fills the place.
            const std::optional<ScaleBounds> b = bandOf(g, gridOf(g, 1, std::nullopt));
            // Both arms of the conditional must have one type, hence the py::object around the
            // tuple and around None.
            return b ? py::object(py::make_tuple(b->minScale, b->maxScale))
                     : py::object(py::none());
        },
        "grid_length"_a, "min_freq"_a, "max_freq"_a, "rate"_a,
        "The scale window (min_scale, max_scale) that min_freq and max_freq select on the window's "
        "grid for grid_length samples, as denoise selects it (None without them); a UserWarning "
        "for each value taken as another; ValueError for a band that keeps no scale.");

    m.def(
        "_reference_threshold",
        [](const py::object& reference, double percent, const py::object& gridSpec) {
            // Just the percentage is in question here, so the full scale range, 0 to 100,
            // completes the settings.
            checkPercentages(SliderSettings{percent, 0, 100});
            const std::vector<double> piece = samplesOf(reference, "reference");
            const StreamGrid grid = gridSpec.is_none()
                                        ? streamGrid(static_cast<int>(piece.size()), kScaleCount)
                                        : blockGrid(gridSpec);
            // The piece and the grid are made beforehand, since reading Python objects needs the
            // GIL; the lambda touches plain C++ data only.
            return withoutGil([&] { return referenceThreshold(piece, grid, percent); });
        },
        "reference"_a, "threshold"_a, "grid"_a = py::none(),
        "The absolute threshold of `threshold` percent of the piece's largest coefficient "
        "magnitude on the grid (None: the window's grid for its length), as denoise(reference=) "
        "uses it.");

    m.def(
        "_block_extremes",
        [](const py::object& block, const py::object& gridSpec, py::ssize_t start, py::ssize_t stop,
           py::ssize_t first) {
            const std::vector<double> x = samplesOf(block, "block", firstOf(first));
            // Checked before the grid is made and the engine runs, so a wrong span costs no
            // computation.
            const auto [from, to] = ownedSpan(x.size(), start, stop);
            const StreamGrid grid = blockGrid(gridSpec);
            // One worker per call keeps several blocks computed at the same time from each
            // starting a worker on every core.
            setWorkerThreads(1);
            // The whole block is analysed, but the extremes are taken from the columns it owns.
            // Coefficients in the overlap lie near the block's cut ends, where they can differ
            // from those of the whole signal, and would distort the common minimum and maximum.
            const CoefficientExtremes e =
                withoutGil([&] { return streamedExtremesWithin(x, grid, from, to); });
            return py::make_tuple(e.min, e.max);
        },
        "block"_a, "grid"_a, "start"_a, "stop"_a, "first"_a = 0,
        "(min, max) of the coefficients of block[start:stop] over the grid (as _grid_reach "
        "takes it), computed from the whole block (its overlap), on one thread.");

    m.def(
        "_block_denoise",
        [](const py::object& block, const py::object& gridSpec, double minScale, double maxScale,
           double threshold, py::ssize_t start, py::ssize_t stop, py::ssize_t first) {
            const std::vector<double> x = samplesOf(block, "block", firstOf(first));
            const auto [from, to] = ownedSpan(x.size(), start, stop);
            const StreamGrid grid = blockGrid(gridSpec);
            setWorkerThreads(1);
            const cv::Mat reco = withoutGil([&] {
                cv::Mat result = streamedReconstruction(x, grid, minScale, maxScale, threshold);
                // Runs inside the lambda, so that what it throws is translated like the engine's
                // own failures. It looks at the whole block, overlap included.
                requireFiniteReconstruction(result);
                return result;
            });
            // Cuts the overlap off: a block of 1600 samples with start 300 and stop 1300 returns
            // 1000 values, so the results of neighbouring blocks can be joined end to end.
            return rowToArray(reco, from, to);
        },
        "block"_a, "grid"_a, "min_scale"_a, "max_scale"_a, "threshold"_a, "start"_a, "stop"_a,
        "first"_a = 0,
        "The reconstruction of block[start:stop] over the grid (as _grid_reach takes it), with "
        "the scale window and absolute threshold given, computed from the whole block, on one "
        "thread.");
}
