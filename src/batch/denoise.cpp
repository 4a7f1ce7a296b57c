// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"
#include "atomic_file.h"
#include "commands.h"
#include "input.h"
#include "messages.h"
#include "progress.h"

#include "analysis.h"
#include "signal_file.h"
#include "wavelet.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// Two inputs whose results would have one name (a/run.txt and b/run.txt with -o, or run.txt and
// run.dat) would have the second silently replace the first: such a run is refused before
// anything is written.
void refuseSharedTargets(const std::vector<std::string>& files,
                         const std::vector<fs::path>& targets) {
    std::vector<fs::path> normal;
    for (const fs::path& t : targets)
        normal.push_back(fs::absolute(t).lexically_normal());
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (normal[i] == normal[j] || sameFile(targets[i], targets[j]))
                throw UsageError{files[j] + " and " + files[i] + " would both be written to " +
                                 targets[i].string()};
}

struct Settings {
    int threshold = 0, minScale = 0, maxScale = 100;
};

// The reconstruction of `samples` with the window's rules, as the window saves it.
std::string denoised(const std::vector<double>& samples, const Settings& s,
                     TerminalProgress& progress) {
    const Analysis a = analyseSignal(samples, progress.step("analysing"));
    const ReconstructionWindow w =
        reconstructionWindow(a.scales, a.coefMin, a.coefMax, s.threshold, s.minScale, s.maxScale);
    const cv::Mat reco = reconstructSignal(samples, a.coefs, a.scales, w.minScale, w.maxScale,
                                           w.threshold, progress.step("reconstructing"));
    return formatSignalText(reco.ptr<double>(0), static_cast<size_t>(reco.cols));
}

} // namespace

int denoise(const std::vector<std::string>& args, const BatchStreams& io) {
    Settings settings;
    std::optional<std::string> outDir;
    std::vector<std::string> files;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (!r.isOption())
            files.push_back(a);
        else if (a == "--threshold")
            settings.threshold = parsePercent(a, r.value());
        else if (a == "--min-scale")
            settings.minScale = parsePercent(a, r.value());
        else if (a == "--max-scale")
            settings.maxScale = parsePercent(a, r.value());
        else if (a == "--threads")
            setWorkerThreads(parseWholeNumber(a, r.value(), 1, 4096));
        else if (a == "-o")
            outDir = r.value();
        else
            throw UsageError{"unknown option " + a};
    }
    if (files.empty())
        throw UsageError{"denoise needs at least one signal file"};
    if (settings.minScale > settings.maxScale)
        throw UsageError{"--min-scale must not exceed --max-scale"};
    const bool toStdout =
        outDir == "-" || std::find(files.begin(), files.end(), "-") != files.end();
    if (toStdout && files.size() != 1)
        throw UsageError{"a result on standard output ('-' as input or -o -) takes one file only"};
    if (outDir && !toStdout && !fs::is_directory(*outDir))
        throw UsageError{"-o needs an existing folder: " + *outDir};

    std::vector<fs::path> targets;
    for (const std::string& file : files) {
        const fs::path in(file);
        targets.push_back((outDir && !toStdout ? fs::path(*outDir) : in.parent_path()) /
                          (in.stem().string() + ".reco.txt"));
    }
    if (!toStdout)
        refuseSharedTargets(files, targets);

    int failures = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string& file = files[f];
        const fs::path& target = targets[f];
        TerminalProgress progress(io.err, io.showProgress, inputName(file));
        auto fail = [&](const std::string& message) {
            progress.clear();
            io.err << message << '\n';
            ++failures;
        };
        if (!toStdout) {
            bool overwritesInput = false;
            for (const std::string& input : files)
                overwritesInput = overwritesInput || sameFile(target, input);
            if (overwritesInput) {
                fail(fileMessage(file,
                                 saveFailedText(target.string() + " is one of the input files.")));
                continue;
            }
        }
        InputSignal input = readInput(file, io.stdinFd);
        if (!input.failure.empty()) {
            fail(input.failure);
            continue;
        }
        std::string text;
        try {
            text = denoised(input.samples, settings, progress);
        } catch (const std::bad_alloc&) {
            fail(fileMessage(file, analysisFailedText(kNoMemoryReason)));
            continue;
        } catch (const cv::Exception& e) {
            fail(fileMessage(file, analysisFailedText(engineFailureReason(e))));
            continue;
        }
        progress.clear();
        if (toStdout) {
            io.out << text << std::flush;
            if (!io.out)
                fail("tarvex-batch: standard output could not be written");
            continue;
        }
        const std::string reason = writeFileAtomically(target.string(), text);
        if (!reason.empty()) {
            fail(fileMessage(file, saveFailedText(reason)));
            continue;
        }
        io.out << target.string() << '\n';
    }
    return failures == 0 ? 0 : 1;
}
