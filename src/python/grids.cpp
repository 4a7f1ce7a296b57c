// SPDX-License-Identifier: GPL-3.0-or-later
// The scale grids of denoise and scalogram, made by the settings library as tarvex-batch makes
// them; log_scales; the module's words for the library's messages.
#include "binding.h"

#include "grid_choice.h"
#include "threshold_choice.h"

// Built on the first call and kept for the life of the process, so callers may hold the reference.
// C++ guarantees that a local static is initialised once even when threads race to it.
const SettingWords& keywordWords() {
    static const SettingWords words = [] {
        SettingWords w;
        w.choice = {"channel=", "column=", "time_column=", "decimal_comma=True"};
        w.threshold = "threshold";
        w.thresholdValue = "threshold_value";
        w.reference = "reference";
        w.minScale = "min_scale";
        w.maxScale = "max_scale";
        w.automatic = "threshold='auto'";
        // Stored without "=": noiseRefusedInKeywords appends it, so adding one here would double
        // it in that message.
        w.noise = "noise";
        w.gridLength = "grid_length";
        w.grid = "grid";
        w.voices = "voices";
        w.minFreq = "min_freq";
        w.maxFreq = "max_freq";
        w.logGrid = "grid='log'";
        w.rate = "rate";
        w.from = "start";
        w.to = "stop";
        w.orientation = "orientation";
        w.variable = "variable=";
        w.format = "format";
        w.size = "size";
        w.textOutput = "a text file";
        return w;
    }();
    return words;
}

// An exception that is not a SettingError leaves the lambda again, and pybind11 then offers it to
// the translators registered earlier. Registration is needed once, before a SettingError can reach
// Python.
void translateSettingErrors() {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const SettingError& e) {
            PyErr_SetString(PyExc_ValueError, oneLine(e.message).c_str());
        }
    });
}

GridChoice gridChoiceOf(const GridArguments& g) {
    const SettingWords& words = keywordWords();
    // The comparison is exact, so 'Log' is refused as well.
    if (g.kind != "linear" && g.kind != "log")
        throw py::value_error("grid takes 'linear' (the window's) or 'log', not '" + g.kind + "'");
    GridChoice o;
    // Tests whether a length was given, not its value: a 0 goes to sampleCount instead of passing
    // for the default.
    if (g.length)
        o.length = sampleCount(*g.length);
    o.logarithmic = g.kind == "log";
    o.voices = g.voices;
    o.minFreq = g.minFreq;
    o.maxFreq = g.maxFreq;
    o.bandOnWindowGrid = g.band;
    // The rate is only checked here. GridChoice does not receive it; gridOf hands it to gridFor
    // separately.
    if (g.rate)
        checkRate(*g.rate, words);
    // Comes last because it judges the settings together, once all of them are filled in.
    checkGridChoice(o, words);
    return o;
}

// A missing rate is passed as 0.0, and frequencies then count in cycles per sample.
StreamGrid gridOf(const GridArguments& g, size_t samples, std::optional<uint64_t> pieceLength) {
    return gridFor(gridChoiceOf(g), samples, g.rate.value_or(0.0), keywordWords(), pieceLength);
}

void defineGrids(py::module_& m) {
    using namespace py::literals;
    // For n = 1000 the default band runs from scale 1 to 1 + 1000 / 10 = 101, about 6.7 octaves,
    // so 16 voices give roughly 107 scales.
    m.def(
        "log_scales",
        [](py::ssize_t n, int voices, const std::optional<double>& minFreq,
           const std::optional<double>& maxFreq, const std::optional<double>& rate) {
            // n is signed so that a negative number is caught here; the cast to size_t below would
            // turn it into a huge length.
            if (n < 1)
                throw py::value_error("n must be a number of samples, at least 1");
            GridArguments g;
            g.kind = "log";
            g.voices = voices;
            g.minFreq = minFreq;
            g.maxFreq = maxFreq;
            g.rate = rate;
            const std::vector<double> s = gridOf(g, static_cast<size_t>(n), std::nullopt).scales;
            // Without a base object pybind11 copies the data, so the array outlives the local
            // vector s.
            return py::array_t<double>(static_cast<py::ssize_t>(s.size()), s.data());
        },
        "n"_a, py::kw_only(), "voices"_a = kDefaultVoices, "min_freq"_a = py::none(),
        "max_freq"_a = py::none(), "rate"_a = py::none(),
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
    Settings out of range, or a min_freq at or above scale 1's frequency.
)doc");
}
