// SPDX-License-Identifier: GPL-3.0-or-later
#include "scalogram_view.h"

#include "color_maps.h"

#include <QFontMetrics>
#include <QPen>
#include <qwt_plot_layout.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

// Draws a coefficient image as one Qwt spectrogram item with a colour bar on the right axis. The
// constructor gives the raster data to the item first, because the Z interval read back from it
// scales both the right axis and the colour maps. After that the slots change display modes, maps
// or opacity and replot. setColorMap and setAlpha share colorMapIndex and imageAlpha, so the
// opacity drawn depends on both.
ScalogramView::ScalogramView(QwtRasterData* image, QWidget* parent) : QwtPlot(parent) {
    spectrogramItem = new QwtPlotSpectrogram(QString());
    spectrogramItem->setRenderThreadCount(0); // the system's ideal thread count
    spectrogramItem->setCachePolicy(QwtPlotRasterItem::PaintCache);

    // Ten levels, 0.5, 1.5 and so on up to 9.5. In an image normalised to [0, 1] just the first
    // lies within the values, so the contours run at half the range.
    QList<double> contourLevels;
    for (double level = 0.5; level < 10.0; level += 1.0)
        contourLevels += level;
    spectrogramItem->setContourLevels(contourLevels);

    spectrogramItem->setData(image);
    spectrogramItem->attach(this);

    const QwtInterval zInterval = spectrogramItem->data()->interval(Qt::ZAxis);
    QwtScaleWidget* rightAxis = axisWidget(QwtPlot::yRight);
    rightAxis->setTitle("Intensity");
    rightAxis->setColorBarEnabled(true);
    setAxisScale(QwtPlot::yRight, zInterval.minValue(), zInterval.maxValue());
    enableAxis(QwtPlot::yRight);

    plotLayout()->setAlignCanvasToScales(true);

    // Needs the data attached above, whose Z interval it reads for the colour bar.
    setColorMap(0);

    // Keeps the left axis from jumping in width as the scale labels change.
    const QFontMetrics fm(axisWidget(QwtPlot::yLeft)->font());
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(fm.horizontalAdvance("100.00"));
}

void ScalogramView::showContour(bool on) {
    spectrogramItem->setDisplayMode(QwtPlotSpectrogram::ContourMode, on);
    replot();
}

void ScalogramView::showSpectrogram(bool on) {
    spectrogramItem->setDisplayMode(QwtPlotSpectrogram::ImageMode, on);
    // Without the image, a pen of NoPen makes the item colour each contour through the map.
    spectrogramItem->setDefaultContourPen(on ? QPen(Qt::black, 0) : QPen(Qt::NoPen));
    replot();
}

void ScalogramView::setColorMap(int index) {
    QwtScaleWidget* rightAxis = axisWidget(QwtPlot::yRight);
    const QwtInterval zInterval = spectrogramItem->data()->interval(Qt::ZAxis);
    colorMapIndex = index;
    int alpha = imageAlpha;
    // The item and the scale widget each delete the map they are given, so they cannot share one
    // pointer.
    spectrogramItem->setColorMap(createColorMap(index));
    rightAxis->setColorMap(zInterval, createColorMap(index));
    // Map 0 is drawn at full item opacity while imageAlpha keeps its value: with 120 stored,
    // switching to map 0 and then to map 2 brings 120 back.
    if (index == 0)
        alpha = 255;
    spectrogramItem->setAlpha(alpha);
    replot();
}

void ScalogramView::setAlpha(int alpha) {
    imageAlpha = alpha;
    // Under map 0 the value is just stored; setColorMap applies it when another map is chosen.
    if (colorMapIndex != 0) {
        spectrogramItem->setAlpha(alpha);
        replot();
    }
}
