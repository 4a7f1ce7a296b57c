// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the recording-format tests share: a scratch folder, the messages of failed reads and
// writes, a channel refusal as data, sample comparison to a format's resolution, small signals,
// and NumPy files made byte by byte.

#include "recording.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <dirent.h>
#include <optional>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tarvex-formats-XXXXXX";
        folder = mkdtemp(pattern);
    }
    ~TempFolder() {
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    unlink(file(e->d_name).c_str());
            closedir(d);
        }
        rmdir(folder.c_str());
    }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// The message of the RecordingError that reading throws ("" when it reads), with
// "LINE:COLUMN: " in front when the error has a place.
inline std::string readFailure(const std::string& path, const RecordingChoice& choice = {}) {
    try {
        readRecording(path, choice);
    } catch (const RecordingError& e) {
        return e.line ? std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message
                      : e.message;
    }
    return "";
}

// The channel refusal that reading throws as data, or nothing when reading succeeds or fails
// for another reason.
inline std::optional<ChannelRefusal> channelRefusal(const std::string& path,
                                                    const RecordingChoice& choice = {}) {
    try {
        readRecording(path, choice);
    } catch (const RecordingError& e) {
        if (e.missing == RecordingMissing::Channel)
            return e.channel;
    }
    return std::nullopt;
}

inline std::string writeFailure(const std::string& path, const RecordingChoice& choice,
                                const std::vector<double>& values) {
    try {
        writeLikeRecording(path, choice, values);
    } catch (const RecordingError& e) {
        return e.message;
    }
    return "";
}

// Samples of an integer format agree when they differ by less than one quantum (the value of
// one step of the stored integer): the only loss the format allows. Float formats pass 0.
inline void expectWithin(const std::vector<double>& got, const std::vector<double>& want,
                         double quantum) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (quantum == 0)
            ASSERT_EQ(got[i], want[i]) << "sample " << i;
        else
            ASSERT_LE(std::fabs(got[i] - want[i]), quantum) << "sample " << i;
}

inline std::vector<double> sine(size_t n, double amplitude, double cycles, double phase = 0) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin(2 * M_PI * cycles * double(i) / double(n) + phase);
    return v;
}

// A sound file of 16-bit (or the `format` given) samples, written by libsndfile from interleaved
// frames of shorts.
inline void writeShortSound(const std::string& path, int rate, int channels, int format,
                            const std::vector<short>& frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const sf_count_t n = sf_count_t(frames.size()) / channels;
    ASSERT_EQ(sf_writef_short(f, frames.data(), n), n);
    sf_close(f);
}

inline RecordingChoice channel(const std::string& c) {
    RecordingChoice choice;
    choice.channel = c;
    return choice;
}

// The bytes of an element of `size` bytes holding `bits` in the given byte order.
inline std::string elementBytes(uint64_t bits, size_t size, bool bigEndian) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[bigEndian ? size - 1 - i : i] = char((bits >> (8 * i)) & 0xff);
    return out;
}

// A .npy file of the given version: magic, version, header length, the dictionary padded with
// blanks and a line feed to a multiple of 64 bytes, then `data`.
inline std::string npyFile(int version, const std::string& dict, const std::string& data) {
    const size_t prefix = version == 1 ? 10 : 12;
    std::string header = dict;
    while ((prefix + header.size() + 1) % 64 != 0)
        header += ' ';
    header += '\n';
    std::string out = "\x93NUMPY";
    out += char(version);
    out += '\0';
    out += elementBytes(header.size(), prefix - 8, false);
    return out + header + data;
}
