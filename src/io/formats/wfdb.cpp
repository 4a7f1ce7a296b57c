// SPDX-License-Identifier: GPL-3.0-or-later
#include "wfdb.h"

#include "format_common.h"
#include "wfdb_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

Recording parseWfdb(std::string_view header, const WfdbSignalFiles& files,
                    const RecordingChoice& choice) {
    const WfdbLayout layout = parseWfdbLayout(header, choice);
    const WfdbSignal& s = layout.signal();
    const size_t chosen = layout.chosen;
    const uint64_t frameSamples = layout.frameSamples, inFrame = layout.inFrame;
    uint64_t frames = layout.frames;

    // The bytes of the file that hold `n` frames of the whole group, from the offset; all of it
    // for a count too large to be real.
    const auto bytesOf = [&](double n) {
        const double samples = n * double(frameSamples);
        const double bytes = s.format == 80    ? samples
                             : s.format == 212 ? samples * 1.5
                                               : samples * 2;
        return bytes + double(s.byteOffset) + 2 < 1e18
                   ? size_t(std::ceil(bytes)) + size_t(s.byteOffset)
                   : size_t(-1);
    };
    // What the header says the record needs, and no more than the frames that hold one sample
    // more than the caller takes: a longer signal is refused without reading it to its end.
    size_t needed = frames > 0 ? bytesOf(double(frames)) : size_t(-1);
    bool cut = false; // read no further than the limit: its length is not known
    if (choice.maxSamples > 0) {
        const size_t limit =
            bytesOf(double(s.skew) + double(choice.maxSamples / s.samplesPerFrame) + 1);
        cut = limit < needed;
        needed = std::min(needed, limit);
    }
    const std::string data = files(s.file, needed);
    if (s.byteOffset > data.size())
        throw RecordingError("the signal file " + s.file + " is shorter than its byte offset");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + s.byteOffset;
    const uint64_t available =
        wfdbStreamSamples(s.format, data.size() - s.byteOffset) / frameSamples;
    Recording r;
    bool complete = true;
    if (frames == 0) {
        frames = available;
    } else if (available < frames) {
        complete = false;
        r.warnings.push_back("the signal file " + s.file + " holds " + plural(available, "frames") +
                             " of the " + std::to_string(frames) +
                             " the header gives; the signal ends there");
        frames = available;
    }
    if (frames <= s.skew)
        throw RecordingError("the signal file " + s.file + " holds no samples of signal " +
                             std::to_string(chosen + 1));
    const uint64_t spf = s.samplesPerFrame;
    const uint64_t count = (frames - s.skew) * spf;
    if (choice.maxSamples > 0 && count > choice.maxSamples)
        refuseTooLong(cut ? 0 : size_t(count), choice);
    r.samples.resize(size_t(count));
    long last_valid = 0;
    uint64_t invalid = 0, firstInvalid = 0;
    int64_t sum = 0;
    uint64_t k = 0;
    for (uint64_t f = s.skew; f < frames; ++f) {
        const uint64_t base = f * frameSamples + inFrame;
        for (uint64_t j = 0; j < spf; ++j, ++k) {
            bool bad = false;
            long v = wfdbDecode(s.format, bytes, base + j, bad);
            sum += v;
            if (bad) {
                if (invalid++ == 0)
                    firstInvalid = k;
                v = last_valid;
            } else {
                last_valid = v;
            }
            r.samples[size_t(k)] = wfdbPhysical(s, v);
        }
    }
    if (s.haveChecksum && s.skew == 0 && complete &&
        static_cast<int16_t>(uint16_t(uint64_t(sum) & 0xffff)) !=
            static_cast<int16_t>(uint16_t(uint64_t(s.checksum) & 0xffff)))
        r.warnings.push_back("the samples of signal " + std::to_string(chosen + 1) +
                             " do not add up to the checksum in the header");
    if (invalid == 1)
        r.warnings.push_back("sample " + std::to_string(firstInvalid + 1) +
                             " is marked invalid; it is read as the last valid value before it");
    else if (invalid > 1)
        r.warnings.push_back(plural(invalid, "samples") + " (the first is sample " +
                             std::to_string(firstInvalid + 1) +
                             ") are marked invalid; each is read as the last valid value before "
                             "it");
    describeWfdb(layout, r);
    return r;
}

Recording parseWfdbPiece(std::string_view header, const WfdbSignalRange& files,
                         const RecordingChoice& choice, uint64_t first, uint64_t count,
                         uint64_t& length) {
    const WfdbLayout layout = parseWfdbLayout(header, choice);
    const WfdbSignal& s = layout.signal();
    const uint64_t frameSamples = layout.frameSamples, spf = s.samplesPerFrame;
    // The bytes of stream samples [a, b) from the file, for 212 from the even sample at or before
    // a (a pair of samples shares three bytes); with the stream sample their first byte starts.
    struct Bytes {
        std::string data;
        uint64_t start = 0;
    };
    uint64_t fileSize = 0;
    const auto load = [&](uint64_t a, uint64_t b) {
        Bytes out;
        out.start = s.format == 212 ? a / 2 * 2 : a;
        const auto byteOf = [&](uint64_t k) { // k even for 212
            return s.format == 80 ? k : s.format == 212 ? k / 2 * 3 : 2 * k;
        };
        const uint64_t from = byteOf(out.start), to = s.format == 212 ? (b + 1) / 2 * 3 : byteOf(b);
        out.data = files(s.file, s.byteOffset + from, size_t(to - from), fileSize);
        if (out.data.size() < to - from &&
            wfdbStreamSamples(s.format, out.data.size()) < b - out.start)
            throw RecordingError("the signal file " + s.file + " " + kChangedWhileRead);
        return out;
    };
    const auto streamIndex = [&](uint64_t k) { // of sample k of the chosen signal
        return (s.skew + k / spf) * frameSamples + layout.inFrame + k % spf;
    };

    load(0, 0); // the file's size only
    if (s.byteOffset > fileSize)
        throw RecordingError("the signal file " + s.file + " is shorter than its byte offset");
    uint64_t frames = wfdbStreamSamples(s.format, fileSize - s.byteOffset) / frameSamples;
    if (layout.frames > 0)
        frames = std::min(frames, layout.frames);
    if (frames <= s.skew)
        throw RecordingError("the signal file " + s.file + " holds no samples of signal " +
                             std::to_string(layout.chosen + 1));
    length = (frames - s.skew) * spf;

    Recording r;
    const uint64_t end = first < length ? first + std::min(count, length - first) : first;
    if (end > first) {
        const uint64_t a = streamIndex(first), b = streamIndex(end - 1) + 1;
        const Bytes piece = load(a, b);
        const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data.data());
        r.samples.resize(size_t(end - first));
        long last_valid = 0;
        bool seen = false; // a valid sample of the piece, or the last before it, is known
        for (uint64_t k = first; k < end; ++k) {
            bool bad = false;
            long v = wfdbDecode(s.format, bytes, streamIndex(k) - piece.start, bad);
            if (bad && !seen) {
                // As the whole reader: the last valid sample before it, however far back.
                for (uint64_t back = k, step = 4096; back > 0 && !seen; step *= 2) {
                    const uint64_t from = back > step ? back - step : 0;
                    const Bytes earlier = load(streamIndex(from), streamIndex(back - 1) + 1);
                    const auto* e = reinterpret_cast<const unsigned char*>(earlier.data.data());
                    for (uint64_t j = back; j-- > from && !seen;) {
                        bool invalid = false;
                        const long w =
                            wfdbDecode(s.format, e, streamIndex(j) - earlier.start, invalid);
                        if (!invalid) {
                            last_valid = w;
                            seen = true;
                        }
                    }
                    back = from;
                }
                seen = true; // none before it: 0, as at the start
            }
            if (bad) {
                v = last_valid;
            } else {
                last_valid = v;
                seen = true;
            }
            r.samples[size_t(k - first)] = wfdbPhysical(s, v);
        }
    }
    describeWfdb(layout, r);
    return r;
}
