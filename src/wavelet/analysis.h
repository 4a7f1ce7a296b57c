// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis of a whole signal as the window and its actions use it: the 800-scale grid, the
// coefficients and the coefficient image computed together, the rules that turn the sliders'
// percentages into a scale window and a threshold, and the memory an analysis needs (the memory
// left is the system's: available_memory.h). No Qt dependency.

#include "wavelet.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr int kScaleCount = 800;

// Everything an analysis of one signal produces, ready to replace the window's analysis state at
// once.
struct Analysis {
    std::vector<double> scales; // makeScales(n, kScaleCount)
    std::vector<cv::Mat> coefs; // waveletTransform(signal, scales)
    cv::Mat image;              // coefficientImage(coefs)
    double coefMin = 0.0;       // extremes of the raw coefficients
    double coefMax = 0.0;
};

// The reasons given when finite samples of large magnitude overflow: the coefficients of the
// signal, or its reconstruction, are not all finite numbers.
inline const char* const kTooLargeToAnalyseReason = "The signal's values are too large to analyse.";
inline const char* const kTooLargeToReconstructReason = "Its values are too large to represent.";

// Thrown when an analysis or a reconstruction gives values that are not finite numbers; what() is
// the reason for the user, the one above for its stage.
class ValuesTooLarge : public std::runtime_error {
public:
    enum class Stage { Analysis, Reconstruction };
    explicit ValuesTooLarge(Stage stage)
        : std::runtime_error(stage == Stage::Analysis ? kTooLargeToAnalyseReason
                                                      : kTooLargeToReconstructReason),
          stage(stage) {}
    Stage stage;
};

// Analyses `signal` (at least one sample) without touching the analysis state. Throws
// cv::Exception or std::bad_alloc when the matrix library fails or memory runs out,
// ValuesTooLarge (kTooLargeToAnalyseReason) when the coefficients are not all finite, and
// AnalysisCancelled when `progress` asks to stop; nothing is left half-done since the state is
// not written. `progress` follows the transform, scale by scale.
Analysis analyseSignal(const std::vector<double>& signal,
                       const ProgressCallback& progress = nullptr);

// Throws ValuesTooLarge (kTooLargeToAnalyseReason) unless every element of `rows` is a finite
// number and so is the difference of the largest and the smallest, which the coefficient image
// divides by. One pass over the rows, on every core; the rows are not modified.
void requireFiniteCoefficients(const std::vector<cv::Mat>& rows);

// Throws ValuesTooLarge (kTooLargeToReconstructReason) unless every element of the 1 x N
// `reconstruction` is a finite number, so that what is saved can be read back.
void requireFiniteReconstruction(const cv::Mat& reconstruction);

// The scale window [minScale, maxScale) and the magnitude threshold of a reconstruction.
struct ReconstructionWindow {
    double minScale = 0.0;
    double maxScale = 0.0;
    double threshold = 0.0;
};

// Percentages 0..100 to absolute values, over a non-empty ascending grid:
// minScale = 0 at 0 %, else sMin + p (sMax - sMin) / 100; maxScale = sMax + 1 at 100 %, else
// sMin + p (sMax - sMin) / 100; threshold = p * max(|coefMin|, |coefMax|) / 100, but never above
// that largest magnitude, so that 100 % keeps the coefficients of the largest magnitude. Each
// product is formed before the division by 100.
ReconstructionWindow reconstructionWindow(const std::vector<double>& scales, double coefMin,
                                          double coefMax, double thresholdPercent,
                                          int minScalePercent, int maxScalePercent);

// The reason given when memory runs out during an analysis or a reconstruction.
inline const char* const kNoMemoryReason = "Not enough memory for a signal of this length.";

// What a failure of the matrix library during an analysis or a reconstruction means, in plain
// words for the user, without the library's own text (a source path and line): kNoMemoryReason,
// or an internal error.
std::string engineFailureReason(const cv::Exception& failure);

// Bytes a transform of n samples into `rows` rows of n doubles needs at its peak: the rows and the
// transform's working buffers.
uint64_t transformBytes(uint64_t n, uint64_t rows);

// Bytes an analysis of n samples needs at its peak: the coefficients and the image (800 x n
// doubles each) plus the transform's working buffers.
uint64_t analysisBytes(uint64_t n);

// The longest signal whose analysis fits in `availableBytes`.
uint64_t longestAnalysableSignal(uint64_t availableBytes);
