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
    : QwtSyntheticPointData(countIn, QwtInterval()), samples(samplesIn), count(countIn) {}

double SignalCurveData::y(double x) const {
    if (!(x >= 0.0 && x < static_cast<double>(count)))
        return 0.0;
    return samples[static_cast<size_t>(x)];
}

size_t SignalCurveData::size() const {
    return isDecimated() ? 2 * static_cast<size_t>(pixelColumns) : count;
}

QPointF SignalCurveData::sample(size_t index) const {
    if (!isDecimated())
        return QwtSyntheticPointData::sample(index);
    const size_t column = index / 2;
    const double width = (columnsTo - columnsFrom) / pixelColumns;
    const double x = columnsFrom + (column + 0.5) * width;
    if (column >= columnMin.size())
        return QPointF(x, 0.0);
    return QPointF(x, index % 2 == 0 ? columnMin[column] : columnMax[column]);
}

void SignalCurveData::setRectOfInterest(const QRectF& rect) {
    QwtSyntheticPointData::setRectOfInterest(rect);
    updateColumns();
}

void SignalCurveData::setPixelColumns(int columns) {
    pixelColumns = std::max(1, columns);
    updateColumns(); // recomputes when the count changed
}

void SignalCurveData::updateColumns() {
    if (!isDecimated())
        return;
    const QRectF rect = rectOfInterest();
    const double from = rect.left(), to = rect.right();
    if (from == columnsFrom && to == columnsTo && columnMin.size() == size_t(pixelColumns))
        return;
    columnsFrom = from;
    columnsTo = to;
    columnMin.assign(pixelColumns, 0.0);
    columnMax.assign(pixelColumns, 0.0);
    if (!(to > from))
        return;
    const double width = (to - from) / pixelColumns;
    const double n = static_cast<double>(count);
    for (int k = 0; k < pixelColumns; ++k) {
        const double a = from + k * width, b = a + width;
        // Samples j whose interval [j, j + 1) meets [a, b); outside the signal the curve is 0.
        const double first = std::max(0.0, std::floor(a));
        const double last = std::min(n, std::ceil(b)); // exclusive
        const bool outside = a < 0.0 || b > n;
        double lo = outside ? 0.0 : std::numeric_limits<double>::infinity();
        double hi = outside ? 0.0 : -std::numeric_limits<double>::infinity();
        for (size_t j = static_cast<size_t>(first); j < static_cast<size_t>(std::max(first, last));
             ++j) {
            lo = std::min(lo, samples[j]);
            hi = std::max(hi, samples[j]);
        }
        if (lo > hi) // no sample met the column
            lo = hi = 0.0;
        columnMin[k] = lo;
        columnMax[k] = hi;
    }
}

VectorData::VectorData(std::vector<double> samplesIn)
    : SignalCurveData(samplesIn.data(), samplesIn.size()), own(std::move(samplesIn)) {}

MatVectorData::MatVectorData(const cv::Mat& row)
    : SignalCurveData(row.empty() ? nullptr : row.ptr<double>(0), static_cast<size_t>(row.cols)),
      matrix(row) {}
