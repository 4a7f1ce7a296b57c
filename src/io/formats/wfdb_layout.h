// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The layout of a WFDB record's chosen signal as its header gives it, and the decoders of its
// storage formats: shared by the reader of the whole signal and the reader of a piece, so both
// read the same samples the same way. Internal to the formats library.

#include "recording_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One signal line of the header.
struct WfdbSignal {
    std::string file;
    int format = 0;
    uint64_t samplesPerFrame = 1, skew = 0, byteOffset = 0;
    double gain = 200;
    bool uncalibrated = false;
    bool haveBaseline = false;
    long long baseline = 0, adcZero = 0;
    bool haveChecksum = false;
    long long checksum = 0;
    std::string units = "mV";
    std::string description;
};

// The record and where its chosen signal lies in its file: the signals of one file are
// interleaved frame by frame, frameSamples samples a frame, the chosen one's from inFrame on.
struct WfdbLayout {
    std::vector<WfdbSignal> signals;
    size_t chosen = 0;
    double frequency = 250;
    uint64_t frames = 0; // as the header gives it; 0 when it gives none
    uint64_t frameSamples = 0, inFrame = 0;
    const WfdbSignal& signal() const { return signals[chosen]; }
};

// The header text read, the signal chosen (by its description or number from 1), its storage
// format checked (16, 61, 80 or 212) and its file not "-". Throws RecordingError as parseWfdb does
// for the header.
WfdbLayout parseWfdbLayout(std::string_view header, const RecordingChoice& choice);

// The physical value of a stored sample.
inline double wfdbPhysical(const WfdbSignal& s, long v) {
    return double(v - s.baseline) / s.gain;
}

// What the whole reader and the piece reader give alike besides the samples: rate, names and
// unit, and the warning of an uncalibrated signal. Throws RecordingError for a rate too large.
void describeWfdb(const WfdbLayout& layout, Recording& r);

// Samples in a stream of `bytes` bytes of the format.
inline uint64_t wfdbStreamSamples(int format, uint64_t bytes) {
    switch (format) {
    case 16:
    case 61:
        return bytes / 2;
    case 80:
        return bytes;
    default:
        return bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0); // 212
    }
}

// The k-th sample of the stream and whether it is marked invalid.
inline long wfdbDecode(int format, const unsigned char* d, uint64_t k, bool& invalid) {
    long v = 0;
    switch (format) {
    case 16:
        v = static_cast<int16_t>(uint16_t(d[2 * k] | d[2 * k + 1] << 8));
        invalid = v == -32768;
        break;
    case 61:
        v = static_cast<int16_t>(uint16_t(d[2 * k] << 8 | d[2 * k + 1]));
        invalid = v == -32768;
        break;
    case 80:
        v = long(d[k]) - 128;
        invalid = v == -128;
        break;
    default: { // 212
        const unsigned char* b = d + 3 * (k / 2);
        v = k % 2 == 0 ? (b[0] | (b[1] & 0x0F) << 8) : (b[2] | (b[1] & 0xF0) << 4);
        if (v & 0x800)
            v -= 4096;
        invalid = v == -2048;
    }
    }
    return v;
}
