// SPDX-License-Identifier: GPL-3.0-or-later
#include "wfdb.h"

#include "format_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Reads one signal of a WFDB record from its text header and from the sample bytes that `files`
// delivers. parseWfdb splits the header into lines, has readSignalLine parse each signal's line
// and picks one signal; the neighbours that share its file decide where its samples lie. It then
// works out how many bytes to ask for, decodes them and scales them to physical units. Malformed
// headers end in refuse, while a file that ends early but still holds samples, a wrong checksum or
// invalid samples only add warnings to the Recording.
[[noreturn]] void refuse(const std::string& what) {
    throw RecordingError("this WFDB header " + what);
}

// Keeps its end offset so that readSignalLine can take the description straight from the line. The
// text is a view into that line.
struct Token {
    std::string_view text;
    size_t end = 0; // offset just past it in its line
};

std::vector<Token> tokens(std::string_view line) {
    std::vector<Token> out;
    size_t p = 0;
    while (true) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        if (p == line.size())
            return out;
        const size_t b = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t')
            ++p;
        out.push_back({line.substr(b, p - b), p});
    }
}

// Reads an unsigned integer at the start of `s`, advancing it; false when none is there.
bool readCount(std::string_view& s, uint64_t& v) {
    size_t i = 0;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Stops before a further digit could overflow: v stays at or below 10 * 2^50 + 9, which
        // fits a signed 64-bit integer too. `s` is not advanced in this case.
        if (v > (uint64_t(1) << 50))
            return false;
        v = v * 10 + uint64_t(s[i] - '0');
        ++i;
    }
    s.remove_prefix(i);
    return i > 0;
}

// All of `s` has to be the number: "+12" gives 12, while "12a", "-" and "" give false and leave
// `v` as it was.
bool readWholeInteger(std::string_view s, long long& v) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    uint64_t u = 0;
    if (!readCount(s, u) || !s.empty())
        return false;
    v = negative ? -static_cast<long long>(u) : static_cast<long long>(u);
    return true;
}

// The initial values are those that hold when the line leaves out its optional fields.
// readSignalLine never leaves a gain of 0, so parseWfdb can divide by it.
struct Signal {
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

// Fields are told apart by position alone, so one can be given only with all those before it.
Signal readSignalLine(std::string_view line, size_t number) {
    const std::vector<Token> t = tokens(line);
    const std::string which = "signal line " + std::to_string(number);
    if (t.size() < 2)
        refuse("has a " + which + " without a storage format");
    Signal s;
    s.file = std::string(t[0].text);
    std::string_view f = t[1].text;
    uint64_t v = 0;
    if (!readCount(f, v) || v > 100000)
        refuse("has a " + which + " whose storage format is not a number");
    s.format = static_cast<int>(v);
    // The suffixes are read in this order only: "212x4:3+100" is format 212 with 4 samples per
    // frame, a skew of 3 and a byte offset of 100. Anything left over is refused.
    if (!f.empty() && f[0] == 'x') {
        f.remove_prefix(1);
        // A count of 0 could make the frame size 0, by which parseWfdb divides.
        if (!readCount(f, s.samplesPerFrame) || s.samplesPerFrame == 0 ||
            s.samplesPerFrame > 1000000)
            refuse("has a " + which + " with a malformed samples-per-frame count");
    }
    if (!f.empty() && f[0] == ':') {
        f.remove_prefix(1);
        if (!readCount(f, s.skew))
            refuse("has a " + which + " with a malformed skew");
    }
    if (!f.empty() && f[0] == '+') {
        f.remove_prefix(1);
        if (!readCount(f, s.byteOffset))
            refuse("has a " + which + " with a malformed byte offset");
    }
    if (!f.empty())
        refuse("has a " + which + " with a malformed storage format '" + std::string(t[1].text) +
               "'");
    if (t.size() > 2) {
        std::string_view g = t[2].text;
        // "200(1024)/uV" gives gain 200, baseline 1024 and units uV. With neither bracket nor
        // slash the whole field is the gain, and the units stay mV.
        const size_t stop = g.find_first_of("(/");
        double gain = 0;
        if (!parseDecimal(g.substr(0, stop), false, gain))
            refuse("has a " + which + " whose gain is not a number");
        g.remove_prefix(stop == std::string_view::npos ? g.size() : stop);
        if (!g.empty() && g[0] == '(') {
            const size_t close = g.find(')');
            if (close == std::string_view::npos ||
                !readWholeInteger(g.substr(1, close - 1), s.baseline))
                refuse("has a " + which + " with a malformed baseline");
            s.haveBaseline = true;
            g.remove_prefix(close + 1);
        }
        if (!g.empty()) {
            if (g[0] != '/')
                refuse("has a " + which + " with a malformed gain '" + std::string(t[2].text) +
                       "'");
            s.units = std::string(g.substr(1));
        }
        // A gain of 0 cannot scale anything; 200 takes its place and the flag makes parseWfdb warn
        // about it.
        if (gain == 0) {
            s.uncalibrated = true;
            gain = 200;
        }
        s.gain = gain;
    }
    // t[3] is the ADC resolution, which reading does not need.
    if (t.size() > 4 && !readWholeInteger(t[4].text, s.adcZero))
        refuse("has a " + which + " whose ADC zero is not a number");
    // t[5] is the first sample's value, t[7] the block size: neither is needed.
    if (t.size() > 6) {
        if (!readWholeInteger(t[6].text, s.checksum))
            refuse("has a " + which + " whose checksum is not a number");
        s.haveChecksum = true;
    }
    if (t.size() > 8) {
        // Cut from the line instead of joined from tokens, so that the blanks inside a description
        // survive.
        std::string_view d = line.substr(t[7].end);
        while (!d.empty() && (d.front() == ' ' || d.front() == '\t'))
            d.remove_prefix(1);
        while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
            d.remove_suffix(1);
        s.description = std::string(d);
    }
    // Has to wait until the ADC zero is read. With neither given, the baseline is 0.
    if (!s.haveBaseline)
        s.baseline = s.adcZero;
    return s;
}

// Samples in a stream of `bytes` bytes of the format.
uint64_t streamSamples(int format, uint64_t bytes) {
    switch (format) {
    case 16:
    case 61:
        return bytes / 2;
    case 80:
        return bytes;
    default:
        // Two samples share 3 bytes, and the first of a pair needs only 2 of them: 5 bytes hold 3
        // samples.
        return bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0); // 212
    }
}

// The k-th sample of the stream and whether it is marked invalid.
inline long decode(int format, const unsigned char* d, uint64_t k, bool& invalid) {
    // There is no bounds check: k has to be below streamSamples for the same bytes. In each format
    // the lowest value is the mark for an invalid sample.
    long v = 0;
    switch (format) {
    case 16:
        // Low byte first, where format 61 has the high byte first: the bytes 01 02 give 513 here
        // and 258 there.
        v = static_cast<int16_t>(uint16_t(d[2 * k] | d[2 * k + 1] << 8));
        invalid = v == -32768;
        break;
    case 61:
        v = static_cast<int16_t>(uint16_t(d[2 * k] << 8 | d[2 * k + 1]));
        invalid = v == -32768;
        break;
    case 80:
        // Stored with 128 added, so a zero byte is the invalid mark.
        v = long(d[k]) - 128;
        invalid = v == -128;
        break;
    default: { // 212
        const unsigned char* b = d + 3 * (k / 2);
        // The middle byte lends its low half to the even sample and its high half to the odd one.
        // The bytes 34 F2 01 (hex) give 0x234 = 564 and 0xF01 = 3841, which the sign step below
        // turns into -255.
        v = k % 2 == 0 ? (b[0] | (b[1] & 0x0F) << 8) : (b[2] | (b[1] & 0xF0) << 4);
        if (v & 0x800)
            v -= 4096;
        invalid = v == -2048;
    }
    }
    return v;
}

} // namespace

Recording parseWfdb(std::string_view header, const WfdbSignalFiles& files,
                    const RecordingChoice& choice) {
    std::vector<std::string_view> lines;
    size_t p = 0;
    while (p < header.size()) {
        size_t nl = header.find('\n', p);
        if (nl == std::string_view::npos)
            nl = header.size();
        std::string_view line = header.substr(p, nl - p);
        p = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t first = 0;
        while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
            ++first;
        // Comments may stand anywhere, so once they are dropped lines[0] is the record line and
        // lines[i] describes signal i.
        if (first == line.size() || line[first] == '#')
            continue;
        lines.push_back(line);
    }
    if (lines.empty())
        refuse("is empty");
    const std::vector<Token> record = tokens(lines[0]);
    if (record.size() < 2)
        refuse("has a record line without the number of signals");
    if (record[0].text.find('/') != std::string_view::npos)
        refuse("describes a multi-segment record, which is not read; give the header of one "
               "segment");
    std::string_view n = record[1].text;
    uint64_t signalCount = 0;
    if (!readCount(n, signalCount) || !n.empty())
        refuse("has a record line whose number of signals is not a number");
    if (signalCount == 0)
        refuse("describes a record without signals");
    double frequency = 250;
    if (record.size() > 2) {
        // Whatever follows a '/' or '(' in this field is ignored. Without the field, 250 holds.
        const std::string_view fs = record[2].text.substr(0, record[2].text.find_first_of("/("));
        if (!parseDecimal(fs, false, frequency) || !(frequency > 0))
            refuse("has a sampling frequency that is not a positive number");
    }
    // 0, whether given or left out, means unknown: the count then comes from the size of the
    // signal file.
    uint64_t frames = 0;
    if (record.size() > 3) {
        std::string_view ns = record[3].text;
        if (!readCount(ns, frames) || !ns.empty())
            refuse("has a number of samples that is not a number");
    }
    // Guards lines[i + 1] below; lines beyond the signal count are ignored.
    if (lines.size() - 1 < signalCount)
        refuse("gives " + plural(signalCount, "signals") + " but describes " +
               std::to_string(lines.size() - 1));
    std::vector<Signal> signals;
    std::vector<std::string> names;
    for (size_t i = 0; i < signalCount; ++i) {
        signals.push_back(readSignalLine(lines[i + 1], i + 1));
        names.push_back(signals.back().description);
    }
    const size_t chosen =
        chooseChannel(choice.channel, {"a WFDB record", "signals", ChannelChoice::Channel, names});
    const Signal& s = signals[chosen];

    // The group of consecutive signals sharing the chosen one's file, interleaved frame by frame.
    size_t first = chosen, last = chosen;
    while (first > 0 && signals[first - 1].file == s.file)
        --first;
    while (last + 1 < signals.size() && signals[last + 1].file == s.file)
        ++last;
    // Signals of 1, 2 and 1 samples per frame make frames of 4 samples; for the third one inFrame
    // is 3, so its sample in frame 5 is number 5 * 4 + 3 = 23 of the stream.
    uint64_t frameSamples = 0, inFrame = 0;
    for (size_t i = first; i <= last; ++i) {
        if (i == chosen)
            inFrame = frameSamples;
        frameSamples += signals[i].samplesPerFrame;
        if (signals[i].format != s.format)
            refuse("gives signals of one file different storage formats");
    }
    if (s.format != 16 && s.format != 61 && s.format != 80 && s.format != 212)
        throw RecordingError("this WFDB signal is stored in format " + std::to_string(s.format) +
                             ", which is not read; formats 16, 61, 80 and 212 are");
    if (s.file == "-")
        throw RecordingError("this WFDB header names standard input as a signal file, which "
                             "is not read");

    // The bytes of the file that hold `n` frames of the whole group, from the offset; all of it
    // for a count too large to be real.
    const auto bytesOf = [&](double n) {
        // Worked out in double, so that a huge count ends in size_t(-1) instead of wrapping round.
        // Half bytes are rounded up: 3 samples of format 212 ask for 5 bytes.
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
        // With maxSamples 10 and 4 samples per frame, 10 / 4 + 1 = 3 frames hold 12 samples,
        // enough to tell that the signal is too long. The skew comes on top because those frames
        // give no samples.
        const size_t limit =
            bytesOf(double(s.skew) + double(choice.maxSamples / s.samplesPerFrame) + 1);
        cut = limit < needed;
        needed = std::min(needed, limit);
    }
    const std::string data = files(s.file, needed);
    // Has to come before the pointer and the subtraction below, which would otherwise run past the
    // data and wrap round.
    if (s.byteOffset > data.size())
        throw RecordingError("the signal file " + s.file + " is shorter than its byte offset");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + s.byteOffset;
    // The division drops a frame that is cut off in the middle, which keeps the indices of the
    // decoding loop inside the data.
    const uint64_t available = streamSamples(s.format, data.size() - s.byteOffset) / frameSamples;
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
    // Also keeps frames - s.skew from wrapping round below.
    if (frames <= s.skew)
        throw RecordingError("the signal file " + s.file + " holds no samples of signal " +
                             std::to_string(chosen + 1));
    const uint64_t spf = s.samplesPerFrame;
    const uint64_t count = (frames - s.skew) * spf;
    // After a cut, count covers only the bytes asked for and not the whole signal, so 0 is passed
    // instead of a length.
    if (choice.maxSamples > 0 && count > choice.maxSamples)
        refuseTooLong(cut ? 0 : size_t(count), choice);
    r.samples.resize(size_t(count));
    // Raw 0 is what an invalid sample gets while no valid one has come before it.
    long last_valid = 0;
    uint64_t invalid = 0, firstInvalid = 0;
    int64_t sum = 0;
    uint64_t k = 0;
    // The skew shifts this signal against the others in its file: its first sample lies in frame
    // s.skew.
    for (uint64_t f = s.skew; f < frames; ++f) {
        const uint64_t base = f * frameSamples + inFrame;
        for (uint64_t j = 0; j < spf; ++j, ++k) {
            bool bad = false;
            long v = decode(s.format, bytes, base + j, bad);
            // Adds the stored value, even one marked invalid, before last_valid takes its place,
            // since the checksum is compared with the samples as stored.
            sum += v;
            if (bad) {
                if (invalid++ == 0)
                    firstInvalid = k;
                v = last_valid;
            } else {
                last_valid = v;
            }
            // With baseline 1024 and gain 200, a raw 1224 becomes 1.0 in the signal's units.
            r.samples[size_t(k)] = double(v - s.baseline) / s.gain;
        }
    }
    // Only a whole signal can be checked, as a skew or a short file leaves samples out of the sum.
    // Both sides are cut to 16 bits, so a sum of 40000 matches a header value of -25536 as well as
    // 40000.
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
    if (s.uncalibrated)
        r.warnings.push_back("the header gives this signal no gain (it is uncalibrated); its "
                             "values are ADC units divided by 200");
    // The header's frequency counts frames: 250 with 4 samples per frame gives 1000 samples per
    // second.
    r.rate = frequency * double(spf);
    if (!std::isfinite(r.rate))
        refuse("has a sampling frequency too large for a number");
    r.format = "wfdb";
    // Counted from 0, unlike the signal numbers in the messages above.
    r.channel = static_cast<int>(chosen);
    r.channelCount = static_cast<int>(signals.size());
    r.channelName = s.description;
    r.unit = s.units;
    return r;
}
