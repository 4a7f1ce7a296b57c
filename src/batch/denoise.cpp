// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"
#include "grid_options.h"
#include "atomic_file.h"
#include "commands.h"
#include "input.h"
#include "messages.h"
#include "names.h"
#include "output_names.h"
#include "progress.h"
#include "recording_input.h"
#include "streamed.h"

#include "analysis.h"
#include "signal_file.h"
#include "wavelet.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

// --output-format: the window's text (false) or the input's own format (true).
bool parseOutputFormat(const std::string& option, const std::string& value) {
    if (value != "text" && value != "same")
        throw UsageError{option + " takes text or same, not '" + value + "'"};
    return value == "same";
}

// The threshold a file is denoised with: a percentage (SliderSettings::threshold) of its own
// largest coefficient magnitude, or of a reference piece's (--reference), or an absolute value
// (--threshold-value).
struct ThresholdChoice {
    bool percentGiven = false;
    std::optional<double> value;
    std::optional<std::string> reference; // the piece's path
    std::vector<double> piece;            // its samples, once read
};

// The shortest text that reads back as `v`.
std::string exactNumber(double v) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// The --verbose lines for `file`, each ended by a line break: its grid and the absolute threshold
// it was denoised with.
std::string verboseLines(const std::string& file, const StreamGrid& grid, double rate,
                         const ThresholdChoice& t, int percent, double threshold) {
    std::string source;
    if (t.value)
        source = "--threshold-value";
    else if (t.reference)
        source = std::to_string(percent) + " % of the largest coefficient magnitude of " +
                 inputName(*t.reference);
    else
        source = std::to_string(percent) + " % of this file's largest coefficient magnitude";
    return printable(fileMessage(file, "grid: " + describeGrid(grid, rate))) + "\n" +
           printable(fileMessage(file, "threshold: " + exactNumber(threshold) + " (" + source +
                                           ")")) +
           "\n";
}

// The denoised samples of one recording, and the threshold used.
std::vector<double> denoised(const std::vector<double>& samples, const SliderSettings& s,
                             const StreamGrid& grid, const ThresholdChoice& t,
                             TerminalProgress& progress, double& thresholdUsed) {
    std::optional<double> absolute = t.value;
    if (!absolute && t.reference)
        absolute = referenceThreshold(t.piece, grid, s.threshold);
    const cv::Mat reco =
        streamedDenoise(samples, s, grid, passProgress(progress), absolute, &thresholdUsed);
    return std::vector<double>(reco.ptr<double>(0), reco.ptr<double>(0) + reco.cols);
}

} // namespace

int denoise(const std::vector<std::string>& args, const BatchStreams& io) {
    SliderSettings settings;
    ThresholdChoice thresholdChoice;
    GridOptions gridOptions;
    bool verbose = false;
    RecordingRequest request;
    bool sameFormat = false;
    std::optional<std::string> outDir;
    std::vector<std::string> files;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (!r.isOption())
            files.push_back(a);
        else if (a == "--threshold") {
            settings.threshold = parsePercent(a, r.value());
            thresholdChoice.percentGiven = true;
        } else if (a == "--threshold-value") {
            const std::string v = r.value();
            thresholdChoice.value =
                parsePositiveNumber(a, v, "a magnitude, a number of 0 or more", true);
        } else if (a == "--reference")
            thresholdChoice.reference = r.value();
        else if (a == "--verbose") {
            r.expectNoValue();
            verbose = true;
        }
        else if (a == "--min-scale")
            settings.minScale = parsePercent(a, r.value());
        else if (a == "--max-scale")
            settings.maxScale = parsePercent(a, r.value());
        else if (readGridOption(r, gridOptions))
            continue;
        else if (a == "--threads")
            setWorkerThreads(parseWholeNumber(a, r.value(), 1, 4096));
        else if (a == "-o")
            outDir = r.value();
        else if (a == "--output-format")
            sameFormat = parseOutputFormat(a, r.value());
        else if (!readRecordingOption(r, request))
            throw UsageError{"unknown option " + a};
    }
    if (files.empty())
        throw UsageError{"denoise needs at least one signal file"};
    if (settings.minScale > settings.maxScale)
        throw UsageError{"--min-scale must not exceed --max-scale"};
    checkGridOptions(gridOptions);
    if (thresholdChoice.value && thresholdChoice.percentGiven)
        throw UsageError{"--threshold and --threshold-value both set the threshold: give one"};
    if (thresholdChoice.reference && gridOptions.length)
        throw UsageError{"--reference sets the grid to the piece's length; it cannot be combined "
                         "with --grid-length"};
    if (thresholdChoice.reference == "-")
        throw UsageError{"--reference takes a signal text file, not standard input"};
    const bool toStdout =
        outDir == "-" || std::find(files.begin(), files.end(), "-") != files.end();
    if (toStdout && files.size() != 1)
        throw UsageError{"a result on standard output ('-' as input or -o -) takes one file only"};
    if (outDir && !toStdout)
        requireOutputFolder(*outDir);
    checkRecordingRequest(request, files);
    if (sameFormat && (request.from || request.to))
        throw UsageError{"--output-format=same writes the whole recording back; it cannot be "
                         "combined with --from or --to"};

    // A result's name can depend on the input's format; an input that cannot have one fails
    // on its own turn, as any unreadable file.
    std::vector<fs::path> targets(files.size());
    std::vector<std::string> targetFailures(files.size());
    std::vector<std::string> named;
    std::vector<fs::path> namedTargets;
    for (size_t f = 0; f < files.size(); ++f) {
        try {
            targets[f] = resultPath(files[f], toStdout ? std::nullopt : outDir,
                                    resultSuffix(files[f], request.choice, sameFormat));
            named.push_back(files[f]);
            namedTargets.push_back(targets[f]);
        } catch (const RecordingError& e) {
            targetFailures[f] = openFailure(files[f]);
            if (targetFailures[f].empty())
                targetFailures[f] = fileMessage(files[f], e.message);
        }
    }
    if (!toStdout)
        refuseSharedTargets(named, namedTargets);

    if (thresholdChoice.reference) {
        InputSignal piece = readInput(*thresholdChoice.reference, io.stdinFd);
        if (!piece.failure.empty()) {
            io.err << printable(piece.failure) << '\n';
            return 2;
        }
        thresholdChoice.piece = std::move(piece.samples);
    }

    int failures = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string& file = files[f];
        const fs::path& target = targets[f];
        TerminalProgress progress(io.err, io.showProgress, printable(inputName(file)));
        auto fail = [&](const std::string& message) {
            progress.clear();
            io.err << printable(message) << '\n';
            ++failures;
        };
        if (!targetFailures[f].empty()) {
            fail(targetFailures[f]);
            continue;
        }
        if (!toStdout) {
            bool overwritesInput = false;
            for (const std::string& input : files)
                overwritesInput = overwritesInput || sameFile(target, input);
            if (overwritesInput) {
                fail(saveFailureMessage(file, target.string(), "it is one of the input files"));
                continue;
            }
        }
        const InputRecording input = readRecordingInput(file, io.stdinFd, request, true);
        for (const std::string& warning : input.warnings)
            io.err << printable(warning) << '\n';
        if (!input.failure.empty()) {
            fail(input.failure);
            continue;
        }
        StreamGrid grid;
        try {
            grid = gridFor(gridOptions, input.samples.size(), input.rate,
                           thresholdChoice.reference
                               ? std::optional<uint64_t>(thresholdChoice.piece.size())
                               : std::nullopt);
        } catch (const GridError& e) {
            fail(fileMessage(file, e.message));
            continue;
        }
        if (std::string refusal = memoryRefusal(
                file, input.samples.size(), grid,
                gridOptions.length || thresholdChoice.reference, true, availableMemoryBytes());
            !refusal.empty()) {
            fail(refusal);
            continue;
        }
        std::string text;
        double thresholdUsed = 0.0;
        try {
            text = resultBytes(
                file, request.choice, sameFormat,
                denoised(input.samples, settings, grid, thresholdChoice, progress, thresholdUsed));
        } catch (const RecordingError& e) {
            fail(fileMessage(file, e.message));
            continue;
        } catch (const std::bad_alloc&) {
            fail(fileMessage(file, analysisFailedText(kNoMemoryReason)));
            continue;
        } catch (const cv::Exception& e) {
            fail(fileMessage(file, analysisFailedText(engineFailureReason(e))));
            continue;
        } catch (const ValuesTooLarge& e) {
            fail(fileMessage(file, e.stage == ValuesTooLarge::Stage::Analysis
                                       ? analysisFailedText(e.what())
                                       : reconstructionFailedText(e.what())));
            continue;
        } catch (const UnwritableValue& e) {
            fail(
                saveFailureMessage(file, toStdout ? "standard output" : target.string(), e.what()));
            continue;
        }
        progress.clear();
        if (verbose)
            io.err << verboseLines(file, grid, input.rate, thresholdChoice, settings.threshold,
                                   thresholdUsed);
        if (toStdout) {
            io.out << text << std::flush;
            if (!io.out)
                fail("tarvex-batch: standard output could not be written.");
            continue;
        }
        const std::string reason = writeFileAtomically(target.string(), text);
        if (!reason.empty()) {
            fail(saveFailureMessage(file, target.string(), reason));
            continue;
        }
        io.out << printable(target.string()) << '\n';
    }
    return failures == 0 ? 0 : 1;
}
