// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid_choice.h"

#include "log_grid.h"
#include "mexican_hat.h"
#include "scale_frequency.h"
#include "streamed_denoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

// The coarsest scale whose kernel (2 kMexicanHatHalfWidth s samples) the engine's int indices
// hold twice over.
constexpr double kCoarsestScale =
    std::numeric_limits<int>::max() / static_cast<int>(4 * kMexicanHatHalfWidth);

// A number as --verbose prints it: 4 significant digits.
std::string shortNumber(double v) {
    // Four significant digits with sign, point and exponent, as in "-1.234e-308", take 11
    // characters, so 32 bytes hold any double without truncation.
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// A frequency in cycles per sample as the user gave it: Hz with a rate.
std::string frequencyText(double cyclesPerSample, double rate) {
    return rate > 0 ? shortNumber(cyclesPerSample * rate) + " Hz"
                    : shortNumber(cyclesPerSample) + " cycles per sample";
}

} // namespace

void checkGridChoice(const GridChoice& o, const SettingWords& words) {
    // A time has no sample count until a rate is known, so its range is left to gridLengthSamples.
    if (o.length && !o.length->isTime() &&
        (o.length->amount < 1 || o.length->amount > kLongestStreamedSignal))
        throw SettingError{words.gridLength + " takes a whole number of samples from 1 to " +
                           std::to_string(kLongestStreamedSignal) + ", not " + o.length->text};
    if (o.voices && (*o.voices < kFewestVoices || *o.voices > kMostVoices))
        throw SettingError{words.voices + " takes a whole number from " +
                           std::to_string(kFewestVoices) + " to " + std::to_string(kMostVoices) +
                           ", not " + std::to_string(*o.voices)};
    // Pairs each optional frequency with the word that names it: *f is the optional, **f its
    // number. NaN and infinity are refused here, so the ordering test at the end compares finite
    // numbers.
    for (const auto& [f, word] :
         {std::pair{&o.minFreq, &words.minFreq}, {&o.maxFreq, &words.maxFreq}})
        if (*f && !(std::isfinite(**f) && **f > 0))
            throw SettingError{*word + " takes a frequency, a positive number (in Hz with a rate, "
                                       "in cycles per sample without)"};
    const bool band = (o.minFreq || o.maxFreq) && !o.bandOnWindowGrid;
    // With several of these settings given, the message names the first of voices, lower frequency
    // and upper frequency.
    if (!o.logarithmic && (o.voices || band))
        throw SettingError{(o.voices    ? words.voices
                            : o.minFreq ? words.minFreq
                                        : words.maxFreq) +
                           " sets a logarithmic grid: add " + words.logGrid};
    if (o.logarithmic && o.length)
        throw SettingError{words.gridLength +
                           " sets the window's grid; it cannot be combined "
                           "with " +
                           words.logGrid};
    // Equal frequencies are refused too, as they would leave a band of no width.
    if (o.minFreq && o.maxFreq && !(*o.minFreq < *o.maxFreq))
        throw SettingError{words.minFreq + " must be below " + words.maxFreq};
}

TimeValue gridLengthValue(const std::string& text, const SettingWords& words) {
    try {
        const TimeValue length = parseTimeValue(text);
        // Thrown inside the try on purpose: the handler below puts the setting's name in front, as
        // it does for parseTimeValue's own errors.
        if (!length.isTime() && (length.amount < 1 || length.amount > kLongestStreamedSignal))
            throw TimeValueError{"takes a whole number of samples from 1 to " +
                                 std::to_string(kLongestStreamedSignal) + " or a time, not '" +
                                 text + "'"};
        return length;
    } catch (const TimeValueError& e) {
        throw SettingError{words.gridLength + " " + e.message};
    }
}

uint64_t gridLengthSamples(const std::optional<TimeValue>& length, double rate,
                           const SettingWords& words) {
    // 0 stands for no length of its own, which batchGrid reads as the whole signal's grid.
    if (!length)
        return 0;
    try {
        // The range is tested on the converted count, since a time passes the earlier checks
        // whatever its size: 10 s at 250 Hz makes 2500 samples, but a very short time can come to
        // 0.
        const uint64_t samples = timeValueSamples(*length, rate, words);
        if (samples < 1 || samples > kLongestStreamedSignal)
            throw TimeValueError{"'" + length->text + "' is " + std::to_string(samples) +
                                 " samples at this rate; a grid needs 1 to " +
                                 std::to_string(kLongestStreamedSignal)};
        return samples;
    } catch (const TimeValueError& e) {
        throw SettingError{words.gridLength + ": " + e.message};
    }
}

StreamGrid gridFor(const GridChoice& o, uint64_t samples, double rate, const SettingWords& words,
                   std::optional<uint64_t> pieceLength) {
    // On the window's grid a given length wins over the piece's length, and without either the 0
    // asks for the whole signal's grid.
    if (!o.logarithmic)
        return batchGrid(samples, o.length ? gridLengthSamples(o.length, rate, words)
                                           : pieceLength.value_or(0));
    // Frequencies in cycles per sample.
    const double unit = rate > 0 ? rate : 1.0;
    // Frequency falls as scale grows and the grid starts no finer than scale 1, so a lower
    // frequency equal to scale 1's would already leave no range to cover.
    if (o.minFreq && *o.minFreq / unit >= mexicanHatPeakFrequency(1.0))
        throw SettingError{words.minFreq + ": " + frequencyText(*o.minFreq / unit, rate) +
                           " is at or above the highest frequency the wavelet resolves, " +
                           frequencyText(mexicanHatPeakFrequency(1.0), rate) +
                           " (that of scale 1)"};
    // An upper frequency above scale 1's gives a scale below 1, which is raised to 1 here without
    // a word; frequencyBand adds the note about it.
    const double finest = o.maxFreq ? std::max(1.0, mexicanHatPeakScale(*o.maxFreq / unit)) : 1.0;
    const double span = static_cast<double>(pieceLength.value_or(samples));
    // Without a lower frequency, 2500 samples give 1 + 250 = 251, and a piece of 1000 samples
    // gives 101 whatever the signal's length. The cap holds this default within the engine's
    // indices.
    const double coarsest = o.minFreq ? mexicanHatPeakScale(*o.minFreq / unit)
                                      : std::min(1.0 + span / 10.0, kCoarsestScale);
    // The default above is capped at this same scale, so the test can hold only when a lower
    // frequency was given, and reading *o.minFreq in the message relies on that.
    if (coarsest > kCoarsestScale)
        throw SettingError{words.minFreq + ": " + frequencyText(*o.minFreq / unit, rate) +
                           " is below the lowest frequency a grid reaches, " +
                           frequencyText(mexicanHatPeakFrequency(kCoarsestScale), rate)};
    // A low upper frequency on a short signal can ask for a finest scale beyond the default
    // coarsest: 100 samples give 11, and a finest of 20 would turn the range round. The max makes
    // it 20 to 20 instead.
    return logStreamGrid(finest, std::max(finest, coarsest), o.voices.value_or(kDefaultVoices));
}

namespace {

// "--max-freq: 300 Hz is above the grid's highest frequency, 176.1 Hz; taken as 176.1 Hz".
std::string takenAs(const std::string& word, double given, const char* relation, double reach,
                    double rate) {
    // Both frequencies come in cycles per sample; frequencyText turns them back into Hz when there
    // is a rate.
    return word + ": " + frequencyText(given, rate) + " is " + relation + ", " +
           frequencyText(reach, rate) + "; taken as " + frequencyText(reach, rate);
}

} // namespace

FrequencyBand frequencyBand(const GridChoice& o, const StreamGrid& grid, double rate,
                            const SettingWords& words) {
    FrequencyBand band;
    const double unit = rate > 0 ? rate : 1.0;
    // In cycles per sample.
    const double upper = o.maxFreq.value_or(0.0) / unit, lower = o.minFreq.value_or(0.0) / unit;
    // gridFor has already built the grid's ends from the two frequencies, so no rows remain to be
    // selected and band.scales stays empty.
    if (o.logarithmic) {
        const double highest = mexicanHatPeakFrequency(1.0);
        if (o.maxFreq && upper > highest)
            band.notes.push_back(takenAs(words.maxFreq, upper,
                                         "above the highest frequency the wavelet resolves (that "
                                         "of scale 1)",
                                         highest, rate));
        return band;
    }
    if (!o.maxFreq && !o.minFreq)
        return band;
    // Relies on the scales being in ascending order: the front row is the finest and has the
    // highest frequency, the back row the lowest.
    const double finest = grid.scales.front(), coarsest = grid.scales.back();
    const double highest = mexicanHatPeakFrequency(finest);
    const double lowest = mexicanHatPeakFrequency(coarsest);
    const std::string reach = "; the grid's rows lie from " + frequencyText(lowest, rate) + " to " +
                              frequencyText(highest, rate);
    // Every row, fine scales included, until a frequency says otherwise (the sliders' 0 to 100 %).
    ScaleBounds b{0.0, coarsest + 1.0};
    // Frequency and scale run opposite ways, so the upper frequency sets the smallest scale. When
    // it lies above the finest row, minScale stays 0 and every fine row is kept.
    if (o.maxFreq) {
        if (upper < lowest)
            throw SettingError{words.maxFreq + ": " + frequencyText(upper, rate) +
                               " keeps no scale" + reach};
        if (upper > highest)
            band.notes.push_back(
                takenAs(words.maxFreq, upper, "above the grid's highest frequency", highest, rate));
        else
            b.minScale = mexicanHatPeakScale(upper);
    }
    // The mirror case: a lower frequency under the coarsest row's leaves maxScale at coarsest + 1,
    // which keeps that row although the window excludes its upper end.
    if (o.minFreq) {
        if (lower > highest)
            throw SettingError{words.minFreq + ": " + frequencyText(lower, rate) +
                               " keeps no scale" + reach};
        if (lower < lowest)
            band.notes.push_back(
                takenAs(words.minFreq, lower, "below the grid's lowest frequency", lowest, rate));
        else // the row at the lower frequency itself is kept: the window excludes its upper end
            b.maxScale =
                std::nextafter(mexicanHatPeakScale(lower), std::numeric_limits<double>::infinity());
    }
    // Both ends inside the grid's reach, but between two neighbouring rows (or, by a rounding,
    // just beside the finest or the coarsest).
    const auto next = std::lower_bound(grid.scales.begin(), grid.scales.end(), b.minScale);
    // next is the first row at or above minScale; if it isn't below maxScale, no row lies in the
    // window. With rows at 1, 2 and 4 and a window from 2.5 to 3.5, next is 4 and the band is
    // refused.
    if (next == grid.scales.end() || *next >= b.maxScale) {
        std::string nearest;
        // The neighbours are next and the row before it, here 4 and 2. end() marks a neighbour
        // that doesn't exist, at either edge of the grid, and is skipped.
        for (auto row : {next, next == grid.scales.begin() ? grid.scales.end() : std::prev(next)})
            if (row != grid.scales.end())
                nearest += (nearest.empty() ? "" : " and ") +
                           frequencyText(mexicanHatPeakFrequency(*row), rate);
        throw SettingError{words.minFreq + " and " + words.maxFreq +
                           " keep no scale: the rows nearest lie at " + nearest};
    }
    // Set last, once the window is known to hold at least one row.
    band.scales = b;
    return band;
}

std::string describeGrid(const StreamGrid& grid, double rate) {
    const double finest = grid.scales.front(), coarsest = grid.scales.back();
    const std::string range = shortNumber(finest) + " to " + shortNumber(coarsest);
    const std::string count = std::to_string(grid.scales.size()) + " scales";
    // A ratio of 0 marks the window's grid, which has no fixed number of voices to report.
    if (grid.ratio == 0.0)
        return count + ", the window's for " + std::to_string(grid.length) + " samples (" + range +
               ")";
    // Inverts ratio = 2^(1 / voices): 16 voices give about 1.0443, whose log2 is 0.0625, and 1 /
    // 0.0625 is 16. Rounding removes the floating-point error that a plain cast could turn into
    // 15.
    const int voices = static_cast<int>(std::lround(1.0 / std::log2(grid.ratio)));
    return count + ", " + std::to_string(voices) + " per octave, from " + range + " (" +
           frequencyText(scaleFrequency(finest), rate) + " to " +
           frequencyText(scaleFrequency(coarsest), rate) + ")";
}

FrameGrid frameGridFor(const GridChoice& o, uint64_t samples, double rate,
                       const SettingWords& words, std::optional<uint64_t> pieceLength) {
    // Voices or a piece length alone don't count as a grid setting here.
    const bool given = o.length || o.logarithmic;
    try {
        if (!given)
            return frameGrid({});
        const StreamGrid grid = gridFor(o, samples, rate, words, pieceLength);
        // Voices for the fine scales that the frame adds: the given number, else the default of
        // whichever kind of grid was chosen.
        return frameGrid(grid.scales,
                         o.voices.value_or(o.logarithmic ? kDefaultVoices : kFrameVoices));
    } catch (const std::invalid_argument& e) {
        throw SettingError{words.grid + ": " + e.what()};
    }
}

std::string describeFrame(const FrameGrid& frame, double rate) {
    const double finest = frame.scales.front(), coarsest = frame.coarsest();
    const double octaves = std::log2(coarsest / finest);
    // Rows less one are the steps between them: 53 rows from 0.7071 to 64 span 6.5 octaves, and 52
    // / 6.5 gives 8. A frame whose ends coincide spans 0 octaves and reports 0 rather than
    // dividing by zero.
    const int perOctave =
        octaves > 0 ? static_cast<int>(std::lround((frame.scales.size() - 1) / octaves)) : 0;
    return std::to_string(frame.scales.size()) + " rows and the residual, about " +
           std::to_string(perOctave) + " per octave, from " + shortNumber(finest) + " to " +
           shortNumber(coarsest) + " (" + frequencyText(frameRowFrequency(finest), rate) + " to " +
           frequencyText(frameRowFrequency(coarsest), rate) + ")";
}
