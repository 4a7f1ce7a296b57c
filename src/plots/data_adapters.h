#pragma once

// Adapters that let the plot items read the analysis data in place. Each overrides exactly one
// value function of its Qwt base; intervals, bounding rectangles and sampling are the base's.
// An adapter belongs to the plot item it is given to.

#include <opencv2/core.hpp>
#include <qwt_raster_data.h>
#include <qwt_point_data.h>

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

// Point data over the adapter's own copy of a signal; n points spread over the displayed x
// range (an invalid interval), each showing the sample under its x.
class VectorData : public QwtSyntheticPointData {
public:
    explicit VectorData(std::vector<double> samples);

    // samples[trunc(x)], or 0.0 for x outside [0, n) or not a number.
    double y(double x) const override;

private:
    std::vector<double> samples;
};

// Point data over a 1 x N CV_64F row shared by reference count: it keeps the row alive after the
// caller has replaced its own matrix.
class MatVectorData : public QwtSyntheticPointData {
public:
    explicit MatVectorData(const cv::Mat& row);

    // Element trunc(x) of the row, or 0.0 for x outside [0, N) or not a number.
    double y(double x) const override;

private:
    cv::Mat matrix;
};
