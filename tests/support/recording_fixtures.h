// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recordings for the tests of tarvex-batch, written and read back by each format's own library
// (libsndfile, EDFlib) or, for delimited text, by hand; GoogleTest assertions report a library
// that refuses. Every fixture is a test signal of known samples.

#include <edflib.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace recording_fixtures {

namespace fs = std::filesystem;

// A test signal with structure at several scales and a little noise, of amplitude `scale`.
inline std::vector<double> testSignal(size_t n, double scale, double phase = 0) {
    // No random numbers go in, so equal arguments give equal samples. The factors add up to 0.95,
    // which keeps the signal within 0.95 * scale, and `phase` shifts the first and last terms but
    // not the middle one.
    std::vector<double> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = scale * (0.6 * std::sin(i / 11.0 + phase) + 0.3 * std::sin(i / 2.3) +
                        0.05 * std::cos(i * 1.7 + phase));
    return s;
}

// --- sound through libsndfile ----------------------------------------------------------------

struct Sound {
    std::vector<double> frames; // interleaved
    int channels = 0, rate = 0, format = 0;
    std::vector<double> channel(int c) const {
        std::vector<double> v;
        // Starts at sample c and steps by a whole frame: in stereo, channel 1 takes items 1, 3, 5.
        // `channels` must not be 0 once there are frames, or the index would never advance.
        for (size_t i = static_cast<size_t>(c); i < frames.size(); i += channels)
            v.push_back(frames[i]);
        return v;
    }
};

// The ASSERT macros return from a void function, so a failure here ends this helper but not the
// test that called it.
inline void writeSound(const fs::path& path, const Sound& s) {
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.channels;
    info.format = s.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // libsndfile counts frames here, not single values: 16000 interleaved stereo values are 8000
    // frames. The division drops an incomplete last frame.
    ASSERT_EQ(sf_writef_double(f, s.frames.data(), sf_count_t(s.frames.size() / s.channels)),
              sf_count_t(s.frames.size() / s.channels));
    sf_close(f);
}

inline Sound readSound(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT rather than ASSERT, because a function returning a value cannot use ASSERT's bare
    // return; the null check below then ends it with an empty Sound.
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!f)
        return {};
    // The buffer needs frames times channels values, since the read below fills whole frames. The
    // initialisers follow the order in which Sound declares its members.
    Sound s{std::vector<double>(size_t(info.frames) * info.channels), info.channels,
            info.samplerate, info.format};
    EXPECT_EQ(sf_readf_double(f, s.frames.data(), info.frames), info.frames);
    sf_close(f);
    return s;
}

// A stereo 16-bit WAV at 8000 Hz: a signal on the left, another on the right.
inline Sound stereoSound(size_t frames) {
    // The sides differ in amplitude and phase, so swapped or mixed channels show up as different
    // samples. Their peaks, at most 0.475 and 0.665, stay below full scale at 1.0 and do not clip.
    const std::vector<double> left = testSignal(frames, 0.5), right = testSignal(frames, 0.7, 1);
    Sound s{{}, 2, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16};
    for (size_t i = 0; i < frames; ++i)
        s.frames.insert(s.frames.end(), {left[i], right[i]});
    return s;
}

// --- EDF through EDFlib -------------------------------------------------------------------------

struct EdfSignal {
    std::string label;
    int rate; // samples per one-second data record
    std::vector<double> physical;
};
constexpr double kEdfRange = 500; // physical range +-500 uV on digital +-32767
// 1000 uV spread over the 65534 steps from -32767 to 32767, about 0.01526 uV a step. As both
// ranges are symmetric, 0 uV falls on digital 0.
constexpr double kEdfStep = 2 * kEdfRange / 65534;

// `physical` of each signal must hold at least records * rate samples, because the copies below do
// not check its length.
inline void writeEdf(const fs::path& path, const std::vector<EdfSignal>& signals, int records) {
    const int h = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS,
                                         static_cast<int>(signals.size()));
    ASSERT_GE(h, 0);
    // EDFlib takes these settings before the first samples are written, so all signals are set up
    // before the record loop.
    for (int i = 0; i < static_cast<int>(signals.size()); ++i) {
        ASSERT_EQ(edf_set_samplefrequency(h, i, signals[i].rate), 0);
        ASSERT_EQ(edf_set_physical_maximum(h, i, kEdfRange), 0);
        ASSERT_EQ(edf_set_physical_minimum(h, i, -kEdfRange), 0);
        ASSERT_EQ(edf_set_digital_maximum(h, i, 32767), 0);
        ASSERT_EQ(edf_set_digital_minimum(h, i, -32767), 0);
        ASSERT_EQ(edf_set_label(h, i, signals[i].label.c_str()), 0);
        ASSERT_EQ(edf_set_physical_dimension(h, i, "uV"), 0);
    }
    // EDFlib expects one record's worth of samples per call, going through the signals in order
    // before the next record starts.
    for (int r = 0; r < records; ++r)
        for (const EdfSignal& s : signals) {
            // With a rate of 200, record 2 is samples 400 to 599.
            std::vector<double> record(s.physical.begin() + r * s.rate,
                                       s.physical.begin() + (r + 1) * s.rate);
            ASSERT_EQ(edfwrite_physical_samples(h, record.data()), 0);
        }
    ASSERT_EQ(edfclose_file(h), 0);
}

// The three vectors run in parallel: index i is the same signal in all of them.
struct EdfContent {
    std::vector<std::string> labels;
    std::vector<int> rates;
    std::vector<std::vector<double>> physical;
};

inline EdfContent readEdf(const fs::path& path) {
    edf_hdr_struct hdr{};
    EdfContent c;
    const int r = edfopen_file_readonly(path.c_str(), &hdr, EDFLIB_DO_NOT_READ_ANNOTATIONS);
    // When opening fails, EDFlib leaves its error code in `filetype`, which is why the message
    // prints that field.
    EXPECT_EQ(r, 0) << path << " error " << hdr.filetype;
    if (r != 0)
        return c;
    for (int i = 0; i < hdr.edfsignals; ++i) {
        std::string label = hdr.signalparam[i].label;
        // EDF pads labels with blanks. For a label of blanks alone the search gives npos, and npos
        // + 1 wraps to 0, so the whole label is erased.
        label.erase(label.find_last_not_of(' ') + 1);
        c.labels.push_back(label);
        // Samples per record equal the rate in Hz as long as a record lasts one second, as in the
        // files of writeEdf.
        c.rates.push_back(static_cast<int>(hdr.signalparam[i].smp_in_datarecord));
        std::vector<double> v(static_cast<size_t>(hdr.signalparam[i].smp_in_file));
        EXPECT_EQ(edfread_physical_samples(hdr.handle, i, static_cast<int>(v.size()), v.data()),
                  static_cast<int>(v.size()));
        c.physical.push_back(std::move(v));
    }
    edfclose_file(hdr.handle);
    return c;
}

// Three EEG-like signals of 4 s: Fp1 and Fp2 at 200 Hz, EKG at 100 Hz.
inline std::vector<EdfSignal> eegSignals() {
    // 800 samples at 200 Hz and 400 at 100 Hz both fill 4 records, the most that writeEdf can take
    // from these signals. The largest peak, at most 285 uV, fits within kEdfRange.
    return {{"Fp1", 200, testSignal(800, 120)},
            {"Fp2", 200, testSignal(800, 90, 2)},
            {"EKG", 100, testSignal(400, 300, 1)}};
}

// --- delimited text, written by hand --------------------------------------------------------

inline std::string shortest(double v) {
    char buffer[32];
    // to_chars without a precision gives the fewest digits that read back as the same double. It
    // writes no terminating null, so the string is built from the end pointer it returns.
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

// "time,pressure,temperature" at 50 Hz: times in seconds, two measured columns.
struct Csv {
    std::vector<double> time, pressure, temperature;
    std::string text() const {
        std::string t = "time,pressure,temperature\n";
        // `time` sets the number of rows; the other two columns must be at least as long.
        for (size_t i = 0; i < time.size(); ++i)
            t += shortest(time[i]) + "," + shortest(pressure[i]) + "," + shortest(temperature[i]) +
                 "\n";
        return t;
    }
};

inline Csv pressureCsv(size_t rows) {
    Csv c{{}, testSignal(rows, 3, 0.5), testSignal(rows, 1, 3)};
    for (size_t i = 0; i < rows; ++i) {
        // Dividing the index, rather than adding 0.02 again and again, keeps rounding errors from
        // piling up.
        c.time.push_back(static_cast<double>(i) / 50);
        c.pressure[i] += 1013;
    }
    return c;
}

// Splits at every comma and knows no quoting. An empty line gives a row without fields, an empty
// field after a last comma is dropped, and a line feed at the end of the text adds no row.
inline std::vector<std::vector<std::string>> csvFields(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');)
            rows.back().push_back(f);
    }
    return rows;
}

} // namespace recording_fixtures
