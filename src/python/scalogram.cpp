// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex._scalogram: the PNG, SVG or PDF export of tarvex-batch scalogram, from an array. A
// module of its own, the only one that loads Qt; tarvex.scalogram imports it when called.
#include "binding.h"

#include "analysis.h"
#include "atomic_file.h"
#include "available_memory.h"
#include "grid_choice.h"
#include "image_choice.h"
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
    if (const std::optional<int> map = colorMapNamed(name))
        return *map;
    throw py::value_error("colormap takes " + std::string(kColorMapNames) + ", not '" + name + "'");
}

std::string formatOf(const std::filesystem::path& path, const std::optional<std::string>& given) {
    const std::string format = given ? *given : imageFormatOfName(path.string());
    if (!isImageFormat(format))
        throw py::value_error("the image is written as png, svg or pdf: path must end in .png, "
                              ".svg or .pdf, or format must name one");
    return format;
}

void scalogram(const py::object& x, const std::filesystem::path& path,
               const std::optional<double>& rate, const std::optional<py::ssize_t>& gridLength,
               const std::string& grid, const std::optional<int>& voices,
               const std::optional<double>& minFreq, const std::optional<double>& maxFreq,
               const std::optional<std::string>& colormap, bool contours, bool cone,
               const std::pair<int, int>& size, const std::optional<std::string>& format,
               const std::optional<std::string>& title, const std::optional<int>& threads,
               const std::optional<py::function>& progress) {
    const std::vector<double> samples = samplesOf(x, "x");
    const StreamGrid scales =
        gridOf(GridArguments{gridLength, grid, voices, minFreq, maxFreq, rate, false},
               samples.size(), std::nullopt);
    const auto [width, height] = size;
    for (const int side : {width, height})
        if (side < kSmallestImageSide || side > kLargestImageSide)
            throw py::value_error("size takes (width, height) in pixels, " +
                                  std::to_string(kSmallestImageSide) + " to " +
                                  std::to_string(kLargestImageSide) + " each");
    const ScalogramStyle style{colormap ? colorMapOf(*colormap) : defaultColorMap(rate.value_or(0)),
                               contours, cone};
    ScalogramPage page;
    page.format = formatOf(path, format);
    page.width = width;
    page.height = height;
    page.title = QString::fromStdString(title.value_or(path.filename().string()));
    useThreads(threads);
    const std::string refusal = memoryRefusal(
        withGrid(MemoryPlan::scalogram(0, width, height), scales, gridLength.has_value()),
        samples.size(), availableMemoryBytes(), keywordWords());
    if (!refusal.empty()) {
        PyErr_SetString(PyExc_MemoryError, oneLine(refusal).c_str());
        throw py::error_already_set();
    }

    ensureApplication();
    const ScalogramFrame frame{static_cast<int64_t>(samples.size()), scales.scales,
                               rate.value_or(0.0), std::string()};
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
        image = drawStreamedScalogram(streamed, frame, style, page);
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

PYBIND11_MODULE(_scalogram, m) {
    using namespace py::literals;
    m.doc() = "Tarvex's scalogram export (Qt), loaded by tarvex.scalogram when it is called.";
    translateSettingErrors();
    m.def("scalogram", &scalogram, "x"_a, "path"_a, py::kw_only(), "rate"_a = py::none(),
          "grid_length"_a = py::none(), "grid"_a = "linear", "voices"_a = py::none(),
          "min_freq"_a = py::none(), "max_freq"_a = py::none(), "colormap"_a = py::none(),
          "contours"_a = false, "cone"_a = false, "size"_a = std::pair<int, int>(1200, 600),
          "format"_a = py::none(), "title"_a = py::none(), "threads"_a = py::none(),
          "progress"_a = py::none(), "tarvex.scalogram, whose docstring says everything.");
}
