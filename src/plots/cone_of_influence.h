// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cone of influence over a scalogram: at each row, the samples within reach of the signal's
// ends, whose coefficients the kernel computes partly from outside the signal (taken as zeros).
// The kernel at scale s reaches mexicanHatReach(s) samples on each side of its centre
// (mexican_hat.h), so at a row of scale s the first and the last min(that reach, N / 2) sample
// positions are shaded.

#include <qwt_plot_item.h>

#include <cstdint>
#include <vector>

class ConeOfInfluence : public QwtPlotItem {
public:
    // Over sample positions [0, samples] across and row positions [0, R] up, row r for
    // scales[r] (R = scales.size()); drawn above the spectrogram.
    ConeOfInfluence(int64_t samples, std::vector<double> scales);

    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem; }
    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

private:
    double samples;
    std::vector<double> scales;
};
