// SPDX-License-Identifier: GPL-3.0-or-later
#include "time_column.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

// Judges from a column of printed times whether they are evenly spaced, and at what rate.
// PrintedDigits has to be fed the times as text first, because the parsed numbers no longer show
// how far they were rounded. timeSpacing then makes two passes: one holds each step against the
// median, the other finds drift that adds up over many small deviations.
void PrintedDigits::add(std::string_view field) {
    long decimals = 0, e = 0;
    size_t i = 0;
    while (i < field.size() && field[i] != '.' && field[i] != ',' && field[i] != 'e' &&
           field[i] != 'E')
        ++i;
    if (i == field.size())
        return;
    if (field[i] == '.' || field[i] == ',')
        for (++i; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
            ++decimals;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        const std::string digits(field.substr(i + 1, 6));
        e = std::strtol(digits.c_str(), nullptr, 10);
    }
    // Index 0 is the finest exponent: "1.5e-3" has e = -3 and one decimal, so it counts at -4 +
    // 400 = 396. Exponents out of range go to the end slots.
    ++counts_[size_t(std::max(-400L, std::min(400L, e - decimals)) + 400)];
    ++total_;
}

double PrintedDigits::resolution() const {
    if (total_ == 0)
        return 0;
    // With 8 times counted, rank 6 picks the seventh finest.
    const size_t rank = total_ * 3 / 4; // as nth_element would place it, from the finest
    size_t seen = 0;
    for (size_t k = 0; k < counts_.size(); ++k) {
        seen += counts_[k];
        if (seen > rank)
            return 0.5 * std::pow(10.0, double(long(k) - 400));
    }
    return 0;
}

TimeSpacing timeSpacing(const std::vector<double>& times, const PrintedDigits& digits) {
    const size_t n = times.size();
    const double resolution = digits.resolution();
    std::vector<double> steps(n - 1);
    for (size_t i = 1; i < n; ++i)
        steps[i - 1] = times[i] - times[i - 1];
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    const double median = steps[steps.size() / 2];
    // Times printed to 0.001 have a resolution of 0.0005, so rounding can move a step by 0.001;
    // 2.02 allows 0.00101.
    const double stepTolerance = std::max(0.5 * median, 2.02 * resolution);
    TimeSpacing result;
    // Negated, so that a NaN counts as out of step.
    for (size_t i = 1; i < n; ++i)
        if (!(std::fabs(times[i] - times[i - 1] - median) <= stepTolerance)) {
            result.uneven = i;
            return result;
        }
    const double span = times[n - 1] - times[0];
    const double step = span / double(n - 1);
    const double tolerance = 4.04 * resolution + 0.01 * step;
    double low = times[0], high = times[0];
    for (size_t i = 1; i < n; ++i) {
        const double d = times[i] - double(i) * step;
        low = std::min(low, d);
        high = std::max(high, d);
        if (!(high - low <= tolerance)) {
            result.uneven = i;
            return result;
        }
    }
    // Equal or falling times can pass both loops, but give no usable rate.
    if (!(span > 0) || !std::isfinite(span) || !(median > 0)) {
        result.uneven = 1;
        return result;
    }
    const double rate = double(n - 1) / span;
    if (std::isfinite(rate)) // steps of subnormal size give none
        result.rate = rate;
    return result;
}
