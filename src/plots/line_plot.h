// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The view of the source signal (red "sgnl") and, after a reconstruction, the reconstructed
// signal (blue "reco"), with a legend, a dotted grid, a rounded canvas on a vertical gradient,
// left-button panning and wheel zooming. Every item belongs to the plot; the two curve pointers
// are handles only.

#include <opencv2/core.hpp>
#include <qwt_plot.h>

class QwtPlotCurve;

class LinePlot : public QwtPlot {
public:
    // Builds the view and the "sgnl" curve from sgnlData, which must hold at least one sample.
    explicit LinePlot(QWidget* parent = nullptr);

    // Adds a new "sgnl" curve over a copy of sgnlData, sets both axes from it and adds a grid.
    // Removes nothing and does not replot. sgnlData must hold at least one sample.
    void setSignalCurve();
    // Adds a new blue "reco" curve over `row` (1 x N CV_64F, shared, not copied) and makes it
    // recoCurve. Removes nothing and does not replot.
    void setRecoCurve(const cv::Mat& row);
    // Removes and deletes every item: curves, grid. recoCurve becomes null.
    void clear();
    // Attaches one dotted grid with vertical minor lines.
    void addGrid();
    // Rebuilds the background gradient for the current height.
    void refreshBackground();

    QwtPlotCurve* sgnlCurve = nullptr;
    // The current "reco" curve, or null when none is shown.
    QwtPlotCurve* recoCurve = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Tells the curves' data how many pixel columns the canvas has, so that long signals are
    // drawn with two points per column.
    void updateCurveResolution();
};
