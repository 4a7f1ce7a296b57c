// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_plot.h"

#include "analysis_state.h"
#include "data_adapters.h"

#include <QLinearGradient>
#include <QPalette>
#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>

#include <algorithm>
#include <cmath>

// Builds the plot once, then lets callers swap its curves. Construction sets palette, canvas and
// mouse tools before the first curve, because the later steps read the palette and canvas made
// earlier. Each curve owns an adapter that thins its samples to the canvas width, so that width is
// passed on after a curve is added and after every resize. To show a new signal in place of the
// old, call clear() before setSignalCurve(), then replot; otherwise curves and grids pile up.
LinePlot::LinePlot(QWidget* parent) : QwtPlot(parent) {
    setAutoFillBackground(true);
    setPalette(QPalette(QColor(165, 193, 228)));
    refreshBackground();

    setTitle("Source & reconstructed signals");
    insertLegend(new QwtLegend(), QwtPlot::RightLegend);

    QwtPlotCanvas* plotCanvas = new QwtPlotCanvas();
    plotCanvas->setLineWidth(1);
    plotCanvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    plotCanvas->setBorderRadius(15);
    QPalette canvasPalette(Qt::white);
    canvasPalette.setBrush(QPalette::All, QPalette::WindowText, QBrush(QColor(133, 190, 232)));
    plotCanvas->setPalette(canvasPalette);
    setCanvas(plotCanvas);

    // Panner and magnifier become children of the canvas they are given, so they must come after
    // setCanvas(), which deletes the previous canvas.
    new QwtPlotPanner(canvas());
    new QwtPlotMagnifier(canvas());

    recoCurve = nullptr;
    setSignalCurve();
}

void LinePlot::setSignalCurve() {
    sgnlCurve = new QwtPlotCurve("sgnl");
    sgnlCurve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    sgnlCurve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    sgnlCurve->setPen(Qt::red, 0, Qt::SolidLine);
    sgnlCurve->attach(this);
    sgnlCurve->setData(new VectorData(sgnlData));
    // Must follow setData(): the width is handed to the adapter, which until then assumes 2048
    // columns.
    updateCurveResolution();

    setAxisTitle(QwtPlot::xBottom, "x-->");
    setAxisScale(QwtPlot::xBottom, 0.0, static_cast<double>(sgnlData.size()));

    // Extremes start at the first sample and move only on a strict comparison, so a sample that
    // is not a number never becomes one.
    double lo = sgnlData.front(), hi = sgnlData.front();
    for (const double v : sgnlData) {
        if (v > hi)
            hi = v;
        if (v < lo)
            lo = v;
    }
    // The axis cannot divide a range of zero width and would show no scale at all for a constant
    // signal; a band of 10 % of its value (or +-0.5 around zero) keeps the value readable.
    if (lo == hi) {
        // A constant -20 gives half = 2 and an axis from -22 to -18; all zeros give -0.5 to 0.5.
        const double half = lo != 0.0 ? std::abs(lo) * 0.1 : 0.5;
        lo -= half;
        hi += half;
    }
    setAxisTitle(QwtPlot::yLeft, "y-->");
    setAxisScale(QwtPlot::yLeft, lo, hi);

    addGrid();
}

void LinePlot::setRecoCurve(const cv::Mat& row) {
    QwtPlotCurve* curve = new QwtPlotCurve("reco");
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->setPen(Qt::blue, 0, Qt::SolidLine);
    curve->attach(this);
    curve->setData(new MatVectorData(row));
    recoCurve = curve;
    updateCurveResolution();
}

void LinePlot::clear() {
    // The true argument deletes the items along with their data, so both handles are reset to
    // avoid dangling.
    detachItems(QwtPlotItem::Rtti_PlotItem, true);
    sgnlCurve = nullptr;
    recoCurve = nullptr;
}

void LinePlot::updateCurveResolution() {
    const int columns = std::max(1, canvas()->width());
    // Walks the attached items rather than the two handles, so an earlier "reco" curve still
    // attached is updated too.
    for (QwtPlotItem* item : itemList(QwtPlotItem::Rtti_PlotCurve))
        if (auto* data = dynamic_cast<SignalCurveData*>(static_cast<QwtPlotCurve*>(item)->data()))
            data->setPixelColumns(columns);
}

void LinePlot::addGrid() {
    QwtPlotGrid* grid = new QwtPlotGrid();
    grid->attach(this);
    grid->enableXMin(true);
    grid->setMajorPen(Qt::black, 0, Qt::DotLine);
    grid->setMinorPen(Qt::gray, 0, Qt::DotLine);
}

void LinePlot::refreshBackground() {
    QPalette pal = palette();
    // Only the Window brush is replaced below, so the Button colour survives and repeated calls
    // give the same gradient.
    const QColor buttonColor = pal.color(QPalette::Button);
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0.0, Qt::white);
    gradient.setColorAt(0.7, buttonColor);
    gradient.setColorAt(1.0, buttonColor);
    pal.setBrush(QPalette::Window, QBrush(gradient));
    setPalette(pal);
}

void LinePlot::resizeEvent(QResizeEvent* event) {
    // The base lays out the canvas first; the column count below needs its new width.
    QwtPlot::resizeEvent(event);
    refreshBackground();
    updateCurveResolution();
}
