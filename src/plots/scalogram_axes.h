// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The axes of a scalogram whose sampling rate is known: time across, labelled in seconds,
// minutes or hours, and frequency up, labelled in hertz at the rows that stand for them. The
// plot's coordinates stay sample positions across and row indices up (the image's own), so the
// image, the contours and the cone of influence are drawn as without a rate; only the ticks and
// their labels change.

#include <cstdint>
#include <vector>

class QwtPlot;

// A unit of time for an axis: how many seconds it holds and its symbol.
struct TimeUnit {
    double seconds;
    const char* symbol;
};

// The unit a duration reads best in: seconds up to 10 minutes, minutes up to 10 hours, hours
// beyond (so that labels stay short numbers). `seconds` >= 0.
TimeUnit timeUnitFor(double seconds);

// Sets `axis` of `plot` to run over sample positions [0, samples] (samples >= 1) with ticks at
// round times at `rate` samples per second (> 0), labelled in timeUnitFor(samples / rate) and
// titled "Time (s)", "Time (min)" or "Time (h)". Replaces the axis's scale division and draw.
void setTimeAxis(QwtPlot& plot, int axis, int64_t samples, double rate);

// Sets `axis` of `plot` to run over row positions [0, R], row r for scales[r] (R >= 1 rows,
// scales ascending and > 0), with ticks where the rows stand for round frequencies (1, 2 and 5
// times a power of ten first, then the other digits, at least `spacing` rows apart), each
// labelled with its frequency in hertz at `rate` samples per second (scale_frequency.h), and
// titled "Frequency (Hz)". A frequency between two rows is placed by the logarithm of its scale,
// so a grid of scales spaced by a constant ratio gets a logarithmic frequency axis and the
// window's linear grid gets its rows' own frequencies. Replaces the axis's scale division and
// draw.
void setFrequencyAxis(QwtPlot& plot, int axis, const std::vector<double>& scales, double rate,
                      double spacing);
