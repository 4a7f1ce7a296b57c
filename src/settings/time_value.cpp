// SPDX-License-Identifier: GPL-3.0-or-later
#include "time_value.h"

#include <charconv>
#include <cmath>

namespace {

// Sample counts stay exact in a double up to here, and no recording comes near it.
constexpr double kLargestCount = 9007199254740992.0; // 2^53

// A unit is `times` / `per` seconds. Milliseconds are divided rather than multiplied by 0.001,
// which has no exact double: 1.5ms at 1000 Hz is exactly a sample and a half, and rounds up.
struct Unit {
    const char* name;
    TimeUnit unit;
    double times, per;
};
constexpr Unit kUnits[] = {{"ms", TimeUnit::Milliseconds, 1, 1000},
                           {"s", TimeUnit::Seconds, 1, 1},
                           {"min", TimeUnit::Minutes, 60, 1},
                           {"h", TimeUnit::Hours, 3600, 1}};

// `value` counted in the time's unit, counted in seconds instead; as it is for samples.
double inSeconds(const TimeValue& time, double value) {
    for (const Unit& u : kUnits)
        if (u.unit == time.unit)
            return value * u.times / u.per;
    return value;
}

TimeValueError notATime(const std::string& text) {
    return {"'" + text +
            "' is neither a number of samples (such as 1200) nor a time (such as 12.5s, 250ms, "
            "2min or 1h)"};
}

} // namespace

TimeValue parseTimeValue(const std::string& text) {
    // Digits and at most one point, then the unit: from_chars alone would also take "inf",
    // "1e3" and a leading minus sign.
    size_t numberEnd = 0, points = 0, digits = 0;
    while (numberEnd < text.size() &&
           ((text[numberEnd] >= '0' && text[numberEnd] <= '9') || text[numberEnd] == '.')) {
        (text[numberEnd] == '.' ? points : digits) += 1;
        ++numberEnd;
    }
    if (digits == 0 || points > 1)
        throw notATime(text);
    double amount = 0;
    const std::from_chars_result r =
        std::from_chars(text.data(), text.data() + numberEnd, amount, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != text.data() + numberEnd || !std::isfinite(amount))
        throw notATime(text);

    const std::string unit = text.substr(numberEnd);
    TimeValue time{amount, TimeUnit::Samples, text};
    if (unit.empty()) {
        if (points > 0)
            throw TimeValueError{"'" + text +
                                 "' is not a whole number of samples; give a time with its unit, "
                                 "such as " +
                                 text + "s"};
    } else {
        for (const Unit& u : kUnits)
            if (unit == u.name)
                time.unit = u.unit;
        if (!time.isTime())
            throw notATime(text);
    }
    if (amount > kLargestCount)
        throw TimeValueError{"'" + text + "' is too large"};
    return time;
}

TimeValue sampleCount(int64_t count) {
    return TimeValue{static_cast<double>(count), TimeUnit::Samples, std::to_string(count)};
}

uint64_t timeValueSamples(const TimeValue& time, double rate, const SettingWords& words) {
    if (!time.isTime())
        return static_cast<uint64_t>(time.amount);
    if (!(rate > 0) || !std::isfinite(rate))
        throw TimeValueError{"the time '" + time.text +
                             "' needs the sampling rate, which this recording does not give; "
                             "set it with " +
                             words.rate + "=HZ or give a number of samples"};
    const double samples = std::floor(inSeconds(time, time.amount * rate) + 0.5);
    if (!(samples <= kLargestCount))
        throw TimeValueError{"the time '" + time.text + "' is too large"};
    return static_cast<uint64_t>(samples);
}

double secondsOrSamples(const TimeValue& time) {
    return inSeconds(time, time.amount);
}
