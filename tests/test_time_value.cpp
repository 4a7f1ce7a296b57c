// SPDX-License-Identifier: GPL-3.0-or-later
// Places in a recording as users write them: sample counts and times with their units.

#include "time_value.h"

#include <gtest/gtest.h>

namespace {

// The refusal names the rate's setting as the caller calls it.
const SettingWords kWords = [] {
    SettingWords w;
    w.rate = "--rate";
    return w;
}();

TEST(TimeValue, SamplesAndUnitsBecomeSampleCounts) {
    const struct {
        const char* text;
        double rate;
        uint64_t samples;
    } cases[] = {
        {"1200", 0, 1200},     {"0", 0, 0},          {"1200", 44100, 1200}, {"12.5s", 1000, 12500},
        {"250ms", 1000, 250},  {"1.5ms", 1000, 2}, // a half rounds up
        {"1.4ms", 1000, 1},    {"2min", 100, 12000}, {"1h", 2, 7200},       {"0.5h", 256, 460800},
        {"0.1s", 44100, 4410}, {".5s", 10, 5},       {"3s", 0.5, 2}, // 1.5 samples
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeValueSamples(parseTimeValue(c.text), c.rate, kWords), c.samples)
            << c.text << " at " << c.rate;
}

TEST(TimeValue, WhatIsNotATimeOrNeedsARateIsRefusedWithAReason) {
    const struct {
        const char* text;
        double rate;
        const char* says;
    } cases[] = {
        {"12.5", 100, "not a whole number of samples"},
        {"-3", 100, "neither"},
        {"+3", 100, "neither"},
        {"12x", 100, "neither"},
        {"12 s", 100, "neither"},
        {"1e3", 100, "neither"},
        {"inf", 100, "neither"},
        {"", 100, "neither"},
        {"s", 100, "neither"},
        {"1.2.3s", 100, "neither"},
        {"12S", 100, "neither"},
        {"99999999999999999999", 0, "too large"},
        {"12s", 0, "--rate"},
        {"12s", -1, "--rate"},
        {"1e300h", 100, "neither"},
        {"99999999999999h", 1e9, "too large"},
    };
    for (const auto& c : cases) {
        try {
            timeValueSamples(parseTimeValue(c.text), c.rate, kWords);
            ADD_FAILURE() << "'" << c.text << "' was taken";
        } catch (const TimeValueError& e) {
            EXPECT_NE(e.message.find(c.says), std::string::npos) << c.text << ": " << e.message;
        }
    }
}

// What --from and --to compare without a rate: times in seconds, counts as they are.
TEST(TimeValue, TimesInSecondsAndCountsAsTheyAre) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1200", 1200}, {"250ms", 0.25}, {"1.5s", 1.5}, {"2min", 120}, {"0.5h", 1800}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(secondsOrSamples(parseTimeValue(c.text)), c.value) << c.text;
}

} // namespace
