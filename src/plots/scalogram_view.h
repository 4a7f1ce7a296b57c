// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The spectrogram view's drawing, from data given as arguments: a coefficient image (sample
// position across, row index up) with optional contour lines and a colour bar titled "Intensity"
// on the right axis. It reads no program-wide state; the window's Plot builds one from the
// analysis state and adds its mouse tools, tarvex-batch builds one from its streamed image.

#include <qwt_plot.h>

class QwtPlotSpectrogram;
class QwtRasterData;

class ScalogramView : public QwtPlot {
    Q_OBJECT

public:
    // Shows `image` (taken over; not null) under the alpha map. Its Z interval is the value range
    // spread over the colour map and the colour bar (the extremes: [0, 1] for a normalised
    // image); its X and Y intervals are the image's extent in plot coordinates.
    explicit ScalogramView(QwtRasterData* image, QWidget* parent = nullptr);

    // The one spectrogram item; owned by the view.
    QwtPlotSpectrogram* spectrogramItem = nullptr;
    // Index last passed to setColorMap.
    int colorMapIndex = 0;
    // Opacity 0..255 applied under every map but the alpha map.
    int imageAlpha = 255;

public slots:
    void showContour(bool on);
    void showSpectrogram(bool on);
    // 0 alpha, 1 hue, 2 linear RGB, 3 indexed linear, anything else linear RGB; one instance for
    // the image and one for the colour bar, both over the image's Z interval.
    void setColorMap(int index);
    void setAlpha(int alpha);
};
