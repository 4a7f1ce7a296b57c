// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every function of the Python module shares: samples taken from NumPy arrays, results handed
// back as NumPy arrays that own their memory, the engine run without the GIL, progress and
// Ctrl+C reaching into a long computation, and the engine's failures as Python exceptions with
// the texts tarvex-batch prints.

#include "grid_choice.h"
#include "setting_words.h"
#include "stream_grid.h"
#include "wavelet.h"

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cxxabi.h>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

// Input arrays: float64 in C order. A contiguous float64 array is passed as it is; any other
// dtype or layout is converted by NumPy into a temporary copy (forcecast).
using SampleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// `x` as a float64 array in C order: as it is when it is one, else converted by NumPy (a copy).
// Throws TypeError (py::type_error) for complex values (their imaginary part would be lost), and
// for what is not an array of real numbers.
SampleArray realArray(const py::handle& x, const char* name);

// Throws the TypeError realArray throws for values of `dtype` (named `name`), without any array.
void requireRealDtype(const py::dtype& dtype, const char* name);

// Throws ValueError naming the first coefficient of the 2-D C-order `coefs` that is not finite:
// "coefficient 3, 500 is not a number (NaN)" (or "is infinite"); row, then column.
void requireFiniteCoefficients(const SampleArray& coefs);

// A percent given as `name`: an int or a float (NumPy's too), any fraction; the range is the
// settings library's to check. Throws TypeError for anything else, bools included (True is not
// 1 %), saying what the argument takes: "a percent (int or float)" and then `alternatives`
// ("or 'auto'") when not empty.
double percentOf(const py::handle& value, const char* name, const char* alternatives = "");

// The number of samples of `x` when it is already a 1-D NumPy array of at least one sample, read
// from its shape without converting or copying anything; nullopt otherwise (samplesOf converts it
// and refuses what it must). What lets a call check its memory before it holds anything.
std::optional<uint64_t> lengthOf(const py::handle& x);

// The samples of `x` (named `name` in messages) as the engine takes them. Throws ValueError (as
// py::value_error) unless x is 1-D, holds at least one sample, and every sample is a finite number:
// "sample 3 is not a number (NaN); only finite values can be analysed or written as text", as
// tarvex-batch says of a file. Raises MemoryError naming the longest signal that fits, before
// anything is converted, when the copy (and the conversion, for other dtypes and layouts) would
// not fit in the memory left.
// Where a block of tarvex.dask starts in its whole signal (`first`, at least 0).
inline uint64_t firstOf(py::ssize_t first) {
    if (first < 0)
        throw py::value_error("a block's first sample is at least 0");
    return static_cast<uint64_t>(first);
}

// With `first`, x is a piece of a longer signal starting at its sample `first`: the sample named
// in a refusal is counted in the whole signal.
std::vector<double> samplesOf(const py::handle& x, const char* name, uint64_t first = 0);

// A progress callback for the engine, called on the thread that runs the engine without the GIL:
// it takes the GIL, checks for signals (Ctrl+C raises KeyboardInterrupt) and calls the user's
// `progress(done, total)` when given; a pending exception of either asks the engine to stop. The
// exception stays set in the interpreter for rethrow() to raise once the engine has stopped.
ProgressCallback interruptible(const std::optional<py::function>& progress);

// Sets the engine's worker threads for the call: `threads` (1 to kMostWorkerThreads) or every
// core (None). Throws ValueError, naming the bounds, for a number outside them.
void useThreads(const std::optional<int>& threads);

// Runs `work` without the GIL and turns the engine's failures into Python exceptions: a stop asked
// by interruptible() re-raises the interpreter's pending exception (KeyboardInterrupt or the
// progress callback's); ValuesTooLarge -> ValueError; std::bad_alloc and the matrix library's
// out-of-memory -> MemoryError; other matrix library failures -> RuntimeError. Texts are those
// tarvex-batch prints for a file, on one line.
template <typename Work> auto withoutGil(Work&& work) -> decltype(work());

// Never returns: the thread waits for the process to end without touching the interpreter. For a
// (daemon) thread whose computation the module stopped at the interpreter's exit
// (stopComputations): taking the GIL back then would meet a finalizing interpreter. Python 3.12
// parks its own daemon threads so.
[[noreturn]] void parkForExit();

// Texts on one line, as tarvex-batch prints them after the file's name (without the window's
// advice to try another file).
std::string oneLine(std::string text);

// Raises MemoryError (py::error_already_set) with tarvex-batch's text for a signal of `samples`
// samples of which `longest` fit.
[[noreturn]] void raiseTooLong(uint64_t samples, uint64_t longest);

// The translation itself, for withoutGil; rethrows the current exception as a Python one.
[[noreturn]] void rethrowEngineFailure();

template <typename Work> auto withoutGil(Work&& work) -> decltype(work()) {
    try {
        py::gil_scoped_release release;
        try {
            return work();
        } catch (const AnalysisCancelled&) {
            if (computationsStopped())
                parkForExit();
            throw;
        } catch (abi::__forced_unwind&) {
            // The interpreter is ending this (daemon) thread, which asked for the GIL after the
            // exit began: the GIL is not taken back (that would end the thread again, inside the
            // unwinding), and the unwinding goes on, or the process aborts.
            release.disarm();
            throw;
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        rethrowEngineFailure();
    }
}

// The words of the module's messages: its keyword arguments ("threshold", "start"), and no
// program's name before a file's.
const SettingWords& keywordWords();

// Makes every SettingError of the settings library (a refusal in keywordWords()) reach Python as
// a ValueError with its message. Called once by each compiled module.
void translateSettingErrors();

// The grid keyword arguments of denoise and scalogram (grid_length, grid, voices, min_freq,
// max_freq), and the rate the frequencies are in.
struct GridArguments {
    std::optional<py::ssize_t> length;
    std::string kind = "linear"; // or "log"
    std::optional<int> voices;
    std::optional<double> minFreq, maxFreq;
    std::optional<double> rate;
    bool band = false; // denoise: min_freq and max_freq may select the band of the window's grid
};

// The settings library's grid choice for the arguments, checked as tarvex-batch checks its
// options. Throws ValueError for what it refuses.
GridChoice gridChoiceOf(const GridArguments& g);

// The grid the settings library makes for a signal of `samples` samples (gridFor), the window's
// grid for a piece of `pieceLength` samples when one is given (reference): the same grid
// tarvex-batch makes for the same settings. Throws ValueError for what it refuses.
StreamGrid gridOf(const GridArguments& g, size_t samples, std::optional<uint64_t> pieceLength);

// The grid tarvex.dask computes blocks over: an int is a grid_length (the window's grid for that
// many samples); a tuple (voices, min_freq, max_freq, rate) a logarithmic grid, which min_freq
// must bound. Throws ValueError for what it refuses.
StreamGrid blockGrid(const py::object& grid);

// Registered once by the module: defines every function of one area on `m`.
void defineTransform(py::module_& m);
void defineDenoise(py::module_& m);
void defineRead(py::module_& m);
void defineFrame(py::module_& m);
void defineGrids(py::module_& m);
