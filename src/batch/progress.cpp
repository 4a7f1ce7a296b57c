// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include <algorithm>
#include <ostream>
#include <string>

std::chrono::steady_clock::duration TerminalProgress::delayBeforeShowing = std::chrono::seconds(1);
std::chrono::steady_clock::duration TerminalProgress::delayBeforeEstimate = std::chrono::seconds(5);
std::chrono::steady_clock::duration TerminalProgress::lineInterval = std::chrono::seconds(5);

TerminalProgress::TerminalProgress(std::ostream& err, ProgressStyle style, std::string name)
    : err(err), style(style), name(std::move(name)), start(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    clear();
}

namespace {

// "about 40 s left", "about 12 min left", "about 2 h 5 min left".
std::string timeLeft(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    if (s < 90)
        return "about " + std::to_string(s) + " s left";
    const long minutes = (s + 30) / 60;
    if (minutes < 90)
        return "about " + std::to_string(minutes) + " min left";
    return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
           " min left";
}

} // namespace

ProgressCallback TerminalProgress::lines(const char* step) {
    const auto begun = std::chrono::steady_clock::now();
    return [this, step, begun, last = begun, shownTenth = -1,
            shownPercent = -1](int done, int total) mutable {
        const auto now = std::chrono::steady_clock::now();
        const int percent = static_cast<int>(100LL * done / std::max(total, 1));
        const int tenth = percent / 10;
        // A log wants few lines: a tenth passed, or a slow step's few seconds, and the end.
        if (percent == shownPercent ||
            (tenth == shownTenth && now - last < lineInterval && done < total))
            return true;
        std::string line = name + ": " + step + ' ' + std::to_string(percent) + '%';
        // The time left, from the step's pace, once a tenth of it (or a few seconds) is behind.
        if (done > 0 && done < total && (tenth > 0 || now - begun >= delayBeforeEstimate))
            line += ", " + timeLeft(std::chrono::duration<double>(now - begun).count() *
                                    (total - done) / done);
        err << line << '\n' << std::flush;
        shownTenth = tenth;
        shownPercent = percent;
        last = now;
        return true;
    };
}

ProgressCallback TerminalProgress::step(const char* step) {
    if (style == ProgressStyle::None)
        return nullptr;
    if (style == ProgressStyle::Lines)
        return lines(step);
    const auto begun = std::chrono::steady_clock::now();
    return [this, step, begun, shownPercent = -1, shownLeft = std::string()](int done,
                                                                             int total) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (!visible && now - start < delayBeforeShowing)
            return true;
        const int percent = static_cast<int>(100LL * done / std::max(total, 1));
        // The time left, from this step's pace so far, once the step has run long enough for
        // its pace to mean something.
        const double elapsed = std::chrono::duration<double>(now - begun).count();
        std::string left;
        if (done > 0 && done < total && now - begun >= delayBeforeEstimate)
            left = timeLeft(elapsed * (total - done) / done);
        if (visible && percent == shownPercent && left == shownLeft)
            return true;
        visible = true;
        shownPercent = percent;
        shownLeft = left;
        err << '\r' << name << ": " << step << ' ' << percent << '%'
            << (left.empty() ? "" : ", " + left) << "\033[K" << std::flush;
        return true;
    };
}

void TerminalProgress::clear() {
    if (!visible)
        return;
    err << "\r\033[K" << std::flush;
    visible = false;
}
