// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Progress of one file on standard error, for a person watching a terminal: "NAME: STEP NN%" on
// one line that updates in place, shown only once the work has taken about a second, and cleared
// when the file is done or fails. A step that has run for a few seconds adds an estimate of its
// time left: "NAME: STEP NN%, about 3 min left".

#include "wavelet.h"

#include <chrono>
#include <iosfwd>
#include <string>

class TerminalProgress {
public:
    // `shown`: whether progress may appear at all (standard error is a terminal).
    TerminalProgress(std::ostream& err, bool shown, std::string name);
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

private:
    std::ostream& err;
    const bool shown;
    const std::string name;
    const std::chrono::steady_clock::time_point start;
    bool visible = false;
};
