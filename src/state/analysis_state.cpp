// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_state.h"

std::vector<double> sgnlData;
std::vector<double> scaleData;
std::vector<cv::Mat> waveCoefs;
double coefMin = 0.0;
double coefMax = 0.0;
cv::Mat recoData;
