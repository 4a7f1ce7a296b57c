// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Progress of one file on standard error. For a person watching a terminal: "NAME: STEP NN%" on
// one line that updates in place, shown only once the work has taken about a second, and cleared
// when the file is done or fails; a step that has run for a few seconds adds an estimate of its
// time left: "NAME: STEP NN%, about 3 min left". For a log (--progress off a terminal: a batch
// job's output file): the same text as whole lines, one each time a step passes a tenth of its
// work or every few seconds while it is slower than that, and one at 100 %; no control
// characters.

#include "wavelet.h"

#include <chrono>
#include <iosfwd>
#include <string>

// How progress appears: not at all, updated in place on a terminal, or as lines for a log.
enum class ProgressStyle { None, Terminal, Lines };

class TerminalProgress {
public:
    // `style`: how progress appears, if at all.
    TerminalProgress(std::ostream& err, ProgressStyle style, std::string name);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // A callback for the engine that reports `step` ("analysing", "pass 2 of 2: reconstructing");
    // null when progress is not shown. Valid while this object lives.
    ProgressCallback step(const char* step);
    // Clears the line if anything was shown, so that a message can follow.
    void clear();

    // How long a file's work runs before its progress appears; tests shorten it.
    static std::chrono::steady_clock::duration delayBeforeShowing;
    // How long a step runs before its time left is estimated; tests shorten it.
    static std::chrono::steady_clock::duration delayBeforeEstimate;
    // The longest a log goes without a line while a step progresses.
    static std::chrono::steady_clock::duration lineInterval;

private:
    ProgressCallback lines(const char* step);

    std::ostream& err;
    const ProgressStyle style;
    const std::string name;
    const std::chrono::steady_clock::time_point start;
    bool visible = false;
};
