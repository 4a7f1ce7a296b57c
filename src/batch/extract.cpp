// SPDX-License-Identifier: GPL-3.0-or-later
// extract: a channel of a recording, or a piece of it, in the window's text format.

#include "arguments.h"
#include "atomic_file.h"
#include "commands.h"
#include "grid_options.h"
#include "input.h"
#include "memory_budget.h"
#include "names.h"
#include "recording_options.h"

#include "available_memory.h"
#include "messages.h"
#include "signal_file.h"

#include <optional>
#include <ostream>

// Takes one recording from the command line to text in a single pass: options fill a request, the
// request yields samples, and the samples become one complete string for a file or standard
// output. Usage mistakes found here throw UsageError before the recording is read. Later failures
// go through `fail`, which prints one escaped line and gives exit status 1.
int extract(const std::vector<std::string>& args, const BatchStreams& io) {
    RecordingRequest request = optionRequest();
    std::vector<std::string> fileOnly;
    bool exact = false;
    std::optional<std::string> target;
    std::vector<std::string> files;
    for (ArgumentReader r(args); r.next();) {
        const std::string& a = r.current();
        if (!r.isOption()) {
            files.push_back(a);
        } else if (readRecordingOption(r, request, fileOnly)) {
        } else if (a == "--exact") {
            r.expectNoValue();
            exact = true;
        } else if (a == "-o") {
            target = r.value();
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    if (files.size() != 1)
        throw UsageError{"extract takes exactly one recording"};
    // An empty name counts as a missing one; when -o is repeated, the last value wins.
    if (!target || target->empty())
        throw UsageError{"extract needs -o OUT.txt, or -o - for standard output"};
    checkRecordingOptions(request, fileOnly, files);
    refuseEveryChannel(request, "extract");

    const std::string& file = files.front();
    const auto fail = [&](const std::string& message) {
        io.err << printable(message) << '\n';
        return 1;
    };
    // Compared as files, not as spellings, so a link to the input is also refused before the
    // result could replace the recording.
    if (*target != "-" && sameFile(*target, file))
        return fail(saveFailureMessage(file, *target, "it is the input file"));
    const MemoryPlan plan = MemoryPlan::extract(exact);
    const InputRecording in = readRecordingInput(file, io.stdinFd, request, plan);
    // Printed before the failure test, so warnings still appear when reading failed.
    for (const std::string& warning : in.warnings)
        io.err << printable(warning) << '\n';
    if (!in.failure.empty())
        return fail(in.failure);
    // The sample count is known only after reading, so the memory check stands here, before the
    // text is built; an empty refusal means go on.
    if (const std::string refusal =
            memoryRefusal(plan, in.samples.size(), availableMemoryBytes(), optionWords());
        !refusal.empty())
        return fail(fileMessage(file, refusal));

    const std::string text = exact ? formatExactSignalText(in.samples.data(), in.samples.size())
                                   : formatSignalText(in.samples.data(), in.samples.size());
    if (*target == "-") {
        io.out << text << std::flush;
        // The flush above pushes buffered text out, so a failed write shows in the stream's state
        // here.
        return io.out ? 0 : fail("tarvex-batch: standard output could not be written.");
    }
    const std::string reason = writeFileAtomically(*target, text);
    if (!reason.empty())
        return fail(saveFailureMessage(file, *target, reason));
    // With "-" this is never reached, which keeps the file name out of the extracted text.
    io.out << printable(*target) << '\n';
    return 0;
}
