// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"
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

// The reconstruction of `samples` with the window's rules, streamed.
std::vector<double> denoised(const std::vector<double>& samples, const SliderSettings& s,
                             uint64_t gridLength, TerminalProgress& progress) {
    const cv::Mat reco =
        streamedDenoise(samples, s, batchGrid(samples.size(), gridLength), progress);
    return std::vector<double>(reco.ptr<double>(0), reco.ptr<double>(0) + reco.cols);
}

} // namespace

int denoise(const std::vector<std::string>& args, const BatchStreams& io) {
    SliderSettings settings;
    std::optional<TimeValue> gridLength;
    RecordingRequest request;
    bool sameFormat = false;
    bool exact = false;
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
        else if (a == "--grid-length")
            gridLength = parseGridLength(a, r.value());
        else if (a == "--threads")
            setWorkerThreads(parseWholeNumber(a, r.value(), 1, 4096));
        else if (a == "-o")
            outDir = r.value();
        else if (a == "--output-format")
            sameFormat = parseOutputFormat(a, r.value());
        else if (a == "--exact") {
            r.expectNoValue();
            exact = true;
        }
        else if (!readRecordingOption(r, request))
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
    if (outDir && !toStdout)
        requireOutputFolder(*outDir);
    checkRecordingRequest(request, files);
    if (exact && sameFormat)
        throw UsageError{"--exact is for the text output; --output-format=same writes the "
                         "input's own format"};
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
        uint64_t grid = 0;
        try {
            grid = gridLengthSamples(gridLength, input.rate);
        } catch (const TimeValueError& e) {
            fail(fileMessage(file, "--grid-length: " + e.message));
            continue;
        }
        if (std::string refusal =
                memoryRefusal(file, input.samples.size(), grid, true, availableMemoryBytes());
            !refusal.empty()) {
            fail(refusal);
            continue;
        }
        std::string text;
        try {
            const std::vector<double> values = denoised(input.samples, settings, grid, progress);
            text = exact ? formatExactSignalText(values.data(), values.size())
                         : resultBytes(file, request.choice, sameFormat, values);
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
