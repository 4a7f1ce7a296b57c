// SPDX-License-Identifier: GPL-3.0-or-later
// A WFDB header read into the layout of its signals: what the whole reader and the piece reader
// both start from.
#include "wfdb_layout.h"

#include "channel_choice.h"
#include "format_common.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Turns header text into a WfdbLayout. parseWfdbLayout gathers the lines that are neither blank
// nor comments, reads the record line, has readSignalLine parse the signal lines, picks one signal
// through chooseChannel and works out where its samples lie within a frame of its file.
// describeWfdb then fills a Recording's rate, names, unit and warning from that layout. The
// helpers work on views into the caller's header text, which must outlive the parsing; what the
// layout keeps of it is copied into strings. Malformed fields end in refuse, which throws.
[[noreturn]] void refuse(const std::string& what) {
    throw RecordingError("this WFDB header " + what);
}

struct Token {
    std::string_view text;
    size_t end = 0; // offset just past it in its line
};

// A run of spaces and tabs is one separator, so no token is empty and a blank line gives an empty
// list.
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
        // Checked before multiplying, so the largest result is 10 * 2^50 + 9, which fits both
        // uint64_t and long long. On this failure s is not advanced and v holds a partial value.
        if (v > (uint64_t(1) << 50))
            return false;
        v = v * 10 + uint64_t(s[i] - '0');
        ++i;
    }
    s.remove_prefix(i);
    return i > 0;
}

// The whole of s must be the number: -12 gives -12, while 12a leaves an "a" behind and fails, as
// does a lone sign. The casts are exact because of readCount's limit.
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

WfdbSignal readSignalLine(std::string_view line, size_t number) {
    const std::vector<Token> t = tokens(line);
    const std::string which = "signal line " + std::to_string(number);
    if (t.size() < 2)
        refuse("has a " + which + " without a storage format");
    WfdbSignal s;
    s.file = std::string(t[0].text);
    // The optional parts are peeled off the front in a fixed order: 212x2:3+24 gives format 212, 2
    // samples per frame, skew 3 and byte offset 24. In another order, as in 212+24x2, the rest
    // "x2" is left over and refused below.
    std::string_view f = t[1].text;
    uint64_t v = 0;
    // The limit keeps the cast to int exact. Whether the format can be read is decided later, for
    // the chosen signal only, so a record may hold others in unsupported formats.
    if (!readCount(f, v) || v > 100000)
        refuse("has a " + which + " whose storage format is not a number");
    s.format = static_cast<int>(v);
    if (!f.empty() && f[0] == 'x') {
        f.remove_prefix(1);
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
        // For 200(1024)/mV, stop is 3, so the gain is 200; the bracket then gives baseline 1024,
        // and what follows the slash gives the unit mV. Without either mark the whole token is the
        // gain.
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
        // A gain of 0 marks an uncalibrated signal. The substitute keeps the later division by
        // gain defined, and the flag lets describeWfdb warn about it.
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
        // Tells a checksum of 0 from an absent one.
        s.haveChecksum = true;
    }
    if (t.size() > 8) {
        // Taken from the line itself rather than joined from tokens, so that spacing inside a
        // description of several words survives. More than eight tokens guarantees that t[7]
        // exists and that something follows it.
        std::string_view d = line.substr(t[7].end);
        while (!d.empty() && (d.front() == ' ' || d.front() == '\t'))
            d.remove_prefix(1);
        while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
            d.remove_suffix(1);
        s.description = std::string(d);
    }
    // Has to come after the ADC zero is parsed: 200/mV 11 1024 has no bracketed baseline, so the
    // baseline becomes 1024.
    if (!s.haveBaseline)
        s.baseline = s.adcZero;
    return s;
}

} // namespace

// Parses as many signal lines as the record line counts, so a malformed line refuses the header
// even when its signal is not the chosen one.
WfdbLayout parseWfdbLayout(std::string_view header, const RecordingChoice& choice) {
    std::vector<std::string_view> lines;
    size_t p = 0;
    while (p < header.size()) {
        size_t nl = header.find('\n', p);
        // A last line without a newline runs to the end of the text; p then passes the size and
        // ends the loop.
        if (nl == std::string_view::npos)
            nl = header.size();
        std::string_view line = header.substr(p, nl - p);
        p = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t first = 0;
        while (first < line.size() && (line[first] == ' ' || line[first] == '\t'))
            ++first;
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
    // Used when the record line stops after the number of signals.
    double frequency = 250;
    if (record.size() > 2) {
        // Only the part before a slash or bracket counts: 360/720(0) is read as 360.
        const std::string_view fs = record[2].text.substr(0, record[2].text.find_first_of("/("));
        if (!parseDecimal(fs, false, frequency) || !(frequency > 0))
            refuse("has a sampling frequency that is not a positive number");
    }
    // Stays 0 when the field is absent, the same as a written 0.
    uint64_t frames = 0;
    if (record.size() > 3) {
        std::string_view ns = record[3].text;
        if (!readCount(ns, frames) || !ns.empty())
            refuse("has a number of samples that is not a number");
    }
    // Guards lines[i + 1] below and stops an oversized count before the loop starts. Lines beyond
    // the count are ignored.
    if (lines.size() - 1 < signalCount)
        refuse("gives " + plural(signalCount, "signals") + " but describes " +
               std::to_string(lines.size() - 1));
    std::vector<WfdbSignal> signals;
    std::vector<std::string> names;
    for (size_t i = 0; i < signalCount; ++i) {
        signals.push_back(readSignalLine(lines[i + 1], i + 1));
        // Kept in step with signals, so that the index chosen among the names also fits signals.
        names.push_back(signals.back().description);
    }
    const size_t chosen =
        chooseChannel(choice.channel, {"a WFDB record", "signals", ChannelChoice::Channel, names});
    const WfdbSignal& s = signals[chosen];

    // The group of consecutive signals sharing the chosen one's file, interleaved frame by frame.
    size_t first = chosen, last = chosen;
    // Only adjacent lines join the group: in the order a, b, a, the two signals of file a are not
    // grouped.
    while (first > 0 && signals[first - 1].file == s.file)
        --first;
    while (last + 1 < signals.size() && signals[last + 1].file == s.file)
        ++last;
    uint64_t frameSamples = 0, inFrame = 0;
    for (size_t i = first; i <= last; ++i) {
        // Taken before the signal's own samples are added. For 1, 2 and 1 samples per frame with
        // the third signal chosen, inFrame is 3 and frameSamples ends at 4.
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

    return {std::move(signals), chosen, frequency, frames, frameSamples, inFrame};
}

void describeWfdb(const WfdbLayout& layout, Recording& r) {
    const WfdbSignal& s = layout.signal();
    if (s.uncalibrated)
        r.warnings.push_back("the header gives this signal no gain (it is uncalibrated); its "
                             "values are ADC units divided by 200");
    // A signal with 2 samples per frame at a frequency of 250 has a rate of 500. The product can
    // overflow even though the frequency itself was accepted, hence the test that follows.
    r.rate = layout.frequency * double(s.samplesPerFrame);
    if (!std::isfinite(r.rate))
        refuse("has a sampling frequency too large for a number");
    r.format = "wfdb";
    // Counted from 0, as an index into layout.signals.
    r.channel = static_cast<int>(layout.chosen);
    r.channelCount = static_cast<int>(layout.signals.size());
    r.channelName = s.description;
    r.unit = s.units;
}
