// SPDX-License-Identifier: GPL-3.0-or-later
// window_scales, scale_frequencies, cwt and reconstruct: the engine's grid, transform and
// reconstruction over NumPy arrays.
#include "binding.h"

#include "analysis.h"
#include "available_memory.h"
#include "mexican_hat.h"
#include "scale_frequency.h"
#include "threshold_choice.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The scales as the engine takes them: 1-D, each a finite number of at least 1.
std::vector<double> scalesOf(const py::handle& handle) {
    // The argument's name is passed along for use in error messages. An empty array passes all the
    // checks here: cwt answers it with a result of no rows, while reconstruct refuses it.
    const SampleArray scales = realArray(handle, "scales");
    if (scales.ndim() != 1)
        throw py::value_error("scales must be a 1-D array, not " + std::to_string(scales.ndim()) +
                              "-D");
    const double* v = scales.data();
    // The isfinite test is needed besides the comparison, because NaN < 1 is false and a NaN would
    // get through. The message names the first offending index, so for [1, 0.5, 0] it is scale 1.
    for (py::ssize_t i = 0; i < scales.shape(0); ++i)
        if (!std::isfinite(v[i]) || v[i] < 1)
            throw py::value_error("scale " + std::to_string(i) + " is " + std::to_string(v[i]) +
                                  "; scales are finite numbers of at least 1 (samples)");
    return std::vector<double>(v, v + scales.shape(0));
}

// Used both for window_scales and for cwt's default grid. The range is checked on the wide type
// before the cast, as makeScales takes an int: 3000000000 samples would not survive the
// conversion.
std::vector<double> windowScales(py::ssize_t n) {
    if (n < 1 || n > std::numeric_limits<int>::max())
        throw py::value_error("n must be a number of samples from 1 to " +
                              std::to_string(std::numeric_limits<int>::max()));
    return makeScales(static_cast<int>(n), kScaleCount);
}

// Copies, so the array owns its memory and v may be a temporary, as it is at both places where
// this is called.
py::array_t<double> toArray(const std::vector<double>& v) {
    py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
    std::memcpy(out.mutable_data(), v.data(), v.size() * sizeof(double));
    return out;
}

py::array_t<double> frequenciesOf(const py::object& scales, double rate) {
    checkRate(rate, keywordWords());
    return toArray(scaleFrequencies(scalesOf(scales), rate));
}

// The rows' normalisation by its keyword's name: whether the amplitude view is asked for.
bool amplitudeView(const std::string& normalization) {
    // The names are matched exactly, upper and lower case included; anything else raises instead
    // of falling back to the default.
    if (normalization == "window")
        return false;
    if (normalization == "amplitude")
        return true;
    throw py::value_error("normalization takes 'window' or 'amplitude', not '" + normalization +
                          "'");
}

// The steps go from cheap to costly: keywords, scales, a size check from the shape alone, the copy
// of the samples, a second size check, the result array, and last the transform without the GIL.
// Keep that order, so that a bad argument or a signal that is too long is refused before large
// memory is taken.
py::array_t<double> cwt(const py::object& x, const py::object& scales,
                        const std::string& normalization, const std::optional<int>& threads,
                        const std::optional<py::function>& progress) {
    // Done first so that a misspelt name fails before any work.
    const bool amplitude = amplitudeView(normalization);
    std::vector<double> grid;
    // With no scales given the grid has to wait, because it depends on the signal's length. Its
    // number of rows is known already, and that is all the first memory check needs.
    if (!scales.is_none())
        grid = scalesOf(scales);
    // The result and the engine's copy of the samples, checked from the array's shape before
    // anything is copied.
    const uint64_t r = scales.is_none() ? kScaleCount : grid.size();
    // Inputs whose length cannot be told in advance skip this check and are left to the second one
    // below.
    if (const std::optional<uint64_t> length = lengthOf(x); length && r > 0) {
        const uint64_t available = availableMemoryBytes();
        // Bytes for each sample: one column of the result and 8 for the engine's copy. With 800
        // rows the float64 column alone takes 6400 bytes. The comparison below divides the
        // available memory instead of multiplying the length, so it cannot overflow.
        const uint64_t perSample = transformBytes(1, r) + sizeof(double);
        // The length named leaves room for the caller's own array of that length too.
        if (*length > available / perSample)
            raiseTooLong(*length, available / (perSample + sizeof(double)));
    }
    // From here on the samples are a checked C++ copy, independent of the caller's array, which
    // other threads may change once the GIL is released.
    const std::vector<double> signal = samplesOf(x, "x");
    if (scales.is_none())
        grid = windowScales(static_cast<py::ssize_t>(signal.size()));
    useThreads(threads);
    const uint64_t n = signal.size();
    // Asked again because the copy has taken memory since the first check, and this is the only
    // check for inputs whose length was not known then. Only the result is counted now, as the
    // copy already exists. The test of r also keeps the division from being reached with no rows.
    const uint64_t available = availableMemoryBytes();
    if (r > 0 && transformBytes(n, r) > available)
        raiseTooLong(n, available / transformBytes(1, r));
    // Allocated while the GIL is held, as creating a NumPy array requires it. The engine fills it
    // in place, so there is no second buffer of this size.
    py::array_t<double> out({static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(n)});
    // An empty list of scales gives an array of shape (0, n), but only after x has passed its
    // checks.
    if (r == 0)
        return out;
    // The raw pointer is taken before the GIL is released, so the lambda writes memory without
    // going through the Python object. out keeps that memory alive.
    double* rows = out.mutable_data();
    // Built before the GIL is released, since it wraps the caller's Python function.
    const ProgressCallback tell = interruptible(progress);
    withoutGil([&] {
        waveletTransformInto(signal, grid, rows, tell);
        // The scaling runs in place after all rows are finished, so the window's rows are computed
        // the same way in both views.
        if (amplitude)
            for (uint64_t i = 0; i < r; ++i) {
                // The factor depends on the scale alone: e / (2 sqrt(2 pi s)) is about 0.542 at s
                // = 1 and 0.0542 at s = 100. One factor serves the whole row, so the row keeps its
                // shape.
                const double a = mexicanHatAmplitudeFactor(grid[i]);
                // Row i covers the elements from i * n up to (i + 1) * n, the end excluded: with n
                // = 1000, row 2 is 2000 to 2999.
                for (double *v = rows + i * n, *end = v + n; v != end; ++v)
                    *v *= a;
            }
    });
    return out;
}

py::array_t<double> reconstruct(const py::object& coefsGiven, const py::object& scales,
                                const py::object& x, const py::object& thresholdGiven, int minScale,
                                int maxScale, const std::optional<double>& thresholdValue,
                                const std::optional<int>& threads,
                                const std::optional<py::function>& progress) {
    // This object has to live until the computation ends, because the row headers made below point
    // into its memory.
    const SampleArray coefs = realArray(coefsGiven, "coefs");
    if (coefs.ndim() != 2)
        throw py::value_error("coefs must be a 2-D array (scales, samples), not " +
                              std::to_string(coefs.ndim()) + "-D");
    const std::vector<double> signal = samplesOf(x, "x");
    const std::vector<double> grid = scalesOf(scales);
    const py::ssize_t r = coefs.shape(0), n = coefs.shape(1);
    // These comparisons guard the raw pointer arithmetic below: each scale must have its row and
    // each sample its column. An empty grid is refused here, so at least one row exists from here
    // on.
    if (grid.empty() || static_cast<py::ssize_t>(grid.size()) != r ||
        n != static_cast<py::ssize_t>(signal.size()))
        throw py::value_error("coefs has the shape (" + std::to_string(r) + ", " +
                              std::to_string(n) + "); it must be (len(scales), len(x)) = (" +
                              std::to_string(grid.size()) + ", " + std::to_string(signal.size()) +
                              ")");
    // Must come before the search for the extremes: comparisons with NaN are false, so a NaN could
    // go unnoticed there.
    requireFiniteCoefficients(coefs);
    // The percentage is parsed and checked even when threshold_value is given and will replace it,
    // so a bad threshold raises in either case.
    const double threshold = percentOf(thresholdGiven, "threshold");
    checkSliders(SliderSettings{threshold, minScale, maxScale}, keywordWords());
    ThresholdChoice t;
    t.value = thresholdValue;
    checkThresholdChoice(t, false, keywordWords());
    useThreads(threads);
    // Headers over the caller's rows: nothing is copied and the engine never writes them.
    std::vector<cv::Mat> rows(static_cast<size_t>(r));
    // Row i starts i * n doubles into the C-ordered array. The const_cast is there only because
    // cv::Mat has no constructor for const data; writing through these headers would change the
    // caller's array.
    for (py::ssize_t i = 0; i < r; ++i)
        rows[i] =
            cv::Mat(1, static_cast<int>(n), CV_64F, const_cast<double*>(coefs.data()) + i * n);
    const ProgressCallback tell = interruptible(progress);
    const cv::Mat reco = withoutGil([&] {
        // Both extremes start from 0, so the range always includes it. Rows spanning -3 to 2 and
        // -1 to 4 give lo = -3 and hi = 4; coefficients that all lie between 2 and 5 give lo = 0
        // and hi = 5.
        double lo = 0, hi = 0;
        for (const cv::Mat& row : rows) {
            double a = 0, b = 0;
            cv::minMaxLoc(row, &a, &b);
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        // Turns the percentages into what reconstructSignal takes: bounds on the scales and a
        // threshold in the coefficients' units.
        const ReconstructionWindow w =
            reconstructionWindow(grid, lo, hi, threshold, minScale, maxScale);
        // An absolute threshold replaces only w.threshold; the scale bounds still come from the
        // sliders. What counts is whether it was given, not its value, so threshold_value=0
        // overrides a percentage too.
        cv::Mat result = reconstructSignal(signal, rows, grid, w.minScale, w.maxScale,
                                           thresholdValue ? *thresholdValue : w.threshold, tell);
        // Finite input is not enough: sums of very large coefficients can overflow to infinity, so
        // the result is checked as well before it is handed out.
        requireFiniteReconstruction(result);
        return result;
    });
    // Created only now that the GIL is held again. The copy is needed because reco frees its own
    // memory on return.
    py::array_t<double> out(n);
    std::memcpy(out.mutable_data(), reco.ptr<double>(0), static_cast<size_t>(n) * sizeof(double));
    return out;
}

} // namespace

// The defaults written here are what Python callers get, while the C++ functions have none of
// their own. A change to a default therefore belongs here and in the docstring beside it.
void defineTransform(py::module_& m) {
    using namespace py::literals;
    m.def(
        "window_scales", [](py::ssize_t n) { return toArray(windowScales(n)); }, "n"_a,
        R"doc(The window's 800 scales for a signal of n samples.

Parameters
----------
n : int
    Length of the signal, in samples (at least 1).

Returns
-------
numpy.ndarray
    float64, shape (800,): ascending scales in samples, the first 1.0, spaced by
    n / 8000 rounded once (scale i is i * step + 1).

Raises
------
ValueError
    n is below 1 or above 2**31 - 1.

Examples
--------
>>> tarvex.window_scales(1000)[:3]
array([1.   , 1.125, 1.25 ])
)doc");

    m.def("scale_frequencies", &frequenciesOf, "scales"_a, "rate"_a = 1.0,
          R"doc(The frequency of each scale: the peak of its kernel's spectrum.

Parameters
----------
scales : array_like
    Scales in samples, shape (R,), each at least 1. Converted to float64 (copied) if needed.
rate : float, optional
    Sampling rate in Hz. With the default 1.0 the frequencies are in cycles per sample.

Returns
-------
numpy.ndarray
    float64, shape (R,): rate * sqrt(2) / (2 pi s) for each scale s, in Hz (or cycles per
    sample), descending as the scales ascend. The kernel (1 - t^2) exp(-t^2 / 2) at t = u / s
    has the spectrum w^2 exp(-w^2 / 2) at w = s * 2 pi f, largest at w = sqrt(2).

Notes
-----
These are the frequencies of the rows of cwt(x, scales, normalization='amplitude'): a pure tone
peaks, across the rows, on the row whose frequency is the tone's. The window's rows
(normalization='window') grow as sqrt(s) for equal tones, so there a tone peaks on a coarser
row, labelled sqrt(2 / 2.5) = 0.894 times its frequency (11 % low).

Raises
------
ValueError
    A scale below 1 or not finite, scales not 1-D, or a rate that is not a positive number.
)doc");

    // Only x and scales may be given by position. scales defaults to None rather than to a grid,
    // because the default grid depends on the length of x.
    m.def("cwt", &cwt, "x"_a, "scales"_a = py::none(), py::kw_only(), "normalization"_a = "window",
          "threads"_a = py::none(), "progress"_a = py::none(),
          R"doc(The continuous wavelet transform with the Mexican hat, as the window computes it.

Row i is the centred convolution of x with the kernel (1 - t^2) exp(-t^2 / 2) sampled at
t = (l - 5 s) / s, l = 0 .. floor(10 s), divided by sqrt(s), with s = scales[i]: bit for bit
the rows the window and tarvex-batch compute. Samples beyond the signal's ends count as 0.

With normalization='amplitude' row i is further multiplied by e / (2 sqrt(2 pi s)), the
reciprocal of its filter's largest gain: a pure tone A cos(2 pi f t) then reads A (its
coefficients swing between -A and A) on the row whose scale_frequencies value is f, and less
on every other row. This is the view to read amplitudes and frequencies off; the window's rows
(the default) are those its reconstruction and thresholds work on, and give a tone of equal
amplitude coefficients in proportion to sqrt(s), peaking 11 % below its frequency.

Parameters
----------
x : array_like
    The signal, shape (N,), N >= 1, finite values. A contiguous float64 array is taken as it
    is; any other dtype or layout is first converted to one by NumPy (a copy). The engine works
    on its own copy of the samples (8 bytes a sample, beside the result's 8 bytes a coefficient).
scales : array_like, optional
    Scales in samples, shape (R,), each at least 1. Default: window_scales(N).
normalization : {'window', 'amplitude'}, optional
    'window' (default): the window's rows, bit for bit. 'amplitude': each row scaled so that a
    tone's ridge reads its amplitude, in the signal's unit, at its frequency.
threads : int, optional
    Worker threads for the engine, 1 to 4096 (default: one per core). Results do not depend
    on it. The setting is the process's own: it stays until the next call that sets it.
progress : callable, optional
    Called as progress(done, total) while the rows are computed; an exception it raises stops
    the computation and is raised again. Ctrl+C (KeyboardInterrupt) stops it too.

Returns
-------
numpy.ndarray
    float64, shape (R, N), C order: rows are scales, columns samples. The engine writes the
    rows straight into this array; it owns its memory.

Raises
------
ValueError
    x is not 1-D, is empty, or holds a NaN or an infinity; a scale is below 1; normalization
    is neither 'window' nor 'amplitude'.
MemoryError
    The result does not fit in the memory this process can take; the message names the
    longest signal that fits.

Examples
--------
>>> x = np.sin(np.arange(1000) / 27)
>>> tarvex.cwt(x).shape
(800, 1000)
)doc");

    // With the defaults nothing is left out: no magnitude is below a threshold of 0, and 0 to 100
    // percent keeps the whole range of scales. threshold is received as a Python object, so that
    // percentOf can take both whole and fractional numbers.
    m.def("reconstruct", &reconstruct, "coefs"_a, "scales"_a, "x"_a, py::kw_only(),
          "threshold"_a = 0, "min_scale"_a = 0, "max_scale"_a = 100,
          "threshold_value"_a = py::none(), "threads"_a = py::none(), "progress"_a = py::none(),
          R"doc(The signal rebuilt from given (possibly modified) coefficients, as the window does.

The sum over the kept scales of each coefficient row, with coefficients of magnitude below the
threshold set to 0, convolved back with its kernel and weighted s^(-5/2), times the grid's gain.
The weights and the gain are those of the window's grid for N samples and R rows
(window_scales(N) for R = 800); other scales get the same weights.

On grids coarser than the window's at 1000 samples (N > 1000 for 800 rows) the finest scales are
summed from scales finer than the grid's first rows, computed from x itself: x must then be the
signal the coefficients came from (its fine scales are not in coefs). On finer grids x is not
read beyond its checks.

Parameters
----------
coefs : array_like
    float64, shape (R, N), C order (others are converted: a copy). Never modified.
scales : array_like
    The R scales of the rows, ascending, in samples.
x : array_like
    The signal, shape (N,).
threshold : int or float, optional
    Percent (0..100, fractions too) of the largest coefficient magnitude in coefs: smaller ones
    are zeroed.
min_scale, max_scale : int, optional
    Percent (0..100) of the scale range kept, as the window's sliders.
threshold_value : float, optional
    An absolute threshold in the coefficients' units, instead of threshold.
threads, progress
    As for cwt.

Returns
-------
numpy.ndarray
    float64, shape (N,). The signal's mean does not come back (the kernels sum to about 0).

Raises
------
ValueError
    Shapes that do not match, percentages outside 0..100, min_scale > max_scale, values that
    are not finite, or a result too large to represent.
)doc");
}
