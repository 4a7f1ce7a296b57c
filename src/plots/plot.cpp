// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot.h"

#include "analysis_state.h"
#include "color_maps.h"
#include "data_adapters.h"
#include "wavelet.h"

#include <QFontMetrics>
#include <QPen>
#include <qwt_plot_layout.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

MyZoomer::MyZoomer(QWidget* canvas) : QwtPlotZoomer(canvas, true) {
    setTrackerMode(QwtPicker::AlwaysOn);
}

QwtText MyZoomer::trackerTextF(const QPointF& pos) const {
    QColor background(Qt::white);
    background.setAlpha(200);
    QwtText text = QwtPlotZoomer::trackerTextF(pos);
    text.setBackgroundBrush(QBrush(background));
    return text;
}

Plot::Plot(QWidget* parent) : QwtPlot(parent) {
    imageAlpha = 255;
    spectrogramItem = new QwtPlotSpectrogram(QString());
    spectrogramItem->setRenderThreadCount(0); // the system's ideal thread count
    spectrogramItem->setCachePolicy(QwtPlotRasterItem::PaintCache);

    QList<double> contourLevels;
    for (double level = 0.5; level < 10.0; level += 1.0)
        contourLevels += level;
    spectrogramItem->setContourLevels(contourLevels);

    spectrogramItem->setData(new QwtMatData(coefficientImage(waveCoefs)));
    spectrogramItem->attach(this);

    const QwtInterval zInterval = spectrogramItem->data()->interval(Qt::ZAxis);
    QwtScaleWidget* rightAxis = axisWidget(QwtPlot::yRight);
    rightAxis->setTitle("Intensity");
    rightAxis->setColorBarEnabled(true);
    setAxisScale(QwtPlot::yRight, zInterval.minValue(), zInterval.maxValue());
    enableAxis(QwtPlot::yRight);

    plotLayout()->setAlignCanvasToScales(true);

    setColorMap(0);

    zoomer = new MyZoomer(canvas());
    zoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::RightButton, Qt::ControlModifier);
    zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::RightButton);

    QwtPlotPanner* panner = new QwtPlotPanner(canvas());
    panner->setAxisEnabled(QwtPlot::yRight, false);
    panner->setMouseButton(Qt::MiddleButton);

    // Keeps the left axis from jumping in width as the scale labels change.
    const QFontMetrics fm(axisWidget(QwtPlot::yLeft)->font());
    axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(fm.horizontalAdvance("100.00"));

    const QPen pen(Qt::darkBlue);
    zoomer->setRubberBandPen(pen);
    zoomer->setTrackerPen(pen);
}

void Plot::setImage(const cv::Mat& image) {
    const QwtRasterData* shown = spectrogramItem->data();
    const bool sameExtent = shown && shown->interval(Qt::XAxis).maxValue() == image.cols &&
                            shown->interval(Qt::YAxis).maxValue() == image.rows;
    spectrogramItem->setData(new QwtMatData(image));
    if (sameExtent) {
        replot();
        return;
    }
    // A zoom out leaves the axes fixed at the old base; without a new base every later image
    // would be drawn in the first one's rectangle.
    setAxisScale(QwtPlot::xBottom, 0.0, image.cols);
    setAxisScale(QwtPlot::yLeft, 0.0, image.rows);
    zoomer->setZoomBase(true); // replots, then takes the rectangle shown as its base
}

void Plot::showContour(bool on) {
    spectrogramItem->setDisplayMode(QwtPlotSpectrogram::ContourMode, on);
    replot();
}

void Plot::showSpectrogram(bool on) {
    spectrogramItem->setDisplayMode(QwtPlotSpectrogram::ImageMode, on);
    // Without the image, a pen of NoPen makes the item colour each contour through the map.
    spectrogramItem->setDefaultContourPen(on ? QPen(Qt::black, 0) : QPen(Qt::NoPen));
    replot();
}

void Plot::setColorMap(int index) {
    QwtScaleWidget* rightAxis = axisWidget(QwtPlot::yRight);
    const QwtInterval zInterval = spectrogramItem->data()->interval(Qt::ZAxis);
    colorMapIndex = index;
    int alpha = imageAlpha;
    spectrogramItem->setColorMap(createColorMap(index));
    rightAxis->setColorMap(zInterval, createColorMap(index));
    if (index == 0)
        alpha = 255;
    spectrogramItem->setAlpha(alpha);
    replot();
}

void Plot::setAlpha(int alpha) {
    imageAlpha = alpha;
    if (colorMapIndex != 0) {
        spectrogramItem->setAlpha(alpha);
        replot();
    }
}
