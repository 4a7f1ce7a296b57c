#include "batch.h"

#include "analysis.h"
#include "analysis_state.h"
#include "atomic_file.h"
#include "messages.h"
#include "plot.h"
#include "signal_file.h"
#include "signal_reader.h"
#include "wavelet.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <qwt_plot_renderer.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct UsageError {
    std::string message;
};

// One line per message: the window's texts span several lines.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

int parsePercent(const std::string& option, const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0)
        throw UsageError{option + " takes a whole number of percent, not '" + value + "'"};
    if (v < 0 || v > 100)
        throw UsageError{option + " takes a percentage from 0 to 100, not " + value};
    return static_cast<int>(v);
}

// The samples of a signal file, or a failure text of the window's.
struct ReadResult {
    std::vector<double> samples;
    std::string failure;
};

ReadResult readInput(const fs::path& path) {
    ParseResult parsed = readSignalFile(path.string());
    if (parsed.status == ParseStatus::CannotRead)
        return {{}, kOpenFailureText};
    if (parsed.status != ParseStatus::Ok)
        return {{}, kInvalidFormatText};
    const uint64_t longest = longestAnalysableSignal(availableMemoryBytes());
    if (parsed.samples.size() > longest)
        return {{}, signalTooLongText(parsed.samples.size(), longest)};
    return {std::move(parsed.samples), {}};
}

// Prints "NAME: what NN%" over itself on a terminal.
ProgressCallback progressPrinter(std::ostream& err, bool show, const std::string& name,
                                 const char* what) {
    if (!show)
        return nullptr;
    return [&err, name, what](int done, int total) {
        err << '\r' << name << ": " << what << ' ' << (100 * done / std::max(total, 1)) << "%"
            << std::flush;
        return true;
    };
}

// Walks a command's arguments: options, their values, and the plain arguments in between.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args(args) {}
    bool next() { return ++index < args.size(); }
    const std::string& current() const { return args[index]; }
    bool isOption() const { return current().size() > 1 && current()[0] == '-'; }
    // The value after the current option.
    const std::string& value() {
        if (index + 1 >= args.size())
            throw UsageError{current() + " needs a value"};
        return args[++index];
    }

private:
    const std::vector<std::string>& args;
    size_t index = static_cast<size_t>(-1);
};

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// Two inputs whose results would have one name (a/run.txt and b/run.txt with -o, or run.txt and
// run.dat) would have the second silently replace the first: such a run is refused before
// anything is written.
void refuseSharedTargets(const std::vector<fs::path>& files, const std::vector<fs::path>& targets) {
    std::vector<fs::path> normal;
    for (const fs::path& t : targets)
        normal.push_back(fs::absolute(t).lexically_normal());
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (normal[i] == normal[j] || sameFile(targets[i], targets[j]))
                throw UsageError{files[j].string() + " and " + files[i].string() +
                                 " would both be written to " + targets[i].string()};
}

int denoise(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool showProgress) {
    int threshold = 0, minScale = 0, maxScale = 100;
    std::optional<fs::path> outDir;
    std::vector<fs::path> files;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (a == "--threshold")
            threshold = parsePercent(a, r.value());
        else if (a == "--min-scale")
            minScale = parsePercent(a, r.value());
        else if (a == "--max-scale")
            maxScale = parsePercent(a, r.value());
        else if (a == "-o")
            outDir = fs::path(r.value());
        else if (r.isOption())
            throw UsageError{"unknown option " + a};
        else
            files.emplace_back(a);
    }
    if (files.empty())
        throw UsageError{"denoise needs at least one signal file"};
    if (minScale > maxScale)
        throw UsageError{"--min-scale must not exceed --max-scale"};
    if (outDir && !fs::is_directory(*outDir))
        throw UsageError{"-o needs an existing folder: " + outDir->string()};

    std::vector<fs::path> targets;
    for (const fs::path& file : files)
        targets.push_back((outDir ? *outDir : file.parent_path()) /
                          (file.stem().string() + ".reco.txt"));
    refuseSharedTargets(files, targets);

    int failures = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const fs::path& file = files[f];
        const fs::path& target = targets[f];
        auto fail = [&](const std::string& text) {
            if (showProgress)
                err << '\n';
            err << "tarvex-batch: " << file.string() << ": " << oneLine(text) << '\n';
            ++failures;
        };
        bool overwritesInput = false;
        for (const fs::path& input : files)
            overwritesInput = overwritesInput || sameFile(target, input);
        if (overwritesInput) {
            fail(saveFailedText(target.string() + " is one of the input files."));
            continue;
        }
        ReadResult read = readInput(file);
        if (!read.failure.empty()) {
            fail(read.failure);
            continue;
        }
        cv::Mat reco;
        try {
            const std::string name = file.filename().string();
            const Analysis a =
                analyseSignal(read.samples, progressPrinter(err, showProgress, name, "analysing"));
            const ReconstructionWindow w =
                reconstructionWindow(a.scales, a.coefMin, a.coefMax, threshold, minScale, maxScale);
            reco = reconstructSignal(a.coefs, a.scales, w.minScale, w.maxScale, w.threshold,
                                     progressPrinter(err, showProgress, name, "reconstructing"));
        } catch (const std::bad_alloc&) {
            fail(analysisFailedText(kNoMemoryReason));
            continue;
        } catch (const cv::Exception& e) {
            fail(analysisFailedText(engineFailureReason(e)));
            continue;
        }
        const std::string reason =
            writeFileAtomically(target.string(), formatSignalText(reco.ptr<double>(0), reco.cols));
        if (!reason.empty()) {
            fail(saveFailedText(reason));
            continue;
        }
        if (showProgress)
            err << '\r' << std::string(60, ' ') << '\r';
        out << target.string() << '\n';
    }
    return failures == 0 ? 0 : 1;
}

// Renders the scalogram of `analysis` (installed in the analysis state) like the window's
// spectrogram, into `target` as PNG, SVG or PDF by its extension.
std::string renderScalogram(const fs::path& target, const std::string& format, int colorMap,
                            bool contours, int width, int height) {
    Plot plot;
    plot.setColorMap(colorMap);
    plot.showSpectrogram(true);
    plot.showContour(contours);
    plot.resize(width, height);
    plot.replot();
    QwtPlotRenderer renderer;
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

int scalogram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool showProgress) {
    int colorMap = 0;
    bool contours = false;
    int width = 1200, height = 600;
    std::optional<fs::path> target;
    std::vector<fs::path> files;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (a == "--colormap") {
            const std::string v = r.value();
            if (v == "alpha")
                colorMap = 0;
            else if (v == "hue")
                colorMap = 1;
            else if (v == "rgb")
                colorMap = 2;
            else
                throw UsageError{"--colormap takes alpha, hue or rgb, not '" + v + "'"};
        } else if (a == "--contours") {
            contours = true;
        } else if (a == "--size") {
            const std::string v = r.value();
            char* end = nullptr;
            const long w = std::strtol(v.c_str(), &end, 10);
            long h = 0;
            if (end && (*end == 'x' || *end == 'X')) {
                char* end2 = nullptr;
                h = std::strtol(end + 1, &end2, 10);
                end = end2;
            }
            if (!end || *end != '\0' || w < 16 || h < 16 || w > 20000 || h > 20000)
                throw UsageError{"--size takes WIDTHxHEIGHT in pixels, 16 to 20000 each, not '" +
                                 v + "'"};
            width = static_cast<int>(w);
            height = static_cast<int>(h);
        } else if (a == "-o") {
            target = fs::path(r.value());
        } else if (r.isOption()) {
            throw UsageError{"unknown option " + a};
        } else {
            files.emplace_back(a);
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
    format = format.substr(1);
    const fs::path& file = files.front();
    auto fail = [&](const std::string& text) {
        err << "tarvex-batch: " << file.string() << ": " << oneLine(text) << '\n';
        return 1;
    };
    if (sameFile(*target, file))
        return fail(saveFailedText(target->string() + " is the input file."));

    ReadResult read = readInput(file);
    if (!read.failure.empty())
        return fail(read.failure);
    try {
        // The plot computes the coefficient image itself from the analysis state, as the
        // window's does, so only the grid and the coefficients are computed here.
        std::vector<double> scales = makeScales(static_cast<int>(read.samples.size()), kScaleCount);
        std::vector<cv::Mat> coefs = waveletTransform(
            read.samples, scales,
            progressPrinter(err, showProgress, file.filename().string(), "analysing"));
        if (showProgress)
            err << '\n';
        sgnlData = std::move(read.samples);
        scaleData = std::move(scales);
        waveCoefs = std::move(coefs);
    } catch (const std::bad_alloc&) {
        return fail(analysisFailedText(kNoMemoryReason));
    } catch (const cv::Exception& e) {
        return fail(analysisFailedText(engineFailureReason(e)));
    }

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
    const std::string reason = renderScalogram(*target, format, colorMap, contours, width, height);
    if (!reason.empty())
        return fail(saveFailedText(reason));
    out << target->string() << '\n';
    return 0;
}

} // namespace

std::string batchHelp() {
    return R"(Usage:
  tarvex-batch denoise [--threshold P] [--min-scale P] [--max-scale P] [-o DIR] FILE...
  tarvex-batch scalogram [--colormap alpha|hue|rgb] [--contours] [--size WxH] -o OUT FILE
  tarvex-batch --help

Signal files are text files of decimal numbers separated by white space, one sample per number,
as Tarvex opens them. Both commands analyse a signal with the same 800 scales as the window.

denoise   Rebuilds each FILE from part of its wavelet coefficients, with the window's rules, and
          writes NAME.reco.txt (one value per line, 6 significant digits) beside the input or
          into DIR. An input file is never overwritten; each output file appears only once it is
          complete. A file that fails is reported and the others are still processed.
  --threshold P   keep coefficients whose magnitude is at least P percent of the file's largest
                  coefficient magnitude (0 to 100, default 0)
  --min-scale P   lower end of the band of scales, in percent of the scale range (default 0)
  --max-scale P   upper end of the band of scales, in percent of the scale range (default 100)
  -o DIR          write the results into the existing folder DIR

scalogram Renders the wavelet coefficients of FILE as the window's spectrogram, with its colour
          bar, to OUT; the format follows OUT's extension: .png, .svg or .pdf.
  --colormap M    alpha (default), hue or rgb
  --contours      draw the contour lines too
  --size WxH      size in pixels (default 1200x600)
  -o OUT          the image to write

Exit status: 0 when every file succeeded, 1 when a file failed, 2 for a usage error.

Examples:
  tarvex-batch denoise --threshold 20 --min-scale 10 --max-scale 50 -o denoised run*.txt
  tarvex-batch scalogram --colormap hue --contours --size 1600x800 -o run1.png run1.txt
)";
}

int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             bool showProgress) {
    try {
        if (args.empty())
            throw UsageError{"no command given"};
        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            out << batchHelp();
            return 0;
        }
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        for (const std::string& a : rest)
            if (a == "--help" || a == "-h") {
                out << batchHelp();
                return 0;
            }
        if (args[0] == "denoise")
            return denoise(rest, out, err, showProgress);
        if (args[0] == "scalogram")
            return scalogram(rest, out, err, showProgress);
        throw UsageError{"unknown command " + args[0]};
    } catch (const UsageError& e) {
        err << "tarvex-batch: " << e.message << "\nTry 'tarvex-batch --help'.\n";
        return 2;
    }
}
