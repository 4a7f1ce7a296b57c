#include "data_adapters.h"

#include <cmath>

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

VectorData::VectorData(std::vector<double> samplesIn)
    : QwtSyntheticPointData(samplesIn.size(), QwtInterval()), samples(std::move(samplesIn)) {}

double VectorData::y(double x) const {
    if (!(x >= 0.0 && x < static_cast<double>(samples.size())))
        return 0.0;
    return samples[static_cast<size_t>(x)];
}

MatVectorData::MatVectorData(const cv::Mat& row)
    : QwtSyntheticPointData(static_cast<size_t>(row.cols), QwtInterval()), matrix(row) {}

double MatVectorData::y(double x) const {
    if (!(x >= 0.0 && x < matrix.cols))
        return 0.0;
    return matrix.ptr<double>(0)[static_cast<int>(x)];
}
