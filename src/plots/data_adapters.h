// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Adapters that let the plot items read the analysis data in place. Each overrides exactly one
// value function of its Qwt base; intervals, bounding rectangles and sampling are the base's.
// An adapter belongs to the plot item it is given to.

#include <opencv2/core.hpp>
#include <qwt_point_data.h>
#include <qwt_raster_data.h>

#include <vector>

// Raster data over an R x N CV_64F image (row = scale index, column = sample), shared by
// reference count, never copied. Intervals: X [0, N], Y [0, R], Z [0, 1]. value() is called
// from the spectrogram's render threads; it only reads, and the image must not change while the
// adapter is attached.
class QwtMatData : public QwtRasterData {
public:
    explicit QwtMatData(const cv::Mat& image);

    // The element under (x, y), each coordinate truncated toward zero; 0.0 outside the image or
    // for a coordinate that is not a number. No interpolation.
    double value(double x, double y) const override;

    const cv::Mat& image() const { return matrix; }

private:
    cv::Mat matrix;
};

// Point data over a signal of n samples, sample j covering x in [j, j + 1). The curve is drawn
// through the samples themselves: sample j is the point (j, sample j), and no point is drawn that
// is not a sample, so the curve ends at the last sample and never drops to 0 past the signal.
// Only the samples in the displayed x range are drawn, with one more on each side so that the line
// reaches the edges. When more than 2 * pixelColumns samples are shown, each of pixelColumns equal
// runs of them is drawn by its smallest and its largest sample, in sample order, so that drawing
// costs the same for any length and every peak stays visible.
class SignalCurveData : public QwtSyntheticPointData {
public:
    // The sample under x, or 0.0 for x outside [0, n) or not a number.
    double y(double x) const override;

    size_t size() const override;
    QPointF sample(size_t index) const override;
    void setRectOfInterest(const QRectF& rect) override;

    // Pixel columns of the canvas the curve is drawn on; at least 1.
    void setPixelColumns(int columns);
    // Whether the points drawn are the extremes of runs rather than every sample shown.
    bool isDecimated() const { return decimated; }

protected:
    // `samples` must stay valid and unchanged for the adapter's life.
    SignalCurveData(const double* samples, size_t count);

private:
    void updatePoints();

    const double* samples;
    size_t count;
    int pixelColumns = 2048;
    // The displayed x range and column count the points were made for.
    double pointsFrom = 0.0, pointsTo = 0.0;
    int pointsColumns = 0;
    bool decimated = false;
    std::vector<QPointF> points;
};

// The "sgnl" curve's data: its own copy of the signal.
class VectorData : public SignalCurveData {
public:
    explicit VectorData(std::vector<double> samples);

private:
    std::vector<double> own;
};

// The "reco" curve's data: a 1 x N CV_64F row shared by reference count, which it keeps alive
// after the caller has replaced its own matrix.
class MatVectorData : public SignalCurveData {
public:
    explicit MatVectorData(const cv::Mat& row);

private:
    cv::Mat matrix;
};
