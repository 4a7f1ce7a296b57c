// SPDX-License-Identifier: GPL-3.0-or-later
// scalogram: the PNG, SVG or PDF export of tarvex-batch scalogram, from an array.
#include "binding.h"

#include "analysis.h"
#include "atomic_file.h"
#include "available_memory.h"
#include "memory_budget.h"
#include "messages.h"
#include "scalogram_drawing.h"
#include "streamed_denoise.h"
#include "streaming.h"

#include <QApplication>

#include <pybind11/stl/filesystem.h>

#include <clocale>
#include <cmath>
#include <filesystem>

namespace {

// Drawing needs an application object; a process that has none (a script, a notebook without a
// Qt event loop) gets one for good, on the offscreen platform unless one is chosen. Qt sets the
// C library's locale from the environment then; its numeric part goes back to "C", which Python
// and the formats' readers expect.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarvex";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives as long as the process
    std::setlocale(LC_NUMERIC, "C");
}

int colorMapOf(const std::string& name) {
    if (name == "alpha")
        return 0;
    if (name == "hue")
        return 1;
    if (name == "rgb")
        return 2;
    throw py::value_error("colormap takes 'alpha', 'hue' or 'rgb', not '" + name + "'");
}

std::string formatOf(const std::filesystem::path& path, const std::optional<std::string>& given) {
    std::string ext = path.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string format = given ? *given : (ext.empty() ? "" : ext.substr(1));
    if (format != "png" && format != "svg" && format != "pdf")
        throw py::value_error("the image is written as png, svg or pdf: path must end in .png, "
                              ".svg or .pdf, or format must name one");
    return format;
}

void scalogram(const py::object& x, const std::filesystem::path& path,
               const std::optional<double>& rate, const std::optional<py::ssize_t>& gridLength,
               const std::string& grid, const std::optional<int>& voices,
               const std::optional<double>& minFreq, const std::optional<double>& maxFreq,
               const std::string& colormap, bool contours, bool cone,
               const std::pair<int, int>& size, const std::optional<std::string>& format,
               const std::optional<std::string>& title, const std::optional<int>& threads,
               const std::optional<py::function>& progress) {
    const std::vector<double> samples = samplesOf(x, "x");
    if (rate && !(std::isfinite(*rate) && *rate > 0))
        throw py::value_error("rate takes a sampling rate in samples per second (Hz), a positive "
                              "number such as 250 or 44100");
    const StreamGrid scales = gridOf(GridChoice{gridLength, grid, voices, minFreq, maxFreq, rate},
                                     samples.size(), std::nullopt);
    const auto [width, height] = size;
    if (width < 16 || width > 20000 || height < 16 || height > 20000)
        throw py::value_error("size takes (width, height) in pixels, 16 to 20000 each");
    const ScalogramStyle style{colorMapOf(colormap), contours, cone};
    ScalogramPage page;
    page.format = formatOf(path, format);
    page.width = width;
    page.height = height;
    page.title = QString::fromStdString(title.value_or(path.filename().string()));
    useThreads(threads);
    const std::string refusal = memoryRefusal(
        withGrid(MemoryPlan::scalogram(0, width, height), scales, gridLength.has_value()),
        samples.size(), availableMemoryBytes());
    if (!refusal.empty()) {
        PyErr_SetString(PyExc_MemoryError, oneLine(refusal).c_str());
        throw py::error_already_set();
    }

    ensureApplication();
    const ScalogramFrame frame{static_cast<int64_t>(samples.size()), scales.scales,
                               rate.value_or(0.0)};
    // The image is computed at the width it is drawn at, as tarvex-batch computes it.
    const QSize drawn = scalogramRasterSize(frame, style, page);
    const ProgressCallback tell = interruptible(progress);
    const StreamedImage streamed = withoutGil([&] {
        StreamedImage s =
            streamedScalogram(samples, scales, drawn.width() > 0 ? drawn.width() : width, tell);
        if (!std::isfinite(s.coefMax - s.coefMin))
            throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
        return s;
    });
    QByteArray image;
    try {
        image = drawScalogram(streamed.image, 0.0, 1.0, frame, style, page);
    } catch (abi::__forced_unwind&) {
        throw; // the thread is being ended: it must go on unwinding
    } catch (...) {
        rethrowEngineFailure();
    }
    const std::string target = path.string();
    const std::string reason =
        image.isEmpty() ? std::string("the image could not be made") : withoutGil([&] {
            return writeFileAtomically(target, std::string_view(image.constData(), image.size()));
        });
    if (!reason.empty()) {
        PyErr_SetObject(PyExc_OSError,
                        py::make_tuple(0, oneLine(saveFailedText(reason)), target).ptr());
        throw py::error_already_set();
    }
}

} // namespace

void defineScalogram(py::module_& m) {
    using namespace py::literals;
    m.def("scalogram", &scalogram, "x"_a, "path"_a, py::kw_only(), "rate"_a = py::none(),
          "grid_length"_a = py::none(), "grid"_a = "linear", "voices"_a = py::none(),
          "min_freq"_a = py::none(), "max_freq"_a = py::none(), "colormap"_a = "alpha",
          "contours"_a = false, "cone"_a = false, "size"_a = std::pair<int, int>(1200, 600),
          "format"_a = py::none(), "title"_a = py::none(), "threads"_a = py::none(),
          "progress"_a = py::none(),
          R"doc(Writes the scalogram of x as tarvex-batch scalogram draws it: PNG, SVG or PDF.

The coefficient image (800 rows, as many columns as the plot has pixels; a column of many
samples shows the coefficient of largest magnitude among them) drawn like the window's view,
with its colour bar. With a rate the time axis reads in seconds (or min, h) and the scale axis
in Hz. The file is replaced whole or not at all.

Parameters
----------
x : array_like
    The signal, shape (N,), finite values (converted to float64 if needed: a copy).
path : str or os.PathLike
    The file to write; its extension gives the format unless format is given.
rate : float, optional
    Sampling rate in Hz, for axes in time and frequency.
grid_length : int, optional
    The grid the window uses for a piece of this many samples (default: the window's grid for
    N samples).
grid, voices, min_freq, max_freq : optional
    A logarithmic grid, as for denoise: drawn on a logarithmic frequency axis with a rate.
colormap : {'alpha', 'hue', 'rgb'}, optional
contours : bool, optional
    Draw the contour lines too.
cone : bool, optional
    Shade the cone of influence (where kernels reach past the signal's ends).
size : (int, int), optional
    (width, height) in pixels, 16 to 20000 each (SVG and PDF at 96 dots per inch).
format : {'png', 'svg', 'pdf'}, optional
title : str, optional
    The document's title (SVG, PDF); default: the file's name.
threads, progress
    As for cwt.

Raises
------
ValueError
    Bad x or options; coefficients too large to draw.
MemoryError
    The image does not fit in the memory left (the message names what would).
OSError
    The file could not be written (the reason in the message, the file name set).

Notes
-----
Drawing uses Qt: a process without a Qt application gets one (offscreen unless
QT_QPA_PLATFORM names a platform). Call it from one thread.
)doc");
}
