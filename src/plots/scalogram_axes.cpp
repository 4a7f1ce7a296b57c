// SPDX-License-Identifier: GPL-3.0-or-later
#include "scalogram_axes.h"

#include "scale_frequency.h"

#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>

#include <algorithm>
#include <cmath>

namespace {

// Labels a coordinate divided by `perUnit`, as the default draw labels a number.
class DividedScaleDraw : public QwtScaleDraw {
public:
    explicit DividedScaleDraw(double perUnit) : perUnit(perUnit) {}
    QwtText label(double value) const override { return QwtScaleDraw::label(value / perUnit); }

private:
    double perUnit;
};

// The fractional row position (row r's centre at r + 0.5) where the grid stands for `frequency`
// in hertz; NaN outside the rows' centres.
double rowPosition(const std::vector<double>& scales, double rate, double frequency) {
    const double scale = frequencyScale(frequency, rate);
    if (!(scale >= scales.front() && scale <= scales.back()))
        return std::nan("");
    const auto above = std::lower_bound(scales.begin(), scales.end(), scale);
    const size_t r = static_cast<size_t>(above - scales.begin());
    if (r == 0 || *above == scale)
        return static_cast<double>(r) + 0.5;
    const double lo = std::log(scales[r - 1]), hi = std::log(scales[r]);
    return static_cast<double>(r - 1) + 0.5 + (std::log(scale) - lo) / (hi - lo);
}

// Labels the frequency ticks with the frequencies they were placed for.
class FrequencyScaleDraw : public QwtScaleDraw {
public:
    FrequencyScaleDraw(std::vector<double> positions, std::vector<double> frequencies)
        : positions(std::move(positions)), frequencies(std::move(frequencies)) {}
    QwtText label(double value) const override {
        for (size_t i = 0; i < positions.size(); ++i)
            if (positions[i] == value)
                return QwtScaleDraw::label(frequencies[i]);
        return QwtText();
    }

private:
    std::vector<double> positions, frequencies;
};

// Installs `draw` (taken over) on `axis`, keeping the minimum extent the view gave the old one.
void replaceScaleDraw(QwtPlot& plot, int axis, QwtScaleDraw* draw) {
    draw->setMinimumExtent(plot.axisScaleDraw(axis)->minimumExtent());
    plot.setAxisScaleDraw(axis, draw);
}

} // namespace

TimeUnit timeUnitFor(double seconds) {
    if (seconds > 10 * 3600.0)
        return {3600.0, "h"};
    if (seconds > 10 * 60.0)
        return {60.0, "min"};
    return {1.0, "s"};
}

void setTimeAxis(QwtPlot& plot, int axis, int64_t samples, double rate) {
    const double n = static_cast<double>(samples);
    const TimeUnit unit = timeUnitFor(n / rate);
    const double perUnit = rate * unit.seconds; // samples in one unit
    const QwtScaleDiv inUnits = QwtLinearScaleEngine().divideScale(
        0.0, n / perUnit, plot.axisMaxMajor(axis), plot.axisMaxMinor(axis));
    QList<double> ticks[QwtScaleDiv::NTickTypes];
    for (int type = 0; type < QwtScaleDiv::NTickTypes; ++type)
        for (const double t : inUnits.ticks(type))
            if (t * perUnit <= n * (1 + 1e-12)) // the end, whatever the rounding
                ticks[type] += std::min(t * perUnit, n);
    replaceScaleDraw(plot, axis, new DividedScaleDraw(perUnit));
    plot.setAxisScaleDiv(axis, QwtScaleDiv(0.0, n, ticks));
    plot.setAxisTitle(axis, QString("Time (%1)").arg(unit.symbol));
}

void setFrequencyAxis(QwtPlot& plot, int axis, const std::vector<double>& scales, double rate,
                      double spacing) {
    const double rows = static_cast<double>(scales.size());
    const double highest = scaleFrequency(scales.front(), rate);
    const double lowest = scaleFrequency(scales.back(), rate);
    // Candidates d * 10^k for every digit d, in the order they are preferred as labels.
    struct Candidate {
        double frequency, position;
    };
    std::vector<Candidate> candidates[4];
    const int firstPower = static_cast<int>(std::floor(std::log10(lowest)));
    const int lastPower = static_cast<int>(std::ceil(std::log10(highest)));
    for (int k = firstPower; k <= lastPower; ++k)
        for (int digit = 1; digit <= 9; ++digit) {
            // Written as the number reads, so that the label shows no rounding.
            const double f = std::stod(std::to_string(digit) + "e" + std::to_string(k));
            const double position = rowPosition(scales, rate, f);
            if (std::isnan(position))
                continue;
            const int preference = digit == 1 ? 0 : digit == 5 ? 1 : digit == 2 ? 2 : 3;
            candidates[preference].push_back({f, position});
        }
    std::vector<double> positions, frequencies;
    QList<double> minor;
    auto farFrom = [](const std::vector<double>& taken, double p, double gap) {
        return std::all_of(taken.begin(), taken.end(),
                           [&](double q) { return std::abs(p - q) >= gap; });
    };
    for (const auto& group : candidates)
        for (const Candidate& c : group)
            if (farFrom(positions, c.position, spacing)) {
                positions.push_back(c.position);
                frequencies.push_back(c.frequency);
            }
    // The others as minor ticks, where they are not crowded.
    std::vector<double> taken = positions;
    for (const auto& group : candidates)
        for (const Candidate& c : group)
            if (farFrom(taken, c.position, spacing / 8)) {
                taken.push_back(c.position);
                minor += c.position;
            }
    QList<double> ticks[QwtScaleDiv::NTickTypes];
    ticks[QwtScaleDiv::MajorTick] = QList<double>(positions.begin(), positions.end());
    ticks[QwtScaleDiv::MinorTick] = minor;
    for (QList<double>& list : ticks)
        std::sort(list.begin(), list.end());
    replaceScaleDraw(plot, axis, new FrequencyScaleDraw(positions, frequencies));
    plot.setAxisScaleDiv(axis, QwtScaleDiv(0.0, rows, ticks));
    plot.setAxisTitle(axis, "Frequency (Hz)");
}
