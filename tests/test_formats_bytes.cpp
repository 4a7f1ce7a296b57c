// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in other formats, part two: NumPy arrays and WFDB records made byte by byte from the
// formats' documentation, read back exactly, and bad files refused.

#include "recording.h"
#include "support/files.h"
#include "support/format_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// --- NumPy arrays, made byte by byte ----------------------------------------------------------

struct NpyCase {
    // The tests pick this text apart by position: character 0 is the byte order, character 1 the
    // kind and character 2 the element size as a single digit. A size of two digits would be
    // misread by the builder below.
    const char* descr;
    int version;
    bool fortran;
    std::vector<double> values; // a 3-row matrix of (size / 3) columns, in row order
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter through it in
// failure messages, so it must stay in the same namespace as NpyCase.
void PrintTo(const NpyCase& c, std::ostream* os) {
    *os << c.descr << (c.fortran ? " Fortran order" : " C order") << " version " << c.version;
}

// The cases instantiated below run under the prefix Types/, so they form a suite of their own
// beside the plain TESTs that also use the name NpyArrays.
class NpyArrays : public testing::TestWithParam<NpyCase> {};

// Builds a 3-row file in the case's type, byte order and storage order, reads column 2 from it,
// then writes other values into that column and reads both columns of the result.
TEST_P(NpyArrays, ColumnReadBackExactly) {
    const NpyCase c = GetParam();
    const bool big = c.descr[0] == '>';
    const char kind = c.descr[1];
    const size_t size = size_t(c.descr[2] - '0');
    const size_t rows = 3, columns = c.values.size() / 3;
    std::string data;
    for (size_t k = 0; k < c.values.size(); ++k) {
        // k counts elements in file order, while c.values is in row order. With two columns, k = 4
        // is row 1, column 1 (values[3]) in Fortran order, but row 2, column 0 (values[4]) in C
        // order.
        const size_t r = c.fortran ? k % rows : k / columns;
        const size_t col = c.fortran ? k / rows : k % columns;
        const double v = c.values[r * columns + col];
        uint64_t bits = 0;
        // Floats are copied bit by bit; integers are converted. Signed values go through int64_t,
        // so -6 becomes 0xfffffffffffffffa, whose low bytes are -6 at any narrower width. Unsigned
        // values are converted directly, since the largest uint64 case does not fit int64_t.
        if (kind == 'f' && size == 8)
            std::memcpy(&bits, &v, 8);
        else if (kind == 'f') {
            // The f4 values in the cases must be exact in single precision, because the samples
            // read back are compared for equality with the original doubles.
            const float f = float(v);
            uint32_t b32 = 0;
            std::memcpy(&b32, &f, 4);
            bits = b32;
        } else if (kind == 'i')
            bits = uint64_t(int64_t(v));
        else
            bits = uint64_t(v);
        data += elementBytes(bits, size, big);
    }
    const std::string shape = "(3, " + std::to_string(columns) + ")";
    const std::string dict = std::string("{'descr': '") + c.descr +
                             "', 'fortran_order': " + (c.fortran ? "True" : "False") +
                             ", 'shape': " + shape + ", }";
    TempFolder tmp;
    const std::string path = tmp.file("a.npy");
    writeBytes(path, npyFile(c.version, dict, data));
    const Recording r = readRecording(path, channel("2"));
    EXPECT_EQ(r.format, "npy");
    EXPECT_EQ(r.channelCount, int(columns));
    // The expected column is indexed in row order whatever order the file uses. For two columns
    // these are values 1, 3 and 5, which in the first case are -2.5e-300, 4 and -6.
    EXPECT_EQ(r.samples,
              (std::vector<double>{c.values[1], c.values[columns + 1], c.values[2 * columns + 1]}));

    // Written back as float64 of the same shape and order; the other columns kept.
    const std::vector<double> replaced = {0.125, -7.5, 1e300};
    // The replacement values do not fit the integer types, and 1e300 does not fit f4, so they
    // survive only if the output really holds float64.
    const std::string out = tmp.file("b.npy");
    writeBytes(out, writeLikeRecording(path, channel("2"), replaced));
    // The data is six float64 values, 48 bytes, so a total divisible by 8 means that everything
    // before the data is a multiple of 8 bytes long as well.
    EXPECT_EQ(readBytes(out).size() % 8, 0u);
    EXPECT_NE(readBytes(out).find(c.fortran ? "'fortran_order': True" : "'fortran_order': False"),
              std::string::npos);
    EXPECT_NE(readBytes(out).find("'<f8'"), std::string::npos);
    EXPECT_EQ(readRecording(out, channel("2")).samples, replaced);
    EXPECT_EQ(readRecording(out, channel("1")).samples,
              (std::vector<double>{c.values[0], c.values[columns], c.values[2 * columns]}));
}

// The values sit at the limits of their types yet are exact as doubles: 18446744073709549568 is
// 2^64 - 2048, the largest double below 2^64. 258 (0x0102) and 16909060 (0x01020304) have
// differing bytes, so a wrong byte order changes them. Header versions 1 to 3 are spread over the
// cases.
INSTANTIATE_TEST_SUITE_P(
    Types, NpyArrays,
    testing::Values(NpyCase{"<f8", 1, false, {0.1, -2.5e-300, 3, 4, 1e300, -6}},
                    NpyCase{">f4", 2, true, {0.5, -1.25, 3, 4, 65504, -6}},
                    NpyCase{"<i2", 3, false, {-32768, 32767, 3, 4, 5, -6}},
                    NpyCase{">i2", 1, false, {-32768, 32767, -2, 258, 5, -6}},
                    NpyCase{">i4", 2, true, {-2147483648.0, 2147483647, -2, 16909060, 5, -6}},
                    NpyCase{">i8", 1, true, {-9007199254740992.0, 1, 2, 3, 4, 5}},
                    NpyCase{"|u1", 1, false, {0, 255, 3, 4, 5, 6}},
                    NpyCase{"<u4", 1, true, {4294967295.0, 1, 2, 3, 4, 5}},
                    NpyCase{">u8", 1, false, {18446744073709549568.0, 1, 2, 3, 4, 5}},
                    NpyCase{"|i1", 1, false, {-128, 127, 0, 1, 2, 3}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(NpyArrays, OneDimensionalAndBadFiles) {
    TempFolder tmp;
    const std::string path = tmp.file("v.npy");
    std::string data;
    for (const double v : {1.5, -2.0, 3.25}) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        data += elementBytes(bits, 8, false);
    }
    // This file is read as it stands first, and then cut in two places below to give truncated
    // ones.
    const std::string good =
        npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", data);
    writeBytes(path, good);
    EXPECT_EQ(readRecording(path, {}).samples, (std::vector<double>{1.5, -2.0, 3.25}));

    // Losing one byte leaves 23 of the 24 that three doubles need, and a shape of (4,) asks for 32
    // where 24 follow. The cut at 40 bytes falls inside the dictionary text, so there the header
    // itself is incomplete.
    const struct {
        std::string bytes;
        const char* message;
    } bad[] = {
        {good.substr(0, good.size() - 1),
         "this NumPy file is truncated: its header gives 3 elements (24 bytes) but 23 bytes follow "
         "it"},
        {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }", data),
         "this NumPy file is truncated: its header gives 4 elements (32 bytes) but 24 bytes follow "
         "it"},
        {npyFile(1, "{'descr': '<c16', 'fortran_order': False, 'shape': (3,), }", data),
         "this NumPy file holds complex numbers ('<c16'); only real numbers are read"},
        {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 1, 3), }", data),
         "this NumPy file holds a 3-dimensional array; a vector or a matrix of columns is read"},
        {npyFile(4, "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", data),
         "this NumPy file has format version 4; versions 1 to 3 are read"},
        {good.substr(0, 40), "this NumPy file is truncated: it ends inside its header"},
    };
    for (const auto& b : bad) {
        writeBytes(path, b.bytes);
        EXPECT_EQ(readFailure(path), b.message);
    }
    // A 1x3 matrix counts as one column, not as three, so a request for column 2 must be refused.
    writeBytes(path,
               npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3), }", data));
    EXPECT_EQ(readFailure(path, channel("2")),
              "there is no column 2: this is a NumPy array with 1 column (1); choose a name or a "
              "number from 1 to 1");
    // The same refusal is also available as data instead of text. The ASSERT has to come before
    // the fields are read, since an empty optional must not be dereferenced.
    const std::optional<ChannelRefusal> r = channelRefusal(path, channel("2"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, ChannelRefusal::Reason::NoNumber);
    EXPECT_EQ(r->choice, ChannelChoice::Column);
    EXPECT_EQ(r->asked, "2");
}

// A column of a long matrix is read a piece of the file at a time, exactly; a column longer than
// the caller takes is refused with its length before it is read.
TEST(NpyArrays, LongColumnsAreReadInPiecesOrRefusedByLength) {
    TempFolder tmp;
    const std::string path = tmp.file("long.npy");
    const size_t rows = 300000; // 4.8 MB: several pieces
    std::string data;
    std::vector<double> second(rows);
    for (size_t i = 0; i < rows; ++i) {
        // Neighbouring values differ by 0.5 and the other column holds the plain row index, so a
        // sample lost, repeated or taken from the wrong column where two pieces meet breaks the
        // comparison.
        second[i] = -0.5 * double(i) + 1e-3;
        for (const double v : {double(i), second[i]}) {
            uint64_t bits = 0;
            std::memcpy(&bits, &v, 8);
            data += elementBytes(bits, 8, false);
        }
    }
    // The shape is spelled out in the text, so it must be changed together with rows.
    writeBytes(
        path, npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (300000, 2), }", data));
    RecordingChoice choice = channel("2");
    EXPECT_EQ(readRecording(path, choice).samples, second);
    // The limit is inclusive: a column of exactly maxSamples is read, and one sample more is
    // refused.
    choice.maxSamples = rows;
    EXPECT_EQ(readRecording(path, choice).samples.size(), rows);
    choice.maxSamples = rows - 1;
    try {
        readRecording(path, choice);
        // Without this line, a read that throws nothing would let the test pass.
        ADD_FAILURE() << "a column longer than the limit was read";
    } catch (const RecordingTooLong& e) {
        EXPECT_EQ(e.samples, rows);
        EXPECT_EQ(e.longest, rows - 1);
    }
}

// --- WFDB records, made byte by byte ----------------------------------------------------------

// Format 212 as documented: two 12-bit two's-complement samples in three bytes.
std::string pack212(const std::vector<int>& stream) {
    std::string out;
    for (size_t i = 0; i < stream.size(); i += 2) {
        // The mask keeps the low 12 bits, which are the two's-complement form: -2000 becomes 0x830
        // and -1000 becomes 0xc18.
        const unsigned a = unsigned(stream[i]) & 0xfff;
        const unsigned b = i + 1 < stream.size() ? unsigned(stream[i + 1]) & 0xfff : 0;
        out += char(a & 0xff);
        // The middle byte holds the top four bits of both samples, a's in the low half and b's in
        // the high half. The pair 0x830, 0xc18 is stored as 30 c8 18.
        out += char(((a >> 8) & 0x0f) | ((b >> 4) & 0xf0));
        // A stream of odd length ends after two bytes, with the unused high half of the second one
        // zero.
        if (i + 1 < stream.size())
            out += char(b & 0xff);
    }
    return out;
}

// Packs 16-bit little-endian samples. Going through int16_t and uint16_t leaves only the
// two's-complement bits: -30000 becomes 0x8ad0, stored as d0 8a. Values must fit 16 bits or they
// wrap.
std::string pack16(const std::vector<int>& stream) {
    std::string out;
    for (const int v : stream)
        out += elementBytes(uint64_t(uint16_t(int16_t(v))), 2, false);
    return out;
}

// Format 61: 16-bit big-endian.
std::string pack61(const std::vector<int>& stream) {
    // Only the byte order differs from pack16: -4000 is 0xf060 and is stored as f0 60.
    std::string out;
    for (const int v : stream)
        out += elementBytes(uint64_t(uint16_t(int16_t(v))), 2, true);
    return out;
}

// Format 80: a byte, offset by 128.
std::string pack80(const std::vector<int>& stream) {
    std::string out;
    // Values must lie in -128 to 127, which become the bytes 0 to 255.
    for (const int v : stream)
        out += char(v + 128);
    return out;
}

// One record covers two signals sharing a file, and a third in its own file with two samples a
// frame. It is read by several spellings of path and channel, then read again after its first file
// is cut short.
TEST(WfdbRecords, Formats212And16WithNamesGainsAndRates) {
    TempFolder tmp;
    const size_t frames = 501; // odd: the 212 stream of the first file ends with two bytes
    std::vector<int> mlii(frames), v5(frames), resp(2 * frames);
    for (size_t t = 0; t < frames; ++t) {
        // The remainder is cast to int before the subtraction, which would otherwise wrap in
        // size_t. The ranges fit the 12-bit and 16-bit formats and stay clear of their lowest
        // codes, -2048 and -32768, which WFDB reserves for invalid samples.
        mlii[t] = int(t * 13 % 4000) - 2000;
        v5[t] = int(t * 7 % 2001) - 1000;
        resp[2 * t] = int(t * 131 % 60000) - 30000;
        resp[2 * t + 1] = -resp[2 * t] / 2;
    }
    std::vector<int> stream212, stream16;
    // Checksums: each signal's sum as a 16-bit two's-complement number.
    const auto checksum = [](const std::vector<int>& v) {
        // Only the low 16 bits of the sum count, read as signed, so a sum of 40000 is written as
        // -25536. For the signal with two samples a frame, both samples enter the sum.
        long sum = 0;
        for (const int x : v)
            sum += x;
        return std::to_string(int16_t(uint16_t(sum & 0xffff)));
    };
    // Signals sharing a file are interleaved frame by frame in header order; a signal with two
    // samples a frame puts both into each frame.
    for (size_t t = 0; t < frames; ++t) {
        stream212.push_back(mlii[t]);
        stream212.push_back(v5[t]);
        stream16.push_back(resp[2 * t]);
        stream16.push_back(resp[2 * t + 1]);
    }
    // This brings the stream to 1003 samples, so pack212 ends on its two-byte branch and the file
    // has 1505 bytes.
    stream212.push_back(mlii[0]); // an incomplete frame at the end is ignored
    writeBytes(tmp.file("100.dat"), pack212(stream212));
    // The six filler bytes match the +6 in this file's format field; reading from byte 0 would
    // shift the signal by three samples.
    writeBytes(tmp.file("100r.dat"), std::string(6, '\x55') + pack16(stream16));
    // The header mixes line endings, comments and a blank line on purpose. MLII gives its baseline
    // in parentheses; V5 lead gives none, so its ADC zero of 5 serves as the baseline.
    const std::string header = "# a record made by hand\n"
                               "100 3 360 " +
                               std::to_string(frames) +
                               " 12:00:00\r\n"
                               "100.dat 212 200(-12)/mV 11 0 0 " +
                               checksum(mlii) +
                               " 0 MLII\n"
                               "100.dat 212 400/uV 11 5 0 " +
                               checksum(v5) +
                               " 0 V5 lead\n"
                               "\n"
                               "100r.dat 16x2+6 1000/l 16 0 0 " +
                               checksum(resp) +
                               " 0 Resp\n"
                               "# trailing comment\n";
    writeBytes(tmp.file("100.hea"), header);

    // The record is named by its header, by its bare name and by a signal file, and the channel by
    // name, by number and in other letter case. Resp has two samples a frame, so its rate is 2 x
    // 360 = 720.
    const struct {
        std::string path, channel;
        const std::vector<int>* raw;
        double gain, baseline, rate;
        const char* name;
        const char* unit;
    } cases[] = {
        {tmp.file("100.hea"), "MLII", &mlii, 200, -12, 360, "MLII", "mV"},
        {tmp.file("100"), "2", &v5, 400, 5, 360, "V5 lead", "uV"},
        {tmp.file("100.dat"), "v5 lead", &v5, 400, 5, 360, "V5 lead", "uV"},
        {tmp.file("100"), "Resp", &resp, 1000, 0, 720, "Resp", "l"},
    };
    for (const auto& c : cases) {
        const Recording r = readRecording(c.path, channel(c.channel));
        EXPECT_EQ(r.format, "wfdb");
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.channelName, c.name);
        EXPECT_EQ(r.unit, c.unit);
        EXPECT_EQ(r.channelCount, 3);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        // The samples are compared exactly, so the expected values are computed as a subtraction
        // and one division: the first MLII sample is (-2000 + 12) / 200 = -9.94.
        std::vector<double> want;
        for (const int v : *c.raw)
            want.push_back((v - c.baseline) / c.gain);
        EXPECT_EQ(r.samples, want) << c.channel;
    }
    EXPECT_EQ(readFailure(tmp.file("100")),
              "this is a WFDB record with 3 signals; choose one: MLII, V5 lead, Resp");
    const std::optional<ChannelRefusal> unchosen = channelRefusal(tmp.file("100"));
    ASSERT_TRUE(unchosen);
    EXPECT_EQ(unchosen->choice, ChannelChoice::Channel);
    EXPECT_EQ(unchosen->names, (std::vector<std::string>{"MLII", "V5 lead", "Resp"}));
    EXPECT_NE(writeFailure(tmp.file("100"), channel("1"), {}).find("no writer for WFDB"),
              std::string::npos);

    // A short signal file is read as far as it goes, and said so.
    writeBytes(tmp.file("100.dat"), pack212(stream212).substr(0, 300));
    // The 300 bytes left are 100 groups of three, 200 samples, and with two signals a frame that
    // makes 100 frames.
    const Recording shortRead = readRecording(tmp.file("100"), channel("1"));
    EXPECT_EQ(shortRead.samples.size(), 100u);
    ASSERT_EQ(shortRead.warnings.size(), 1u);
    EXPECT_EQ(shortRead.warnings[0],
              "the signal file 100.dat holds 100 frames of the 501 the header gives; the signal "
              "ends there");
}

// Formats 80 (a byte, offset by 128) and 61 (16-bit big-endian) in two files; invalid samples
// are read as the last valid value before them, and said so.
TEST(WfdbRecords, Formats80And61AndInvalidSamples) {
    TempFolder tmp;
    // -128 and -32768 are the invalid codes of the two formats. The sums are -123 and -69236; the
    // latter plus 65536 gives the -3700 in the header.
    const std::vector<int> a = {-127, 0, 127, -128, 5}, b = {-32768, 300, -32768, -4000};
    writeBytes(tmp.file("x.dat"), pack80(a));
    writeBytes(tmp.file("y.dat"), pack61(b));
    // Checksums: each signal's sum, invalid samples included, as a 16-bit number.
    writeBytes(tmp.file("r.hea"), "r 2 100.5\nx.dat 80 10 8 0 0 -123 0 a\ny.dat 61 100(-100) 16 "
                                  "0 0 -3700 0 b\n");
    const Recording ra = readRecording(tmp.file("r"), channel("a"));
    EXPECT_EQ(ra.rate, 100.5);
    // With a gain of 10, the raw 127 reads as 12.7, and the invalid fourth sample repeats it.
    EXPECT_EQ(ra.samples, (std::vector<double>{-12.7, 0, 12.7, 12.7, 0.5}));
    ASSERT_EQ(ra.warnings.size(), 1u);
    EXPECT_EQ(ra.warnings[0],
              "sample 4 is marked invalid; it is read as the last valid value before it");
    const Recording rb = readRecording(tmp.file("r"), channel("b"));
    // With baseline -100 and gain 100, raw 300 reads as 4 and is repeated for the third sample.
    // The first sample has no valid one before it and reads as 1, the value of raw 0.
    EXPECT_EQ(rb.samples, (std::vector<double>{1, 4, 4, -39}));
    ASSERT_EQ(rb.warnings.size(), 1u);
    EXPECT_NE(rb.warnings[0].find("2 samples (the first is sample 1)"), std::string::npos);
}

// Pieces of every signal of a record (formats 212, 16 with two samples a frame and a byte offset,
// 80 with a skew, 61 with a long run of invalid samples; one file shorter than the header gives)
// equal the same samples of the whole read bit for bit: at the start, in the middle, across the
// end and past it.
TEST(WfdbRecords, PiecesAreTheWholeReadsSamples) {
    TempFolder tmp;
    const size_t frames = 9001;
    std::vector<int> s212, s16, s80, s61;
    for (size_t t = 0; t < frames; ++t) {
        s212.push_back(int(t * 13 % 4000) - 2000);
        s212.push_back(int(t * 7 % 2001) - 1000);
        s16.push_back(int(t * 131 % 60000) - 30000);
        s16.push_back(int(t * 37 % 50000) - 25000);
        s80.push_back(int(t * 3 % 255) - 127);
        // Invalid from sample 100 to 8999: a piece starting in the run looks far back.
        s61.push_back(t >= 100 && t < 9000 ? -32768 : int(t * 11 % 30000) - 15000);
    }
    writeBytes(tmp.file("a.dat"), pack212(s212));
    // Only 8000 frames of four bytes are kept although the header gives 9001, so this signal has
    // 16000 samples and its pieces must end where the file does.
    writeBytes(tmp.file("b.dat"), std::string(6, '\x55') + pack16(s16).substr(0, 4 * 8000));
    writeBytes(tmp.file("c.dat"), pack80(s80));
    writeBytes(tmp.file("d.dat"), pack61(s61));
    writeBytes(tmp.file("r.hea"), "r 5 250 " + std::to_string(frames) +
                                      "\n"
                                      "a.dat 212 200(-12)/mV 12 0 0 0 0 A1\n"
                                      "a.dat 212 400/uV 12 0 0 0 0 A2\n"
                                      "b.dat 16x2+6 1000/l 16 0 0 0 0 B\n"
                                      "c.dat 80:2 10 8 0 0 0 0 C\n"
                                      "d.dat 61 100(-100) 16 0 0 0 0 D\n");
    for (const char* name : {"A1", "A2", "B", "C", "D"}) {
        const Recording whole = readRecording(tmp.file("r"), channel(name));
        // The length comes from the whole read, because it differs between signals; the pieces
        // near the end are placed relative to it.
        const uint64_t n = whole.samples.size();
        // For D, the pieces from 2499 and 5000 start inside the invalid run, whose last valid
        // sample is number 99 counted from 0. The last three pieces run over the end, start at it,
        // and ask for nothing.
        for (const auto& [first, count] : std::vector<std::pair<uint64_t, uint64_t>>{
                 {0, 1}, {0, 37}, {1, 2}, {2499, 1003}, {5000, 10}, {n - 5, 100}, {n, 3}, {0, 0}}) {
            const RecordingPiece p =
                readRecordingPiece(tmp.file("r.hea"), channel(name), first, count);
            // This is the length of the whole channel, not of the piece.
            EXPECT_EQ(p.channelLength, n) << name;
            // A piece running past the end is shortened, not padded: from n - 5, a request for 100
            // gives 5 samples, and from n it gives none.
            const uint64_t end = std::min(n, first + count);
            EXPECT_EQ(p.recording.samples,
                      std::vector<double>(whole.samples.begin() + long(std::min(first, n)),
                                          whole.samples.begin() + long(std::max(first, end))))
                << name << " from " << first << ", " << count;
            EXPECT_EQ(p.recording.rate, whole.rate);
            EXPECT_EQ(p.recording.channelName, whole.channelName);
        }
    }
}

// A signal longer than the caller takes is refused, with its length when the header gives it
// and the file holds it, else as longer than the limit (the file read no further than that).
TEST(WfdbRecords, ASignalLongerThanTakenIsRefused) {
    TempFolder tmp;
    writeBytes(tmp.file("x.dat"), pack16(std::vector<int>(100, 7)));
    const struct {
        const char* header;
        size_t maxSamples;
        bool refused;
        size_t length; // the length the refusal gives; 0: more than the limit
    } cases[] = {
        {"x 1 250 100\nx.dat 16 200 16 0 0 0 0 I\n", 100, false, 0},
        {"x 1 250 100\nx.dat 16 200 16 0 0 0 0 I\n", 99, true, 100},
        {"x 1 250\nx.dat 16 200 16 0 0 0 0 I\n", 100, false, 0},
        {"x 1 250\nx.dat 16 200 16 0 0 0 0 I\n", 99, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " at most " + std::to_string(c.maxSamples));
        writeBytes(tmp.file("x.hea"), c.header);
        // No channel is named, as the record has only one signal.
        RecordingChoice choice;
        choice.maxSamples = c.maxSamples;
        try {
            EXPECT_EQ(readRecording(tmp.file("x"), choice).samples,
                      std::vector<double>(100, 7.0 / 200));
            EXPECT_FALSE(c.refused);
        } catch (const RecordingTooLong& e) {
            EXPECT_TRUE(c.refused);
            // When the header gives no frame count, the refusal carries 0 here, because the length
            // is not known.
            EXPECT_EQ(e.samples, c.length);
            EXPECT_EQ(e.longest, c.maxSamples);
        }
    }
}

TEST(WfdbRecords, BadRecordsAreRefused) {
    TempFolder tmp;
    // The signal file exists, so the refusals below come from the header, apart from the case that
    // names y.dat.
    writeBytes(tmp.file("x.dat"), std::string(100, '\0'));
    const struct {
        const char* header;
        const char* message;
    } cases[] = {
        {"x 1 250\nx.dat 310 200 10 0 0 0 0 I\n",
         "this WFDB signal is stored in format 310, which is not read; formats 16, 61, 80 and "
         "212 are"},
        {"x 1 250\ny.dat 16 200 16 0 0 0 0 I\n",
         "the signal file y.dat that the header names cannot be opened: No such file or "
         "directory"},
        {"x/2 1 250\nx.dat 16\n",
         "this WFDB header describes a multi-segment record, which is not read; give the header "
         "of one segment"},
        {"x 2 250\nx.dat 16\n", "this WFDB header gives 2 signals but describes 1"},
        {"x 1 -3\nx.dat 16\n",
         "this WFDB header has a sampling frequency that is not a positive number"},
    };
    for (const auto& c : cases) {
        writeBytes(tmp.file("x.hea"), c.header);
        EXPECT_EQ(readFailure(tmp.file("x.hea")), c.message);
    }
    // This header is a valid one, so only the name is at fault: II must not be matched to the
    // signal I.
    writeBytes(tmp.file("x.hea"), "x 1 250\nx.dat 16 200 16 0 0 0 0 I\n");
    EXPECT_EQ(readFailure(tmp.file("x"), channel("II")),
              "there is no signal named 'II': this is a WFDB record with 1 signal: I");
}

} // namespace
