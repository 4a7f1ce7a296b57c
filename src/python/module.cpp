// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled part of the Python package `tarvex` (tarvex._tarvex): the engine's functions over
// NumPy arrays. The package's __init__.py re-exports them.
#include "binding.h"

#include "wavelet.h"

void defineFrame(py::module_& m); // frame.cpp

PYBIND11_MODULE(_tarvex, m) {
    m.doc() = "Tarvex's wavelet engine, formats and exports over NumPy arrays.";
    m.attr("__version__") = TARVEX_VERSION;
    // Every transform and reconstruction of a long signal allocates buffers of a few megabytes;
    // the engine's heap settings keep them from being mapped afresh each time.
    tuneHeapForLongSignals();
    defineTransform(m);
    defineGrids(m);
    defineDenoise(m);
    defineRead(m);
    defineScalogram(m);
    defineFrame(m);
}
