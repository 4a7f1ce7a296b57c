// SPDX-License-Identifier: GPL-3.0-or-later
// The scale grids of denoise and scalogram, made as tarvex-batch makes them; log_scales.
#include "binding.h"

#include "arguments.h"
#include "grid_options.h"

#include <cmath>

namespace {

GridOptions optionsOf(const GridChoice& g) {
    if (g.kind != "linear" && g.kind != "log")
        throw py::value_error("grid takes 'linear' (the window's) or 'log', not '" + g.kind + "'");
    GridOptions o;
    if (g.length) {
        if (*g.length < 1)
            throw py::value_error("grid_length takes a whole number of samples from 1");
        o.length =
            TimeValue{static_cast<double>(*g.length), TimeUnit::Samples, std::to_string(*g.length)};
    }
    o.logarithmic = g.kind == "log";
    if (g.voices && (*g.voices < 1 || *g.voices > 64))
        throw py::value_error("voices takes a whole number from 1 to 64");
    o.voices = g.voices;
    for (const std::optional<double>* f : {&g.minFreq, &g.maxFreq})
        if (*f && !(std::isfinite(**f) && **f > 0))
            throw py::value_error("min_freq and max_freq are frequencies, positive numbers (Hz "
                                  "with a rate, cycles per sample without)");
    o.minFreq = g.minFreq;
    o.maxFreq = g.maxFreq;
    if (!o.logarithmic && (o.voices || o.minFreq || o.maxFreq))
        throw py::value_error("voices, min_freq and max_freq are for grid='log'");
    if (o.logarithmic && o.length)
        throw py::value_error("grid='log' takes no grid_length: min_freq bounds its kernels");
    try {
        checkGridOptions(o);
    } catch (const UsageError& e) {
        throw py::value_error(e.message);
    }
    return o;
}

} // namespace

StreamGrid gridOf(const GridChoice& g, size_t samples, std::optional<uint64_t> pieceLength) {
    const GridOptions o = optionsOf(g);
    try {
        return gridFor(o, samples, g.rate.value_or(0.0), pieceLength);
    } catch (const GridError& e) {
        throw py::value_error(e.message);
    }
}

void defineGrids(py::module_& m) {
    using namespace py::literals;
    m.def(
        "log_scales",
        [](py::ssize_t n, int voices, const std::optional<double>& minFreq,
           const std::optional<double>& maxFreq, const std::optional<double>& rate) {
            if (n < 1)
                throw py::value_error("n must be a number of samples, at least 1");
            if (rate && !(std::isfinite(*rate) && *rate > 0))
                throw py::value_error("rate takes a sampling rate in samples per second (Hz)");
            GridChoice g;
            g.kind = "log";
            g.voices = voices;
            g.minFreq = minFreq;
            g.maxFreq = maxFreq;
            g.rate = rate;
            const std::vector<double> s = gridOf(g, static_cast<size_t>(n), std::nullopt).scales;
            return py::array_t<double>(static_cast<py::ssize_t>(s.size()), s.data());
        },
        "n"_a, py::kw_only(), "voices"_a = 16, "min_freq"_a = py::none(), "max_freq"_a = py::none(),
        "rate"_a = py::none(),
        R"doc(The logarithmic grid of tarvex-batch --grid=log for a signal of n samples.

Parameters
----------
n : int
    Length of the signal in samples: the default band reaches to a tenth of it.
voices : int, optional
    Scales per octave, 1 to 64 (default 16): consecutive scales differ by 2^(1/voices).
min_freq, max_freq : float, optional
    The band, in Hz with a rate, else in cycles per sample. Default: from the frequency of
    scale 1 down to that of 1 + n / 10 (the window's range). min_freq bounds the longest
    kernel, so that denoise(grid='log') streams in bounded memory at any length.
rate : float, optional
    Sampling rate in Hz.

Returns
-------
numpy.ndarray
    float64, shape (R,): ascending scales in samples.

Raises
------
ValueError
    Options out of range, or a min_freq at or above scale 1's frequency (the texts of
    tarvex-batch).
)doc");
}
