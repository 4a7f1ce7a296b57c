// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's denoising of a whole signal, streamed: the sliders' percentages turned into a
// scale window and a threshold by the window's rules, and the reconstruction computed row by row
// (streaming.h), so that a signal of any length needs only its samples, the result and a working
// set. tarvex-batch and any other caller without the window run this one pipeline. No Qt.

#include "analysis.h"
#include "log_grid.h"
#include "streaming.h"
#include "wavelet.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// The longest signal a streamed pipeline takes, and the longest grid: the engine's indices are
// ints, and the block layout works on twice a signal's length.
inline constexpr uint64_t kLongestStreamedSignal = std::numeric_limits<int>::max() / 2;

// The grid for a signal of `samples` samples (>= 1): the window's (gridLength 0) or that of a
// piece of gridLength samples, with kScaleCount scales; a length past kLongestStreamedSignal
// counts as that length.
StreamGrid batchGrid(size_t samples, uint64_t gridLength);

// The sliders of a reconstruction, in percent (0..100, minScale <= maxScale), as the window's:
// whole numbers in the window, a threshold of any fraction of a percent elsewhere.
struct SliderSettings {
    SliderSettings(double thresholdPercent = 0, int minScalePercent = 0, int maxScalePercent = 100)
        : threshold(thresholdPercent), minScale(minScalePercent), maxScale(maxScalePercent) {}
    double threshold = 0;
    int minScale = 0, maxScale = 100;
    // The band as a scale window [minScale, maxScale) instead of the two percentages (a band
    // given in frequencies: grid_choice.h's frequencyBand).
    std::optional<ScaleBounds> band;
};

// The progress of one pass of a pipeline that runs `passes` passes (1 or 2): `pass` counts from 1.
// With two, pass 1 looks for the largest coefficient and pass 2 reconstructs; with one, it
// reconstructs. Returns the callback that follows that pass (null: none). Called on the calling
// thread, before the pass starts.
using PassProgress = std::function<ProgressCallback(int pass, int passes)>;

// The scale window and threshold of the sliders over `grid`, whose coefficients' extremes are cMin
// and cMax: reconstructionWindow's on the window's linear grids; on a logarithmic grid
// (log_grid.h) the same threshold, with logScaleBounds's scale window; s.band, when given, as
// the scale window on any grid.
ReconstructionWindow sliderWindow(const StreamGrid& grid, double cMin, double cMax,
                                  const SliderSettings& s);

// The reconstruction of `samples` (at least one, finite) with the window's rules over `grid`:
// one pass when the threshold is 0 (0 % of any extremes is 0), else a first pass for the largest
// coefficient and a second that reconstructs with sliderWindow's scale window and threshold. A
// 1 x N CV_64F row, bit for bit what the window's rules give over that grid. With `threshold`
// given (an absolute magnitude, >= 0, fixed beforehand), s.threshold is not used and there is one
// pass with it. `thresholdUsed`, when given, receives the absolute threshold applied.
// Throws ValuesTooLarge (analysis stage) when the coefficients overflow, (reconstruction stage)
// when only the reconstruction does; AnalysisCancelled when a progress callback asks to stop;
// lets cv::Exception and std::bad_alloc propagate. `samples` is not modified.
cv::Mat streamedDenoise(const std::vector<double>& samples, const SliderSettings& s,
                        const StreamGrid& grid, const PassProgress& progress = nullptr,
                        std::optional<double> threshold = std::nullopt,
                        double* thresholdUsed = nullptr);

// The absolute threshold of `percent` % (0..100) of the largest coefficient magnitude of `piece`
// (at least one sample) over `grid`: on the window's grid for the piece's length, the threshold
// the window computes on the piece. A threshold chosen on a piece keeps, on any recording
// analysed over the same grid, the coefficients of the same absolute size. Throws ValuesTooLarge
// (analysis stage) when the piece's coefficients overflow.
double referenceThreshold(const std::vector<double>& piece, const StreamGrid& grid, double percent);
