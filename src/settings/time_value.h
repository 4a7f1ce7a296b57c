// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A place or a length in a recording, as a user writes it: a whole number of
// samples ("1200") or a time ("12.5s", "250ms", "2min", "1h"), which needs the recording's rate
// to become samples.

#include "setting_words.h"

#include <cstdint>
#include <string>

// A text that is not a time or a sample count, or a time that cannot be turned into samples.
// `message` is a complete sentence without the option's name ("'12x' is not ...").
struct TimeValueError {
    std::string message;
};

enum class TimeUnit { Samples, Milliseconds, Seconds, Minutes, Hours };

struct TimeValue {
    double amount = 0; // in `unit`; never negative, whole for samples
    TimeUnit unit = TimeUnit::Samples;
    std::string text; // as the user wrote it, for messages

    bool isTime() const { return unit != TimeUnit::Samples; }
};

// Reads "N" (whole samples, up to 2^53), or a decimal number with the point followed directly by
// one of the units ms, s, min, h ("0.5s", "2min"). Throws TimeValueError for anything else:
// a sign, blanks, another unit, a fraction of a sample, a number out of range.
TimeValue parseTimeValue(const std::string& text);

// A number of samples given as a number, not as text: `count` samples, written as it is in
// messages. Nothing is checked: a negative count stays negative for the caller's check.
TimeValue sampleCount(int64_t count);

// The sample count that `time` names at `rate` samples per second: samples as they are, a time
// as time x rate rounded to the nearest sample (halves up). `rate` is ignored for samples; for a
// time it must be positive, else TimeValueError says that a rate is needed (naming the rate's
// setting in `words`).
// Throws TimeValueError too when the count exceeds 2^53.
uint64_t timeValueSamples(const TimeValue& time, double rate, const SettingWords& words);

// A time in seconds ("250ms" is 0.25), or a number of samples as it is: what two places of one
// kind compare without a rate.
double secondsOrSamples(const TimeValue& time);
