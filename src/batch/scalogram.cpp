// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"
#include "commands.h"
#include "input.h"
#include "messages.h"
#include "progress.h"

#include "analysis.h"
#include "analysis_state.h"
#include "plot.h"
#include "wavelet.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <qwt_plot_renderer.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Renders the scalogram of the analysis state like the window's spectrogram, into `target` as
// PNG, SVG or PDF by `format`, through a temporary file that replaces the target only when
// complete. SVG and PDF documents carry `title`.
std::string renderScalogram(const fs::path& target, const std::string& format, int colorMap,
                            bool contours, int width, int height, const std::string& title) {
    Plot plot;
    plot.setColorMap(colorMap);
    plot.showSpectrogram(true);
    plot.showContour(contours);
    // The renderer names SVG and PDF documents after the plot's title; the title itself is not
    // drawn, so that the image is the window's.
    plot.setTitle(QString::fromStdString(title));
    // The whole image and nothing else: autoscaling would round the axes up to tick values and
    // leave an empty band beside the image.
    plot.setAxisScale(QwtPlot::xBottom, 0.0, static_cast<double>(sgnlData.size()));
    plot.setAxisScale(QwtPlot::yLeft, 0.0, static_cast<double>(scaleData.size()));
    plot.resize(width, height);
    plot.replot();
    QwtPlotRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardTitle, true);
    const fs::path temporary = target.string() + ".partial";
    const QString tempName = QString::fromStdString(temporary.string());
    bool ok = false;
    if (format == "png") {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&plot, &painter, QRectF(0, 0, width, height));
        painter.end();
        ok = image.save(tempName, "PNG");
    } else {
        // Page size in millimetres for the pixel size at 96 dots per inch.
        const double dpi = 96.0;
        renderer.renderDocument(&plot, tempName, QString::fromStdString(format),
                                QSizeF(width * 25.4 / dpi, height * 25.4 / dpi),
                                static_cast<int>(dpi));
        std::error_code ec;
        ok = fs::file_size(temporary, ec) > 0 && !ec;
    }
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::error_code ec;
        fs::remove(temporary, ec);
        return "the image could not be written";
    }
    return {};
}

// Qt's offscreen platform wants a private runtime folder and warns on every run without one; a
// folder of our own is made when the environment names none, and removed afterwards.
class RuntimeFolder {
public:
    RuntimeFolder() {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return;
        char pattern[] = "/tmp/tarvex-batch-XXXXXX";
        if (mkdtemp(pattern)) { // mode 0700, as Qt requires
            made = pattern;
            qputenv("XDG_RUNTIME_DIR", pattern);
        }
    }
    ~RuntimeFolder() {
        if (made.empty())
            return;
        std::error_code ec;
        fs::remove_all(made, ec);
        qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::string made;
};

struct Options {
    int colorMap = 0;
    bool contours = false;
    int width = 1200, height = 600;
    fs::path target;
    std::string file;
    std::string format; // png, svg or pdf
};

Options readOptions(const std::vector<std::string>& args) {
    Options o;
    std::optional<fs::path> target;
    std::vector<std::string> files;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (!r.isOption()) {
            files.push_back(a);
        } else if (a == "--colormap") {
            const std::string v = r.value();
            if (v == "alpha")
                o.colorMap = 0;
            else if (v == "hue")
                o.colorMap = 1;
            else if (v == "rgb")
                o.colorMap = 2;
            else
                throw UsageError{"--colormap takes alpha, hue or rgb, not '" + v + "'"};
        } else if (a == "--contours") {
            r.expectNoValue();
            o.contours = true;
        } else if (a == "--size") {
            const std::string v = r.value();
            const size_t x = v.find_first_of("xX");
            const auto bad = UsageError{"--size takes WIDTHxHEIGHT in pixels, 16 to 20000 each, "
                                        "not '" +
                                        v + "'"};
            if (x == std::string::npos)
                throw bad;
            try {
                o.width = parseWholeNumber(a, v.substr(0, x), 16, 20000);
                o.height = parseWholeNumber(a, v.substr(x + 1), 16, 20000);
            } catch (const UsageError&) {
                throw bad;
            }
        } else if (a == "--threads") {
            setWorkerThreads(parseWholeNumber(a, r.value(), 1, 4096));
        } else if (a == "-o") {
            target = fs::path(r.value());
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    if (!target)
        throw UsageError{"scalogram needs -o OUT.png, OUT.svg or OUT.pdf"};
    if (files.size() != 1)
        throw UsageError{"scalogram takes exactly one signal file"};
    std::string format = target->extension().string();
    for (char& c : format)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (format != ".png" && format != ".svg" && format != ".pdf")
        throw UsageError{"-o must end in .png, .svg or .pdf"};
    o.format = format.substr(1);
    o.target = *target;
    o.file = files.front();
    return o;
}

} // namespace

int scalogram(const std::vector<std::string>& args, const BatchStreams& io) {
    const Options o = readOptions(args);
    TerminalProgress progress(io.err, io.showProgress, inputName(o.file));
    auto fail = [&](const std::string& message) {
        progress.clear();
        io.err << message << '\n';
        return 1;
    };
    if (o.file != "-" && sameFile(o.target, o.file))
        return fail(fileMessage(o.file, saveFailedText(o.target.string() + " is the input file.")));

    InputSignal input = readInput(o.file, io.stdinFd);
    if (!input.failure.empty())
        return fail(input.failure);
    try {
        // The plot computes the coefficient image itself from the analysis state, as the
        // window's does, so only the grid and the coefficients are computed here.
        std::vector<double> scales =
            makeScales(static_cast<int>(input.samples.size()), kScaleCount);
        std::vector<cv::Mat> coefs =
            waveletTransform(input.samples, scales, progress.step("analysing"));
        sgnlData = std::move(input.samples);
        scaleData = std::move(scales);
        waveCoefs = std::move(coefs);
    } catch (const std::bad_alloc&) {
        return fail(fileMessage(o.file, analysisFailedText(kNoMemoryReason)));
    } catch (const cv::Exception& e) {
        return fail(fileMessage(o.file, analysisFailedText(engineFailureReason(e))));
    }
    progress.clear();

    RuntimeFolder runtime;
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance()) {
        // Rendering needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tarvex-batch";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    const std::string title = fs::path(inputName(o.file)).filename().string();
    const std::string reason =
        renderScalogram(o.target, o.format, o.colorMap, o.contours, o.width, o.height, title);
    if (!reason.empty())
        return fail(fileMessage(o.file, saveFailedText(reason)));
    io.out << o.target.string() << '\n';
    return 0;
}
