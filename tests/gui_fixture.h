// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Start-up's analysis for the GUI tests: the built-in signal, its grid and coefficients, as the
// program's main() leaves them before the window is built.

#include "analysis_state.h"
#include "wavelet.h"

inline void analyseStartUpSignal() {
    sgnlData = makeTestSignal();
    scaleData = makeScales(static_cast<int>(sgnlData.size()), 800);
    waveCoefs = waveletTransform(sgnlData, scaleData);
    recoData = cv::Mat();
}
