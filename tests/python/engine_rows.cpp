// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's own results for the Python module's tests, computed through the functions the
// window uses (not the module's): raw native doubles on standard output.
//   engine_rows cwt SIGNAL.f64                  the rows of waveletTransform over the window's grid
//   engine_rows reconstruct SIGNAL.f64 T MIN MAX  analyseSignal, then reconstructSignal with the
//                                               sliders' percentages, as the window saves it
// SIGNAL.f64 holds the samples as raw native doubles.
#include "analysis.h"
#include "wavelet.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<double> readDoubles(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> v(bytes.size() / sizeof(double));
    bytes.copy(reinterpret_cast<char*>(v.data()), v.size() * sizeof(double));
    return v;
}

void write(const cv::Mat& row) {
    std::fwrite(row.ptr<double>(0), sizeof(double), static_cast<size_t>(row.cols), stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "cwt" && argc == 3) {
        const std::vector<double> x = readDoubles(argv[2]);
        for (const cv::Mat& row : waveletTransform(x, makeScales(int(x.size()), kScaleCount)))
            write(row);
        return 0;
    }
    if (mode == "reconstruct" && argc == 6) {
        const std::vector<double> x = readDoubles(argv[2]);
        const Analysis a = analyseSignal(x);
        const ReconstructionWindow w = reconstructionWindow(
            a.scales, a.coefMin, a.coefMax, std::atoi(argv[3]), std::atoi(argv[4]),
            std::atoi(argv[5]));
        write(reconstructSignal(x, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold));
        return 0;
    }
    std::fprintf(stderr, "usage: engine_rows cwt SIGNAL.f64 | reconstruct SIGNAL.f64 T MIN MAX\n");
    return 2;
}
