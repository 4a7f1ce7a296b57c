// SPDX-License-Identifier: GPL-3.0-or-later
// denoise: the window's reconstruction of each input, streamed, in the window's text or the
// input's own format.

#include "arguments.h"
#include "atomic_file.h"
#include "commands.h"
#include "grid_options.h"
#include "input.h"
#include "memory_budget.h"
#include "messages.h"
#include "names.h"
#include "output_names.h"
#include "parallel.h"
#include "progress.h"
#include "recording_options.h"
#include "run_estimate.h"
#include "streamed.h"
#include "threshold_options.h"

#include "analysis.h"
#include "available_memory.h"
#include "frame_denoise.h"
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

struct Options {
    SliderSettings settings;
    ThresholdChoice threshold;
    GridChoice grid;
    bool verbose = false;
    std::optional<double> noise; // --threshold=auto: the sigma of every file, when fixed
    RecordingRequest request = optionRequest();
    std::vector<std::string> fileOnlyOptions; // recording options only a file answers
    bool sameFormat = false;
    bool exact = false; // --exact: 17 significant digits in the text result
    std::optional<std::string> outDir;
    std::vector<std::string> files;
    bool toStdout = false; // '-' as input or -o -
};

// --channel=all: every channel of the file; otherwise the one chosen.
bool everyChannel(const Options& o) {
    return everyChannelChosen(o.request);
}

// The command line, checked as a whole. Throws UsageError.
Options readOptions(const std::vector<std::string>& args) {
    Options o;
    o.grid.bandOnWindowGrid = true;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (!r.isOption())
            o.files.push_back(a);
        else if (readThresholdOption(r, o.threshold) || readGridOption(r, o.grid))
            continue;
        else if (a == "--verbose") {
            r.expectNoValue();
            o.verbose = true;
        } else if (a == "--min-scale")
            o.settings.minScale = parsePercent(a, r.value());
        else if (a == "--max-scale")
            o.settings.maxScale = parsePercent(a, r.value());
        else if (a == "--threads")
            setWorkerThreads(parseWholeNumber(a, r.value(), 1, kMostWorkerThreads));
        else if (a == "-o")
            o.outDir = r.value();
        else if (a == "--output-format")
            o.sameFormat = parseOutputFormat(a, r.value());
        else if (a == "--exact") {
            r.expectNoValue();
            o.exact = true;
        } else if (!readRecordingOption(r, o.request, o.fileOnlyOptions))
            throw UsageError{"unknown option " + a};
    }
    if (o.files.empty())
        throw UsageError{"denoise needs at least one signal file"};
    o.settings.threshold = o.threshold.percent;
    asUsage([&] { checkSliders(o.settings, optionWords()); });
    checkGridOptions(o.grid);
    checkThresholdOptions(o.threshold, o.grid.length.has_value(), o.settings);
    asUsage([&] { checkFrequencyBand(o.grid, o.threshold, o.settings, optionWords()); });
    o.toStdout = o.outDir == "-" || std::find(o.files.begin(), o.files.end(), "-") != o.files.end();
    if (o.toStdout && o.files.size() != 1)
        throw UsageError{"a result on standard output ('-' as input or -o -) takes one file only"};
    if (o.outDir && !o.toStdout)
        requireOutputFolder(*o.outDir);
    checkRecordingOptions(o.request, o.fileOnlyOptions, o.files);
    if (everyChannel(o) && o.toStdout)
        throw UsageError{"--channel=all writes a result per channel, or the whole recording with "
                         "--output-format=same; it cannot write to standard output"};
    if (o.exact && o.sameFormat)
        throw UsageError{"--exact is for the text output; --output-format=same writes the "
                         "input's own format"};
    if (o.sameFormat && (o.request.from || o.request.to))
        throw UsageError{"--output-format=same writes the whole recording back; it cannot be "
                         "combined with --from or --to"};
    return o;
}

// Where each input's result goes, or why it cannot have one.
struct Target {
    fs::path path;
    std::string failure; // the whole message; empty when `path` is the result's
};

// A result's name can depend on the input's format; an input that cannot have one fails on its
// own turn, as any unreadable file. Throws UsageError when two inputs would share a result.
std::vector<Target> planTargets(const Options& o) {
    std::vector<Target> targets(o.files.size());
    std::vector<std::string> named;
    std::vector<fs::path> namedTargets;
    for (size_t f = 0; f < o.files.size(); ++f) {
        const std::string& file = o.files[f];
        try {
            targets[f].path = resultPath(file, o.toStdout ? std::nullopt : o.outDir,
                                         resultSuffix(file, o.request.choice, o.sameFormat));
            named.push_back(file);
            namedTargets.push_back(targets[f].path);
        } catch (const RecordingError& e) {
            targets[f].failure = openFailure(file, optionWords());
            if (targets[f].failure.empty())
                targets[f].failure = recordingFailure(file, e, o.request);
        }
    }
    if (!o.toStdout)
        refuseSharedTargets(named, namedTargets);
    return targets;
}

// The message when the result of `file` would replace one of the inputs, else an empty string.
std::string overwriteFailure(const Options& o, const std::string& file, const fs::path& target) {
    if (o.toStdout)
        return {};
    for (const std::string& input : o.files)
        if (sameFile(target, input))
            return saveFailureMessage(file, target.string(), "it is one of the input files");
    return {};
}

// The grid of `input` (the frame's, for the threshold from the noise), if the memory left takes
// its run; else the message.
std::string checkGrid(const Options& o, const std::string& file, const InputRecording& input,
                      StreamGrid& grid, FrameGrid& frame) {
    const std::optional<uint64_t> piece =
        o.threshold.reference ? std::optional<uint64_t>(o.threshold.piece.size()) : std::nullopt;
    try {
        if (o.threshold.automatic)
            frame = frameGridFor(o.grid, input.samples.size(), input.rate, optionWords(), piece);
        else
            grid = gridFor(o.grid, input.samples.size(), input.rate, optionWords(), piece);
    } catch (const SettingError& e) {
        return fileMessage(file, e.message);
    }
    const bool fixedLength = o.grid.length || o.threshold.reference;
    MemoryPlan plan = o.threshold.automatic ? withFrame(MemoryPlan::denoise(0), frame)
                                            : withGrid(MemoryPlan::denoise(0), grid, fixedLength);
    plan.exact = o.exact;
    const std::string refusal =
        memoryRefusal(plan, input.samples.size(), availableMemoryBytes(), optionWords());
    return refusal.empty() ? refusal : fileMessage(file, refusal);
}

// The sliders for `input` over `grid`: the band that --min-freq and --max-freq select on it, with
// a line on `io.err` for each value taken as another; the message when they select nothing.
std::string bandOf(const Options& o, const std::string& file, const InputRecording& input,
                   const StreamGrid& grid, SliderSettings& settings, const BatchStreams& io) {
    settings = o.settings;
    try {
        const FrequencyBand band = frequencyBand(o.grid, grid, input.rate, optionWords());
        settings.band = band.scales;
        for (const std::string& note : band.notes)
            io.err << printable(fileMessage(file, note)) << '\n';
    } catch (const SettingError& e) {
        return fileMessage(file, e.message);
    }
    return {};
}

// The warning, on `io.err` and once a run (`told`), that the whole signal's grid, which nobody
// chose, will take long or much memory for `input`.
void warnOfLongRun(const Options& o, const std::string& file, const InputRecording& input,
                   const StreamGrid& grid, const BatchStreams& io, bool& told) {
    if (told)
        return;
    const std::string warning =
        longRunWarning(o.grid, o.threshold, grid, input.samples.size(), o.exact, optionWords());
    if (warning.empty())
        return;
    io.err << printable(fileMessage(file, warning)) << '\n';
    told = true;
}

// What reading an input may take: the run on the grid the options fix before a sample is read (the
// reference piece's length, or --grid-length in samples or at --rate), else on any grid, so that a
// length named as fitting when reading stops is one whose run fits on the grid it will have.
MemoryPlan readingPlan(const Options& o) {
    MemoryPlan plan = MemoryPlan::denoise(0);
    plan.exact = o.exact;
    if (o.threshold.automatic || o.grid.logarithmic)
        return plan;
    if (o.threshold.reference)
        plan.gridLength = o.threshold.piece.size();
    else if (o.grid.length)
        try {
            plan.gridLength = gridLengthSamples(o.grid.length, o.request.rate, optionWords());
        } catch (const SettingError&) { // a time without a rate: the file's rate decides
        }
    return plan;
}

// The reconstruction of `input`, or the message in `failure`; the absolute threshold used in
// `threshold`. The result's matrix is let go on return, before its text is made: at the peak, the
// result is held once beside its text.
std::vector<double> denoisedValues(const Options& o, const std::string& file,
                                   const InputRecording& input, const StreamGrid& grid,
                                   const FrameGrid& frame, const SliderSettings& settings,
                                   TerminalProgress& progress, std::string& failure,
                                   double& threshold) {
    try {
        if (o.threshold.automatic)
            return denoiseAuto(input.samples, o.noise, frame, &threshold,
                               progress.step("denoising"));
        const cv::Mat reco = streamedDenoise(input.samples, settings, grid, passProgress(progress),
                                             fixedThreshold(o.threshold, grid), &threshold);
        return std::vector<double>(reco.ptr<double>(0), reco.ptr<double>(0) + reco.cols);
    } catch (const std::invalid_argument& e) { // the noise cannot be estimated
        failure = fileMessage(file, e.what() + (" with " + optionWords().noise));
    } catch (const std::bad_alloc&) {
        failure = fileMessage(file, analysisFailedText(kNoMemoryReason));
    } catch (const cv::Exception& e) {
        failure = fileMessage(file, analysisFailedText(engineFailureReason(e)));
    } catch (const ValuesTooLarge& e) {
        failure = fileMessage(file, e.stage == ValuesTooLarge::Stage::Analysis
                                        ? analysisFailedText(e.what())
                                        : reconstructionFailedText(e.what()));
    }
    return {};
}

// The bytes of the result of `file`: the window's text of the one channel, or the input's own
// format with every channel of `results` in place. The message in `failure` when they cannot be
// made.
std::string resultOf(const Options& o, const std::string& file,
                     const std::vector<ChannelValues>& results, const std::string& target,
                     std::string& failure) {
    try {
        if (o.sameFormat && file != "-") {
            RecordingChoice choice = o.request.choice;
            choice.channel = results.front().channel;
            return writeLikeRecording(file, choice, results);
        }
        if (o.exact)
            return formatExactSignalText(results.front().values.data(),
                                         results.front().values.size());
        return resultBytes(file, o.request.choice, false, results.front().values);
    } catch (const RecordingError& e) {
        failure = recordingFailure(file, e, o.request);
    } catch (const std::bad_alloc&) {
        failure = fileMessage(file, analysisFailedText(kNoMemoryReason));
    } catch (const UnwritableValue& e) {
        failure = saveFailureMessage(file, target, e.what());
    }
    return {};
}

// Where the text result of one channel of --channel=all goes: NAME.CHANNEL.reco.txt.
fs::path channelTarget(const fs::path& target, const std::string& channel) {
    std::string name = target.filename().string();
    const std::string suffix = ".reco.txt";
    name = name.substr(0, name.size() - suffix.size()) + "." + channel + suffix;
    return target.parent_path() / name;
}

// Writes `text` to standard output or `target`; the message when it could not be written.
std::string writeResult(const Options& o, const std::string& file, const fs::path& target,
                        const std::string& text, const BatchStreams& io) {
    if (o.toStdout) {
        io.out << text << std::flush;
        return io.out ? std::string() : "tarvex-batch: standard output could not be written.";
    }
    const std::string reason = writeFileAtomically(target.string(), text);
    if (!reason.empty())
        return saveFailureMessage(file, target.string(), reason);
    io.out << printable(target.string()) << '\n';
    return {};
}

// The whole work for one input; the message when it failed, else an empty string.
std::string denoiseOne(const Options& o, const std::string& file, const Target& target,
                       const BatchStreams& io, TerminalProgress& progress, bool& longRunTold) {
    if (!target.failure.empty())
        return target.failure;
    if (std::string failure = overwriteFailure(o, file, target.path); !failure.empty())
        return failure;
    std::vector<std::string> channels = {o.request.choice.channel};
    if (everyChannel(o)) {
        RecordingChoice choice = o.request.choice;
        choice.channel.clear();
        try {
            channels = recordingChannels(file, choice);
        } catch (const RecordingError& e) {
            return recordingFailure(file, e, o.request);
        }
    }
    const std::string shownTarget = o.toStdout ? "standard output" : target.path.string();
    std::vector<ChannelValues> results;
    for (const std::string& channel : channels) {
        RecordingRequest request = o.request;
        request.choice.channel = channel;
        const InputRecording input = readRecordingInput(file, io.stdinFd, request, readingPlan(o));
        for (const std::string& warning : input.warnings)
            io.err << printable(warning) << '\n';
        if (!input.failure.empty())
            return input.failure;
        StreamGrid grid;
        FrameGrid frame;
        if (std::string failure = checkGrid(o, file, input, grid, frame); !failure.empty())
            return failure;
        SliderSettings settings;
        progress.clear();
        if (std::string failure = bandOf(o, file, input, grid, settings, io); !failure.empty())
            return failure;
        warnOfLongRun(o, file, input, grid, io, longRunTold);
        std::string failure;
        double threshold = 0.0;
        results.push_back({channel, denoisedValues(o, file, input, grid, frame, settings, progress,
                                                   failure, threshold)});
        if (!failure.empty())
            return failure;
        if (o.verbose) {
            progress.clear();
            const std::string name = everyChannel(o) ? file + " (" + channel + ")" : file;
            io.err << (o.threshold.automatic
                           ? verboseFrameLines(name, frame, input.rate, o.threshold, threshold)
                           : verboseLines(name, grid, input.rate, o.threshold, threshold));
        }
        if (everyChannel(o) && !o.sameFormat) { // one text file per channel, as it is done
            const fs::path path = channelTarget(target.path, channel);
            const std::string text = resultOf(o, file, results, path.string(), failure);
            if (!failure.empty())
                return failure;
            progress.clear();
            if (std::string written = writeResult(o, file, path, text, io); !written.empty())
                return written;
            results.clear();
        }
    }
    if (results.empty())
        return {};
    std::string failure;
    const std::string text = resultOf(o, file, results, shownTarget, failure);
    if (!failure.empty())
        return failure;
    progress.clear();
    return writeResult(o, file, target.path, text, io);
}

} // namespace

int denoise(const std::vector<std::string>& args, const BatchStreams& io) {
    Options o = readOptions(args);
    const std::vector<Target> targets = planTargets(o);
    // The piece gives every file its threshold: without it, nothing can be denoised.
    if (std::string failure = readReference(o.threshold, io.stdinFd); !failure.empty()) {
        io.err << printable(failure) << '\n';
        return 2;
    }
    if (o.threshold.automatic) {
        try {
            o.noise = fixedNoise(o.threshold);
        } catch (const std::invalid_argument& e) {
            io.err << printable(fileMessage(*o.threshold.reference,
                                            e.what() + (" with " + optionWords().noise)))
                   << '\n';
            return 2;
        }
    }
    int failures = 0;
    bool longRunTold = false;
    for (size_t f = 0; f < o.files.size(); ++f) {
        TerminalProgress progress(io.err, io.showProgress, printable(inputName(o.files[f])));
        const std::string failure =
            denoiseOne(o, o.files[f], targets[f], io, progress, longRunTold);
        if (!failure.empty()) {
            progress.clear();
            io.err << printable(failure) << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
