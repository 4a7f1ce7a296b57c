// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"
#include "atomic_file.h"
#include "commands.h"
#include "grid_options.h"
#include "input.h"
#include "memory_budget.h"
#include "messages.h"
#include "names.h"
#include "output_names.h"
#include "progress.h"
#include "recording_options.h"
#include "streamed.h"

#include "analysis.h"
#include "available_memory.h"
#include "image_choice.h"
#include "scalogram_drawing.h"
#include "wavelet.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Qt's offscreen platform wants a private runtime folder and warns on every run without one; a
// folder of our own is made (in TMPDIR, else /tmp) when the environment names none. Qt looks at it
// only while the application object is made, so it is removed right after that: a process killed
// later leaves nothing behind.
class RuntimeFolder {
public:
    RuntimeFolder() {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) +
                              "/tarvex-batch-XXXXXX";
        if (mkdtemp(pattern.data())) { // mode 0700, as Qt requires
            made = pattern;
            qputenv("XDG_RUNTIME_DIR", made.c_str());
        }
    }
    // Once the application object exists.
    void removeFolder() {
        if (made.empty())
            return;
        std::error_code ec;
        fs::remove_all(made, ec);
    }
    ~RuntimeFolder() {
        if (made.empty())
            return;
        removeFolder(); // in case Qt made it again
        qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::string made;
};

struct Options {
    std::optional<int> colorMap; // defaultColorMap(rate) when not given
    GridChoice grid;
    bool contours = false;
    bool cone = false;
    int width = 1200, height = 600;
    std::vector<std::string> files;
    std::vector<fs::path> targets; // one per file
    std::string format;            // png, svg or pdf
    RecordingRequest request = optionRequest();
};

// --type: png, svg or pdf.
std::string parseImageType(const std::string& option, const std::string& value) {
    if (!isImageFormat(value))
        throw UsageError{option + " takes png, svg or pdf, not '" + value + "'"};
    return value;
}

Options readOptions(const std::vector<std::string>& args) {
    Options o;
    std::optional<fs::path> target;
    std::optional<std::string> type;
    std::vector<std::string>& files = o.files;
    std::vector<std::string> fileOnly;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (!r.isOption()) {
            files.push_back(a);
        } else if (a == "--colormap") {
            const std::string v = r.value();
            const std::optional<int> map = colorMapNamed(v);
            if (!map)
                throw UsageError{"--colormap takes " + std::string(kColorMapNames) + ", not '" + v +
                                 "'"};
            o.colorMap = *map;
        } else if (a == "--contours") {
            r.expectNoValue();
            o.contours = true;
        } else if (a == "--cone") {
            r.expectNoValue();
            o.cone = true;
        } else if (a == "--size") {
            const std::string v = r.value();
            const size_t x = v.find_first_of("xX");
            const auto bad = UsageError{
                "--size takes WIDTHxHEIGHT in pixels, " + std::to_string(kSmallestImageSide) +
                " to " + std::to_string(kLargestImageSide) + " each, not '" + v + "'"};
            if (x == std::string::npos)
                throw bad;
            try {
                o.width =
                    parseWholeNumber(a, v.substr(0, x), kSmallestImageSide, kLargestImageSide);
                o.height =
                    parseWholeNumber(a, v.substr(x + 1), kSmallestImageSide, kLargestImageSide);
            } catch (const UsageError&) {
                throw bad;
            }
        } else if (readGridOption(r, o.grid)) {
            continue;
        } else if (a == "--threads") {
            setWorkerThreads(parseWholeNumber(a, r.value(), 1, kMostWorkerThreads));
        } else if (a == "-o") {
            target = fs::path(r.value());
        } else if (a == "--type") {
            type = parseImageType(a, r.value());
        } else if (!readRecordingOption(r, o.request, fileOnly)) {
            throw UsageError{"unknown option " + a};
        }
    }
    if (!target)
        throw UsageError{"scalogram needs -o OUT.png, OUT.svg or OUT.pdf, or -o DIR"};
    if (files.empty())
        throw UsageError{"scalogram needs at least one signal file"};
    checkRecordingOptions(o.request, fileOnly, files);
    checkGridOptions(o.grid);
    refuseEveryChannel(o.request, "scalogram");
    // A target that cannot be examined (no search permission on the way, a link loop, a name
    // too long) is a usage error with the system's reason, before anything is read.
    std::error_code examined;
    const fs::file_status status = fs::status(*target, examined);
    if (examined && status.type() != fs::file_type::not_found)
        throw UsageError{"-o " + target->string() + ": " + examined.message()};
    if (fs::is_directory(status)) {
        requireOutputFolder(target->string());
        // Into a folder: NAME.png (or --type) for each input NAME.
        o.format = type.value_or("png");
        for (const std::string& file : files) {
            if (file == "-")
                throw UsageError{"standard input needs -o OUT.png, OUT.svg or OUT.pdf"};
            o.targets.push_back(resultPath(file, target->string(), "." + o.format));
        }
        refuseSharedTargets(files, o.targets);
        return o;
    }
    if (files.size() != 1)
        throw UsageError{"scalogram of several files needs -o DIR, an existing folder"};
    o.format = imageFormatOfName(target->string());
    if (o.format.empty())
        throw UsageError{"-o must end in .png, .svg or .pdf, or name an existing folder"};
    if (type && *type != o.format)
        throw UsageError{"--type=" + *type + " does not match -o " + target->string()};
    o.targets.push_back(*target);
    return o;
}

// Makes the application object that rendering needs when none exists. Qt sets the C library's
// locale from the environment then; the numeric part goes back to "C", since the readers of the
// inputs that follow expect the point as the decimal separator. The runtime folder is no longer
// needed once the object exists.
void ensureApplication(std::unique_ptr<QApplication>& ownApp, RuntimeFolder& runtime) {
    if (QApplication::instance())
        return;
    // Rendering needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarvex-batch";
    static char* argv[] = {name, nullptr};
    ownApp = std::make_unique<QApplication>(argc, argv);
    runtime.removeFolder();
    std::setlocale(LC_NUMERIC, "C");
}

// The scalogram of one input into `target`; the exit status of this file.
int scalogramOf(const Options& o, const std::string& file, const fs::path& target,
                const BatchStreams& io, std::unique_ptr<QApplication>& ownApp,
                RuntimeFolder& runtime) {
    TerminalProgress progress(io.err, io.showProgress, printable(inputName(file)));
    auto fail = [&](const std::string& message) {
        progress.clear();
        io.err << printable(message) << '\n';
        return 1;
    };
    if (file != "-" && sameFile(target, file))
        return fail(saveFailureMessage(file, target.string(), "it is the input file"));

    InputRecording input = readRecordingInput(file, io.stdinFd, o.request,
                                              MemoryPlan::scalogram(0, o.width, o.height));
    for (const std::string& warning : input.warnings)
        io.err << printable(warning) << '\n';
    if (!input.failure.empty())
        return fail(input.failure);
    StreamGrid scales;
    try {
        scales = gridFor(o.grid, input.samples.size(), input.rate, optionWords());
    } catch (const SettingError& e) {
        return fail(fileMessage(file, e.message));
    }
    if (std::string refusal =
            memoryRefusal(withGrid(MemoryPlan::scalogram(0, o.width, o.height), scales,
                                   o.grid.length.has_value()),
                          input.samples.size(), availableMemoryBytes(), optionWords());
        !refusal.empty())
        return fail(fileMessage(file, refusal));
    ensureApplication(ownApp, runtime);
    QByteArray image;
    try {
        // The image is computed at the width it is drawn at.
        // With a rate, the axes read in time and hertz, and the values in the signal's unit.
        const ScalogramFrame frame{static_cast<int64_t>(input.samples.size()), scales.scales,
                                   input.rate, input.unit};
        const ScalogramStyle style{o.colorMap.value_or(defaultColorMap(input.rate)), o.contours,
                                   o.cone};
        ScalogramPage page;
        page.format = o.format;
        page.width = o.width;
        page.height = o.height;
        page.title = QString::fromStdString(fs::path(inputName(file)).filename().string());
        const QSize drawn = scalogramRasterSize(frame, style, page);
        const StreamedImage streamed =
            streamedScalogram(input.samples, scales, drawn.width() > 0 ? drawn.width() : o.width,
                              progress.step("analysing"));
        if (!std::isfinite(streamed.coefMax - streamed.coefMin))
            throw ValuesTooLarge(ValuesTooLarge::Stage::Analysis);
        progress.clear();
        image = drawStreamedScalogram(streamed, frame, style, page);
    } catch (const std::bad_alloc&) {
        return fail(fileMessage(file, analysisFailedText(kNoMemoryReason)));
    } catch (const cv::Exception& e) {
        return fail(fileMessage(file, analysisFailedText(engineFailureReason(e))));
    } catch (const ValuesTooLarge& e) {
        return fail(fileMessage(file, analysisFailedText(e.what())));
    }

    // Written as denoise's results are: the target is replaced whole or not at all.
    const std::string reason =
        image.isEmpty() ? std::string("the image could not be made")
                        : writeFileAtomically(target.string(),
                                              std::string_view(image.constData(), image.size()));
    if (!reason.empty())
        return fail(saveFailureMessage(file, target.string(), reason));
    io.out << printable(target.string()) << '\n';
    return 0;
}

} // namespace

int scalogram(const std::vector<std::string>& args, const BatchStreams& io) {
    const Options o = readOptions(args);
    RuntimeFolder runtime;
    std::unique_ptr<QApplication> ownApp;
    int status = 0;
    for (size_t f = 0; f < o.files.size(); ++f)
        status = std::max(status, scalogramOf(o, o.files[f], o.targets[f], io, ownApp, runtime));
    return status;
}
