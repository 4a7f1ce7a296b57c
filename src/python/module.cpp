// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled part of the Python package `tarvex` (tarvex._tarvex): the engine's functions over
// NumPy arrays, without Qt. The package's __init__.py re-exports them; the scalogram's export is
// a module of its own (tarvex._scalogram), loaded when it is called.
#include "binding.h"

#include "wavelet.h"

PYBIND11_MODULE(_tarvex, m) {
    m.doc() = "Tarvex's wavelet engine, formats and exports over NumPy arrays.";
    m.attr("__version__") = TARVEX_VERSION;
    // Every transform and reconstruction of a long signal allocates buffers of a few megabytes;
    // the engine's heap settings keep them from being mapped afresh each time.
    tuneHeapForLongSignals();
    translateSettingErrors();
    defineTransform(m);
    defineGrids(m);
    defineDenoise(m);
    defineRead(m);
    defineFrame(m);
    m.def(
        "_stop_engine",
        [] {
            py::gil_scoped_release release;
            stopComputations();
        },
        "Stops every computation of the engine and waits until none runs: registered with atexit "
        "by the package, so that daemon threads inside the engine end before the interpreter is "
        "torn down (they wait for the process's end without returning into Python).");
}
