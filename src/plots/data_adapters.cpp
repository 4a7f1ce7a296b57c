// SPDX-License-Identifier: GPL-3.0-or-later
#include "data_adapters.h"

#include <algorithm>
#include <cmath>
#include <limits>

QwtMatData::QwtMatData(const cv::Mat& image) : matrix(image) {
    setInterval(Qt::XAxis, QwtInterval(0.0, matrix.cols));
    setInterval(Qt::YAxis, QwtInterval(0.0, matrix.rows));
    setInterval(Qt::ZAxis, QwtInterval(0.0, 1.0));
}

double QwtMatData::value(double x, double y) const {
    // Written so that a coordinate that is not a number fails the test.
    if (!(y >= 0.0 && y < matrix.rows))
        return 0.0;
    if (!(x >= 0.0 && x < matrix.cols))
        return 0.0;
    const int row = static_cast<int>(y);
    const int col = static_cast<int>(x);
    return matrix.ptr<double>(row)[col];
}

SignalCurveData::SignalCurveData(const double* samplesIn, size_t countIn)
    : QwtSyntheticPointData(countIn, QwtInterval()), samples(samplesIn), count(countIn) {
    updatePoints();
}

double SignalCurveData::y(double x) const {
    if (!(x >= 0.0 && x < static_cast<double>(count)))
        return 0.0;
    return samples[static_cast<size_t>(x)];
}

size_t SignalCurveData::size() const {
    return points.size();
}

QPointF SignalCurveData::sample(size_t index) const {
    return points[index];
}

void SignalCurveData::setRectOfInterest(const QRectF& rect) {
    QwtSyntheticPointData::setRectOfInterest(rect);
    updatePoints();
}

void SignalCurveData::setPixelColumns(int columns) {
    pixelColumns = std::max(1, columns);
    updatePoints();
}

void SignalCurveData::updatePoints() {
    const QRectF rect = rectOfInterest();
    const double from = rect.left(), to = rect.right();
    if (!points.empty() && from == pointsFrom && to == pointsTo && pointsColumns == pixelColumns)
        return;
    pointsFrom = from;
    pointsTo = to;
    pointsColumns = pixelColumns;
    points.clear();
    decimated = false;
    if (count == 0)
        return;
    // The samples in [from, to] and one more on each side; all of them before the first range is
    // known (an empty or invalid rectangle).
    size_t first = 0, last = count - 1;
    if (to > from) {
        const double n = static_cast<double>(count);
        const double lo = std::ceil(from) - 1.0, hi = std::floor(to) + 1.0;
        if (hi < 0.0 || lo > n - 1.0)
            return; // the signal lies outside the displayed range
        first = lo > 0.0 ? static_cast<size_t>(lo) : 0;
        last = hi < n - 1.0 ? static_cast<size_t>(hi) : count - 1;
    }
    const size_t shown = last - first + 1;
    const size_t columns = static_cast<size_t>(pixelColumns);
    if (shown <= 2 * columns) {
        points.reserve(shown);
        for (size_t j = first; j <= last; ++j)
            points.emplace_back(static_cast<double>(j), samples[j]);
        return;
    }
    decimated = true;
    points.reserve(2 * columns);
    for (size_t k = 0; k < columns; ++k) {
        // Run k: samples first + [k shown / columns, (k + 1) shown / columns), at least two.
        const size_t a = first + k * shown / columns, b = first + (k + 1) * shown / columns;
        size_t jMin = a, jMax = a;
        for (size_t j = a + 1; j < b; ++j) {
            // Strict comparisons: a sample that is not a number never becomes an extreme.
            if (samples[j] < samples[jMin])
                jMin = j;
            if (samples[j] > samples[jMax])
                jMax = j;
        }
        const size_t one = std::min(jMin, jMax), other = std::max(jMin, jMax);
        points.emplace_back(static_cast<double>(one), samples[one]);
        if (other != one)
            points.emplace_back(static_cast<double>(other), samples[other]);
    }
}

VectorData::VectorData(std::vector<double> samplesIn)
    : SignalCurveData(samplesIn.data(), samplesIn.size()), own(std::move(samplesIn)) {}

MatVectorData::MatVectorData(const cv::Mat& row)
    : SignalCurveData(row.empty() ? nullptr : row.ptr<double>(0), static_cast<size_t>(row.cols)),
      matrix(row) {}
