// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The spectrogram view: the normalised coefficient image (sample position against scale index)
// with optional contour lines, a colour bar titled "Intensity" on the right axis, a zoomer with
// an always-on position tracker, and a panner on the middle button.

#include <opencv2/core.hpp>
#include <qwt_plot.h>
#include <qwt_plot_zoomer.h>

class QwtPlotSpectrogram;

// Zoomer whose tracker text sits on a translucent white background.
class MyZoomer : public QwtPlotZoomer {
public:
    explicit MyZoomer(QWidget* canvas);

    QwtText trackerTextF(const QPointF& pos) const override;
};

class Plot : public QwtPlot {
    Q_OBJECT

public:
    // Builds the view from the analysis state: computes the coefficient image of waveCoefs (which
    // also records coefMin and coefMax) and shows it under the alpha map. waveCoefs must hold at
    // least one row of at least one sample.
    explicit Plot(QWidget* parent = nullptr);

    // The one spectrogram item; owned by the plot.
    QwtPlotSpectrogram* spectrogramItem = nullptr;
    // Index last passed to setColorMap.
    int colorMapIndex = 0;
    // Opacity 0..255 applied under every map but the alpha map.
    int imageAlpha = 255;

    // Shows `image` (R x N, values in [0, 1], shared, not copied) in place of the current one and
    // replots. An image of another size than the one shown becomes the zoomer's base and is shown
    // whole; one of the same size keeps the user's zoom.
    void setImage(const cv::Mat& image);

public slots:
    void showContour(bool on);
    void showSpectrogram(bool on);
    // 0 alpha, 1 hue, 2 linear RGB, 3 indexed linear, anything else linear RGB; one instance for
    // the image and one for the colour bar.
    void setColorMap(int index);
    void setAlpha(int alpha);

private:
    QwtPlotZoomer* zoomer = nullptr; // a child of the canvas
};
