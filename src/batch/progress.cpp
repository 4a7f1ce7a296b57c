// SPDX-License-Identifier: GPL-3.0-or-later
#include "progress.h"

#include <algorithm>
#include <ostream>

std::chrono::steady_clock::duration TerminalProgress::delayBeforeShowing = std::chrono::seconds(1);

TerminalProgress::TerminalProgress(std::ostream& err, bool shown, std::string name)
    : err(err), shown(shown), name(std::move(name)), start(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
    clear();
}

ProgressCallback TerminalProgress::step(const char* step) {
    if (!shown)
        return nullptr;
    return [this, step, shownPercent = -1](int done, int total) mutable {
        if (!visible && std::chrono::steady_clock::now() - start < delayBeforeShowing)
            return true;
        const int percent = static_cast<int>(100LL * done / std::max(total, 1));
        if (visible && percent == shownPercent)
            return true;
        visible = true;
        shownPercent = percent;
        err << '\r' << name << ": " << step << ' ' << percent << "%\033[K" << std::flush;
        return true;
    };
}

void TerminalProgress::clear() {
    if (!visible)
        return;
    err << "\r\033[K" << std::flush;
    visible = false;
}
