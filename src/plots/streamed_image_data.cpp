// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamed_image_data.h"

#include "streaming.h"

StreamedImageData::StreamedImageData(const cv::Mat& image, int64_t samplesIn)
    : matrix(image), samples(samplesIn) {
    setInterval(Qt::XAxis, QwtInterval(0.0, static_cast<double>(samples)));
    setInterval(Qt::YAxis, QwtInterval(0.0, matrix.rows));
    setInterval(Qt::ZAxis, QwtInterval(0.0, 1.0));
}

double StreamedImageData::value(double x, double y) const {
    // Written so that a coordinate that is not a number fails the test.
    if (!(y >= 0.0 && y < matrix.rows))
        return 0.0;
    if (!(x >= 0.0 && x < static_cast<double>(samples)))
        return 0.0;
    const int64_t column = columnOfSample(static_cast<int64_t>(x), samples, matrix.cols);
    return matrix.ptr<double>(static_cast<int>(y))[column];
}
