// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The analysis state: the data that the engine's callers, the plots and the user actions share.
// Six program-wide variables with static storage duration, read and written only on the GUI
// thread. Every write replaces a whole variable with a freshly computed value; nothing changes
// elements of them in place, so adapters that share a matrix buffer keep seeing the old data.
// The engine computes and returns; the two functions at the end record its results here.

#include "analysis.h"

#include <opencv2/core.hpp>

#include <vector>

// The current source signal, N samples in order. Empty until start-up fills it.
extern std::vector<double> sgnlData;

// The scale grid of the current signal: 800 ascending scales, the first 1.0.
extern std::vector<double> scaleData;

// One coefficient row per scale, in the order of scaleData; each a continuous 1 x N CV_64F matrix.
extern std::vector<cv::Mat> waveCoefs;

// Smallest and largest coefficient of the matrix last handled by coefficientImage; 0.0 until then.
extern double coefMin;
extern double coefMax;

// The last reconstructed signal, 1 x N CV_64F; an empty matrix until the first reconstruction.
// Opening a new signal leaves it alone, so it may belong to the previous signal.
extern cv::Mat recoData;

// Replaces sgnlData, scaleData, waveCoefs, coefMin and coefMax by `signal` and `analysis`
// (moved in). recoData is left alone. Does not throw.
void installAnalysis(std::vector<double>&& signal, Analysis&& analysis);

// The engine's coefficientImage(rows, minOut, maxOut) (wavelet.h), storing the extremes in
// coefMin and coefMax. Same preconditions and errors; on an error coefMin and coefMax may hold
// the extremes of `rows` already, or their old values.
cv::Mat coefficientImage(const std::vector<cv::Mat>& rows);
