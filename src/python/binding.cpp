// SPDX-License-Identifier: GPL-3.0-or-later
#include "binding.h"

#include "analysis.h"
#include "available_memory.h"
#include "messages.h"

#include <cmath>
#include <new>
#include <unistd.h>

// Turns Python arguments into checked samples, numbers and callbacks for the engine, and the
// engine's exceptions into Python ones. samplesOf is the main way in: it checks memory from the
// array's shape, lets realArray convert, tests each value and copies the result. Stopping a run
// works through the interpreter's pending exception: the callback from interruptible leaves it set
// and returns false, and rethrowEngineFailure raises it once the engine has unwound. The message
// texts of the window are made fit for one line by oneLine, which turns each newline into a space.
std::string oneLine(std::string text) {
    text = withoutWindowAdvice(std::move(text));
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Judges by the dtype's kind letter alone: floats, signed and unsigned integers and bools pass,
// while strings, objects and dates are refused. Complex values are tested first to get a message
// of their own.
void requireRealDtype(const py::dtype& dtype, const char* name) {
    const char kind = dtype.kind();
    if (kind == 'c')
        throw py::type_error(std::string(name) +
                             " holds complex values; the transform takes real samples (pass "
                             "the real part, or the magnitude, explicitly)");
    if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
        throw py::type_error(std::string(name) + " must be an array of real numbers");
}

SampleArray realArray(const py::handle& x, const char* name) {
    // A masked array's mask would be dropped with the conversion: its masked samples analysed.
    if (py::isinstance(x, py::module_::import("numpy.ma").attr("MaskedArray")))
        throw py::type_error(std::string(name) +
                             " is a masked array, whose mask would be ignored: pass "
                             "x.compressed() (the unmasked samples) or x.filled(value)");
    // ensure clears NumPy's error and gives an empty handle when no array can be made of x, so the
    // TypeError is raised here with the argument's name.
    const py::array given = py::array::ensure(x);
    if (!given)
        throw py::type_error(std::string(name) + " must be an array of real numbers");
    // Has to come before the conversion to float64, after which complex input could no longer be
    // told from real input.
    requireRealDtype(given.dtype(), name);
    SampleArray a = SampleArray::ensure(given);
    if (!a)
        throw py::error_already_set();
    return a;
}

void requireFiniteCoefficients(const SampleArray& coefs) {
    // Splits a flat C-order index into row and column: with 1000 columns, i = 3500 is reported as
    // coefficient 3, 500. With no columns the size is 0 too, so the loop never divides by zero.
    const py::ssize_t n = coefs.ndim() == 2 ? coefs.shape(1) : 1;
    const double* c = coefs.data();
    for (py::ssize_t i = 0; i < coefs.size(); ++i)
        if (!std::isfinite(c[i]))
            throw py::value_error("coefficient " + std::to_string(i / n) + ", " +
                                  std::to_string(i % n) + " is " +
                                  (std::isnan(c[i]) ? "not a number (NaN)" : "infinite") +
                                  "; coefficients are finite numbers");
}

double percentOf(const py::handle& value, const char* name, const char* alternatives) {
    // Kept for the process's life: a static py::object would be released after the interpreter.
    static const py::handle real =
        py::object(py::module_::import("numbers").attr("Real")).release();
    // Python's bool is a subclass of int and would pass as a Real, so it is excluded first.
    if (!PyBool_Check(value.ptr()) && py::isinstance(value, real))
        return value.cast<double>();
    throw py::type_error(std::string(name) + " takes a percent (int or float)" +
                         (*alternatives ? std::string(" ") + alternatives : std::string()) +
                         ", not " + std::string(py::str(py::type::of(value).attr("__name__"))));
}

std::optional<uint64_t> lengthOf(const py::handle& x) {
    if (!py::isinstance<py::array>(x))
        return std::nullopt;
    const auto a = py::reinterpret_borrow<py::array>(x);
    if (a.ndim() != 1 || a.shape(0) == 0)
        return std::nullopt;
    return static_cast<uint64_t>(a.shape(0));
}

std::vector<double> samplesOf(const py::handle& handle, const char* name, uint64_t first) {
    if (const std::optional<uint64_t> n = lengthOf(handle)) {
        // The engine's copy, and NumPy's float64 copy first when the array is not one already.
        const uint64_t perSample = sizeof(double) * (py::isinstance<SampleArray>(handle) ? 1 : 2);
        const uint64_t available = availableMemoryBytes();
        // Dividing the memory avoids a product that could overflow. For an int32 array perSample
        // is 16: with 2400 bytes left, up to 150 samples pass, but a refusal names 2400 / 24 =
        // 100.
        if (*n > available / perSample) // the length named leaves room for the caller's array
            raiseTooLong(*n, available / (perSample + sizeof(double)));
    }
    const SampleArray x = realArray(handle, name);
    if (x.ndim() != 1)
        throw py::value_error(std::string(name) + " must be a 1-D array of samples, not " +
                              std::to_string(x.ndim()) + "-D");
    const py::ssize_t n = x.shape(0);
    if (n == 0)
        throw py::value_error(std::string(name) + " holds no sample");
    const double* v = x.data();
    // Positions are counted from `first`: i = 5 in a piece that starts at sample 7000 is reported
    // as sample 7005.
    for (py::ssize_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            throw py::value_error("sample " + std::to_string(first + i) + " is " +
                                  (std::isnan(v[i]) ? "not a number (NaN)" : "infinite") +
                                  "; only finite values can be analysed or written as text");
    // The engine reads this copy without the GIL, so Python code that changes the array meanwhile
    // cannot affect the run.
    return std::vector<double>(v, v + n);
}

ProgressCallback interruptible(const std::optional<py::function>& progress) {
    return [progress](int done, int total) {
        py::gil_scoped_acquire gil;
        // Runs the Python handlers of signals that have arrived, which happens on the main thread
        // only; a nonzero result means that a handler raised, and its exception stays set.
        if (PyErr_CheckSignals() != 0)
            return false;
        if (progress) {
            try {
                (*progress)(done, total);
            } catch (py::error_already_set& e) {
                e.restore(); // raised again by rethrowEngineFailure once the engine stopped
                return false;
            }
        }
        return true;
    };
}

void useThreads(const std::optional<int>& threads) {
    if (threads && (*threads < 1 || *threads > kMostWorkerThreads))
        throw py::value_error("threads must be at least 1 and at most " +
                              std::to_string(kMostWorkerThreads) + ", or None for every core");
    // None becomes 0, which stands for every core.
    setWorkerThreads(threads ? *threads : 0);
}

void raiseTooLong(uint64_t samples, uint64_t longest) {
    // error_already_set takes over the exception set in the interpreter, so it must be set first.
    // A plain std::bad_alloc would also reach Python as a MemoryError, but without this text.
    PyErr_SetString(PyExc_MemoryError, oneLine(signalTooLongText(samples, longest)).c_str());
    throw py::error_already_set();
}

void parkForExit() {
    // pause returns after a signal handler has run, hence the loop.
    for (;;)
        ::pause();
}

// Call it only from within a catch block, as a bare throw without a current exception ends the
// process, and with the GIL held, as it sets Python errors. In withoutGil the inner scope has
// taken the GIL back before the outer catch gets here. Exception types not listed pass through
// unchanged, for pybind11 to translate.
void rethrowEngineFailure() {
    try {
        throw;
    } catch (const AnalysisCancelled&) {
        // Without a pending exception the stop did not come from a signal or the user's callback,
        // and a RuntimeError is raised instead.
        if (PyErr_Occurred())
            throw py::error_already_set();
        throw std::runtime_error("the computation was cancelled");
    } catch (const ValuesTooLarge& e) {
        throw py::value_error(oneLine(e.stage == ValuesTooLarge::Stage::Analysis
                                          ? analysisFailedText(e.what())
                                          : reconstructionFailedText(e.what())));
    } catch (const ScaleNeedsMoreMemory& e) { // ScaleTooLarge is a ValueError through pybind11
        PyErr_SetString(PyExc_MemoryError, e.what());
        throw py::error_already_set();
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, oneLine(analysisFailedText(kNoMemoryReason)).c_str());
        throw py::error_already_set();
    } catch (const cv::Exception& e) {
        const std::string text = oneLine(analysisFailedText(engineFailureReason(e)));
        // OpenCV reports a failed allocation as its own exception with this code, so running out
        // of memory has to be told apart from its other failures here.
        if (e.code == cv::Error::StsNoMem) {
            PyErr_SetString(PyExc_MemoryError, text.c_str());
            throw py::error_already_set();
        }
        throw std::runtime_error(text);
    }
}
