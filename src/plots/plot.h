// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's spectrogram view: the scalogram view (scalogram_view.h) of the analysis state's
// normalised coefficient image (sample position against scale index), with a zoomer with an
// always-on position tracker, and a panner on the middle button.

#include "scalogram_view.h"

#include <opencv2/core.hpp>
#include <qwt_plot_zoomer.h>

// Zoomer whose tracker text sits on a translucent white background.
class MyZoomer : public QwtPlotZoomer {
public:
    explicit MyZoomer(QWidget* canvas);

    QwtText trackerTextF(const QPointF& pos) const override;
};

class Plot : public ScalogramView {
    Q_OBJECT

public:
    // Builds the view from the analysis state: computes the coefficient image of waveCoefs (which
    // also records coefMin and coefMax) and shows it under the alpha map. waveCoefs must hold at
    // least one row of at least one sample.
    explicit Plot(QWidget* parent = nullptr);

    // Shows `image` (R x N, values in [0, 1], shared, not copied) in place of the current one and
    // replots. An image of another size than the one shown becomes the zoomer's base and is shown
    // whole; one of the same size keeps the user's zoom.
    void setImage(const cv::Mat& image);

private:
    QwtPlotZoomer* zoomer = nullptr; // a child of the canvas
};
