// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sampling rate that a column of times gives, when its times are evenly spaced.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

// How finely the times were printed: a count of times per decimal exponent of their last digit
// ("12.345" -> -3, "1.5e-3" -> -4; integers are taken as exact and not counted).
class PrintedDigits {
public:
    void add(std::string_view number);
    // Half a unit of the last digit of three quarters of the times (0 when none was counted):
    // times printed with a fixed count of significant digits drop trailing zeros, which makes
    // some look coarser than they are.
    double resolution() const;

private:
    std::array<size_t, 801> counts_{}; // exponents -400 to 400
    size_t total_ = 0;
};

struct TimeSpacing {
    double rate = 0;   // samples per second, finite; 0 when there is none
    size_t uneven = 0; // when the times are not evenly spaced, the index of the first time out
                       // of step; 0 when they are but their step is too small for a finite rate
};

// The rate of `times` (seconds, at least two), or the first time out of step. A missing or a
// repeated row makes one step differ from the typical (median) step by a whole one, where the
// rounding of printed times moves it by twice their resolution at most; between those, a clock
// that drifts keeps t[i] - i * step within the rounding of t[i] and of the end points that give
// the step, plus 1 % of a step.
TimeSpacing timeSpacing(const std::vector<double>& times, const PrintedDigits& digits);
