// SPDX-License-Identifier: GPL-3.0-or-later
// Time to redraw the line plot with a long signal and its reconstruction, headless. A long
// signal is drawn with two points per pixel column; "all_points" draws every sample for
// comparison.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_line_plot

#include "analysis_state.h"
#include "data_adapters.h"
#include "line_plot.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <qwt_plot_curve.h>

#include <climits>
#include <cmath>

namespace {

void fill(int n) {
    sgnlData.resize(n);
    for (int i = 0; i < n; ++i)
        sgnlData[i] = std::sin(i / 2700.0) + 0.2 * std::sin(i / 3.0) + ((i * 7919) % 101) * 2e-3;
    recoData = cv::Mat(1, n, CV_64F);
    for (int i = 0; i < n; ++i)
        recoData.at<double>(0, i) = 0.9 * std::sin(i / 2700.0);
}

void replot(benchmark::State& state, bool allPoints) {
    fill(static_cast<int>(state.range(0)));
    LinePlot plot;
    plot.setRecoCurve(recoData);
    plot.resize(1000, 300);
    plot.show();
    if (allPoints)
        for (QwtPlotItem* item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
            static_cast<SignalCurveData*>(static_cast<QwtPlotCurve*>(item)->data())
                ->setPixelColumns(INT_MAX / 4);
    for (auto _ : state) {
        plot.replot();
        benchmark::DoNotOptimize(plot.grab()); // paints the plot with its curves
    }
    state.counters["canvas_width"] = plot.canvas()->width();
}

void BM_LinePlotReplot(benchmark::State& state) {
    replot(state, false);
}
void BM_LinePlotReplotAllPoints(benchmark::State& state) {
    replot(state, true);
}

} // namespace

BENCHMARK(BM_LinePlotReplot)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotReplotAllPoints)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
