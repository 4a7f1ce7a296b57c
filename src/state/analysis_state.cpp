// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_state.h"

#include "wavelet.h"

std::vector<double> sgnlData;
std::vector<double> scaleData;
std::vector<cv::Mat> waveCoefs;
double coefMin = 0.0;
double coefMax = 0.0;
cv::Mat recoData;

// Taking rvalue references moves nothing by itself: the assignments below empty three vectors into
// the globals, while analysis.image is not touched and stays with the caller.
void installAnalysis(std::vector<double>&& signal, Analysis&& analysis) {
    sgnlData = std::move(signal);
    scaleData = std::move(analysis.scales);
    waveCoefs = std::move(analysis.coefs);
    coefMin = analysis.coefMin;
    coefMax = analysis.coefMax;
}

cv::Mat coefficientImage(const std::vector<cv::Mat>& rows) {
    return coefficientImage(rows, coefMin, coefMax);
}
