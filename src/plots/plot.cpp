// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot.h"

#include "analysis_state.h"
#include "data_adapters.h"
#include "wavelet.h"

#include <QPen>
#include <qwt_plot_panner.h>
#include <qwt_plot_spectrogram.h>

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

Plot::Plot(QWidget* parent) : ScalogramView(new QwtMatData(coefficientImage(waveCoefs)), parent) {
    zoomer = new MyZoomer(canvas());
    zoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::RightButton, Qt::ControlModifier);
    zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::RightButton);

    QwtPlotPanner* panner = new QwtPlotPanner(canvas());
    panner->setAxisEnabled(QwtPlot::yRight, false);
    panner->setMouseButton(Qt::MiddleButton);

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
