// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in other formats. Every fixture is made here: sound, EDF/BDF and MAT files by their
// own libraries' writers, delimited text, NumPy arrays and WFDB records byte by byte from the
// formats' documentation. Each is read back to the samples it was made from, with its rate and
// channel; the writers' output is read back again; bad inputs are refused in plain words.

#include "delimited_text.h"
#include "format_common.h"
#include "recording.h"
#include "signal_reader.h"
#include "support/files.h"
#include "text_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <edflib.h>
#include <fstream>
#include <matio.h>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// --- helpers ---------------------------------------------------------------------------------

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
std::string readFailure(const std::string& path, const RecordingChoice& choice = {}) {
    try {
        readRecording(path, choice);
    } catch (const RecordingError& e) {
        return e.line ? std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message
                      : e.message;
    }
    return "";
}

std::string writeFailure(const std::string& path, const RecordingChoice& choice,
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
void expectWithin(const std::vector<double>& got, const std::vector<double>& want, double quantum) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        if (quantum == 0)
            ASSERT_EQ(got[i], want[i]) << "sample " << i;
        else
            ASSERT_LE(std::fabs(got[i] - want[i]), quantum) << "sample " << i;
}

std::vector<double> sine(size_t n, double amplitude, double cycles, double phase = 0) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin(2 * M_PI * cycles * double(i) / double(n) + phase);
    return v;
}

RecordingChoice channel(const std::string& c) {
    RecordingChoice choice;
    choice.channel = c;
    return choice;
}

// --- sound files, written by libsndfile ------------------------------------------------------

struct SoundCase {
    const char* name;
    int format;
    int rate;
    int bits; // of integer PCM; 0 for 32-bit float
};

// Parameters shown by name in test listings (not as bytes, which hold addresses).
void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundFiles : public testing::TestWithParam<SoundCase> {};

// Two channels: the second is the one read back, the first its negative. Integer PCM is written
// as integers (left-justified in 32 bits, as the library takes them) and must read back as
// integer / 2^(bits - 1), the library's scaling; floats read back as written.
TEST_P(SoundFiles, ReadBackChannelAndRate) {
    const SoundCase c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.file(c.name);
    const size_t n = 3000;
    const std::vector<double> wave = sine(n, 0.75, 7);
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 2;
    info.format = c.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<double> expected(n);
    if (c.bits == 0) {
        std::vector<float> frames(2 * n);
        for (size_t i = 0; i < n; ++i) {
            frames[2 * i] = -float(wave[i]);
            frames[2 * i + 1] = float(wave[i]);
            expected[i] = double(float(wave[i]));
        }
        ASSERT_EQ(sf_writef_float(f, frames.data(), sf_count_t(n)), sf_count_t(n));
    } else {
        const double full = std::ldexp(1.0, c.bits - 1);
        std::vector<int> frames(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const long k = std::lround(wave[i] * full);
            frames[2 * i] = int(-k * (1L << (32 - c.bits)));
            frames[2 * i + 1] = int(k * (1L << (32 - c.bits)));
            expected[i] = double(k) / full;
        }
        ASSERT_EQ(sf_writef_int(f, frames.data(), sf_count_t(n)), sf_count_t(n));
    }
    sf_close(f);

    const Recording r = readRecording(path, channel("2"));
    EXPECT_EQ(r.format, "sound");
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channel, 1);
    EXPECT_EQ(r.channelCount, 2);
    EXPECT_EQ(r.samples, expected);
    EXPECT_EQ(recordingExtension(path, channel("2")), ".wav");
    EXPECT_NE(readFailure(path).find("a sound file with 2 channels; choose one with --channel"),
              std::string::npos);
    EXPECT_NE(readFailure(path, channel("3")).find("there is no channel 3"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoundFiles,
    testing::Values(SoundCase{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 16},
                    SoundCase{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 0},
                    SoundCase{"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 24},
                    SoundCase{"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 16}),
    [](const auto& info) {
        std::string name = info.param.name;
        name[name.find('.')] = '_';
        return name;
    });

TEST(SoundFiles, WrittenBackAsFloatWavWithTheOtherChannelKept) {
    TempFolder tmp;
    const std::string path = tmp.file("in.wav");
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> frames(2000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = short(int(i * 37 % 65536) - 32768);
    sf_writef_short(f, frames.data(), 1000);
    sf_close(f);

    // Values beyond [-1, 1] are kept: a float WAV holds them.
    std::vector<double> values = sine(1000, 1.5, 3);
    const std::string bytes = writeLikeRecording(path, channel("1"), values);
    const std::string out = tmp.file("out.wav");
    writeBytes(out, bytes);
    SF_INFO outInfo{};
    SNDFILE* g = sf_open(out.c_str(), SFM_READ, &outInfo);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(outInfo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(outInfo.samplerate, 16000);
    EXPECT_EQ(outInfo.channels, 2);
    std::vector<float> back(2000);
    EXPECT_EQ(sf_readf_float(g, back.data(), 1000), 1000);
    sf_close(g);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(back[2 * i], float(values[i]));
        ASSERT_EQ(back[2 * i + 1], float(frames[2 * i + 1] / 32768.0));
    }
    values[10] = NAN;
    EXPECT_NE(writeFailure(path, channel("1"), values).find("value 11 is not a finite number"),
              std::string::npos);
}

TEST(SoundFiles, TruncatedWavIsRefused) {
    TempFolder tmp;
    const std::string path = tmp.file("cut.wav");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> samples(4000, 1000);
    sf_write_short(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    const std::string whole = readBytes(path);
    writeBytes(path, whole.substr(0, whole.size() - 3001));
    EXPECT_NE(readFailure(path).find("truncated"), std::string::npos) << readFailure(path);
    writeBytes(path, whole.substr(0, 30));
    EXPECT_NE(readFailure(path).find("cannot open"), std::string::npos) << readFailure(path);
}

// --- EDF and BDF, written by EDFlib ---------------------------------------------------------

struct EdfSignal {
    const char* label;
    int samplesPerRecord;
    double physMin, physMax;
    int digMin, digMax;
};

// Writes `records` one-second data records; signal s holds sine(rate, amplitude 0.9 * physMax).
std::vector<std::vector<double>> writeEdf(const std::string& path, int type,
                                          const std::vector<EdfSignal>& signals, int records) {
    const int h = edfopen_file_writeonly(path.c_str(), type, int(signals.size()));
    EXPECT_GE(h, 0);
    std::vector<std::vector<double>> data;
    for (size_t s = 0; s < signals.size(); ++s) {
        const EdfSignal& e = signals[s];
        edf_set_samplefrequency(h, int(s), e.samplesPerRecord);
        edf_set_physical_minimum(h, int(s), e.physMin);
        edf_set_physical_maximum(h, int(s), e.physMax);
        edf_set_digital_minimum(h, int(s), e.digMin);
        edf_set_digital_maximum(h, int(s), e.digMax);
        edf_set_label(h, int(s), e.label);
        edf_set_physical_dimension(h, int(s), "uV");
        data.push_back(
            sine(size_t(e.samplesPerRecord * records), 0.9 * e.physMax, 3 + double(s), double(s)));
    }
    for (int r = 0; r < records; ++r)
        for (size_t s = 0; s < signals.size(); ++s)
            EXPECT_EQ(edfwrite_physical_samples(h, data[s].data() +
                                                       size_t(r * signals[s].samplesPerRecord)),
                      0);
    edfclose_file(h);
    return data;
}

const std::vector<EdfSignal> kEdfSignals = {{"Fp1", 256, -500, 500, -32768, 32767},
                                            {"Fp2", 128, -200, 200, -2048, 2047},
                                            {"ECG", 100, -5000, 5000, -32768, 32767}};
const std::vector<EdfSignal> kBdfSignals = {{"EXG1", 512, -262144, 262143, -8388608, 8388607},
                                            {"Status", 64, -100, 100, -8388608, 8388607}};

double quantum(const EdfSignal& s) {
    return (s.physMax - s.physMin) / double(s.digMax - s.digMin);
}

TEST(EdfFiles, EverySignalByLabelAndNumberWithItsOwnRate) {
    TempFolder tmp;
    for (const bool bdf : {false, true}) {
        const auto& signals = bdf ? kBdfSignals : kEdfSignals;
        const std::string path = tmp.file(bdf ? "rec.bdf" : "rec.edf");
        const auto data =
            writeEdf(path, bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, signals, 4);
        for (size_t s = 0; s < signals.size(); ++s) {
            for (const std::string& which :
                 {std::string(signals[s].label), std::to_string(s + 1)}) {
                const Recording r = readRecording(path, channel(which));
                EXPECT_EQ(r.format, "edf");
                EXPECT_EQ(r.channel, int(s));
                EXPECT_EQ(r.channelCount, int(signals.size()));
                EXPECT_EQ(r.channelName, signals[s].label);
                EXPECT_EQ(r.unit, "uV");
                EXPECT_EQ(r.rate, signals[s].samplesPerRecord);
                expectWithin(r.samples, data[s], quantum(signals[s]));
            }
        }
        EXPECT_EQ(recordingExtension(path, channel("1")), bdf ? ".bdf" : ".edf");
    }
    const std::string edf = tmp.file("rec.edf");
    EXPECT_EQ(readFailure(edf), "this is an EDF+ file with 3 signals; choose one with --channel: "
                                "Fp1, Fp2, ECG");
    EXPECT_EQ(readFailure(edf, channel("Cz")),
              "there is no signal named 'Cz': this is an EDF+ file with 3 signals: Fp1, Fp2, ECG");
    EXPECT_EQ(readRecording(edf, channel("ecg")).channel, 2);
}

TEST(EdfFiles, WrittenBackWithTheHeaderAndOtherSignalsUnchanged) {
    TempFolder tmp;
    const std::string path = tmp.file("rec.edf");
    writeEdf(path, EDFLIB_FILETYPE_EDFPLUS, kEdfSignals, 3);
    const std::string original = readBytes(path);
    const Recording fp2 = readRecording(path, channel("Fp2"));
    // The values as read are on the digital grid already: writing them gives the same bytes.
    EXPECT_EQ(writeLikeRecording(path, channel("Fp2"), fp2.samples), original);

    // Other values of the signal's grid (its samples reversed) read back exactly.
    std::vector<double> halved(fp2.samples.rbegin(), fp2.samples.rend());
    const std::string out = tmp.file("out.edf");
    writeBytes(out, writeLikeRecording(path, channel("Fp2"), halved));
    EXPECT_EQ(readBytes(out).substr(0, 256 * 5), original.substr(0, 256 * 5));
    EXPECT_EQ(readRecording(out, channel("Fp2")).samples, halved);
    // Values between grid points go to the nearest.
    std::vector<double> between = halved;
    for (double& v : between)
        v += 0.3 * quantum(kEdfSignals[1]);
    writeBytes(out, writeLikeRecording(path, channel("Fp2"), between));
    expectWithin(readRecording(out, channel("Fp2")).samples, halved, 1e-9);
    for (const char* other : {"Fp1", "ECG"})
        EXPECT_EQ(readRecording(out, channel(other)).samples,
                  readRecording(path, channel(other)).samples);

    halved[41] = 250; // beyond the physical maximum of 200
    EXPECT_EQ(writeFailure(path, channel("Fp2"), halved),
              "sample 42 (250 uV) lies outside the signal's physical range -200 to 200, which "
              "this file cannot hold");
    halved.pop_back();
    EXPECT_NE(writeFailure(path, channel("Fp2"), halved).find("384 samples but 383"),
              std::string::npos);
}

TEST(EdfFiles, BdfWrittenBackInItsThreeByteSamples) {
    TempFolder tmp;
    const std::string path = tmp.file("rec.bdf");
    writeEdf(path, EDFLIB_FILETYPE_BDFPLUS, kBdfSignals, 2);
    const std::string original = readBytes(path);
    const Recording exg = readRecording(path, channel("EXG1"));
    EXPECT_EQ(writeLikeRecording(path, channel("EXG1"), exg.samples), original);
    const std::vector<double> reversed(exg.samples.rbegin(), exg.samples.rend());
    const std::string out = tmp.file("out.bdf");
    writeBytes(out, writeLikeRecording(path, channel("EXG1"), reversed));
    EXPECT_EQ(readRecording(out, channel("EXG1")).samples, reversed);
    EXPECT_EQ(readRecording(out, channel("Status")).samples,
              readRecording(path, channel("Status")).samples);
}

TEST(EdfFiles, DamagedAndDiscontinuousFilesAreRefused) {
    TempFolder tmp;
    const std::string path = tmp.file("rec.edf");
    writeEdf(path, EDFLIB_FILETYPE_EDFPLUS, kEdfSignals, 3);
    const std::string whole = readBytes(path);

    std::string discontinuous = whole;
    ASSERT_EQ(discontinuous.substr(192, 5), "EDF+C");
    discontinuous[196] = 'D';
    writeBytes(path, discontinuous);
    EXPECT_NE(readFailure(path, channel("1")).find("discontinuous"), std::string::npos);

    writeBytes(path, whole.substr(0, whole.size() - 100));
    EXPECT_NE(readFailure(path, channel("1")).find("damaged"), std::string::npos);

    std::string lying = whole; // four data records where there are three
    ASSERT_EQ(lying.substr(236, 8), "3       ");
    lying[236] = '4';
    writeBytes(path, lying);
    EXPECT_NE(readFailure(path, channel("1")).find("damaged"), std::string::npos);
}

// --- MAT files, written by matio --------------------------------------------------------------

void writeMatVariable(mat_t* mat, const char* name, matio_classes cls, matio_types type,
                      size_t rows, size_t columns, void* data) {
    size_t dims[2] = {rows, columns};
    matvar_t* v = Mat_VarCreate(name, cls, type, 2, dims, data, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(v);
}

TEST(MatFiles, VectorsAndMatrixChannelsInVersions5And73) {
    TempFolder tmp;
    const std::vector<double> x = sine(500, 3.25, 4);
    // A 400x3 int16 matrix (channels are its columns) and a 2x300 single one (its rows).
    std::vector<int16_t> tall(1200);
    for (size_t i = 0; i < tall.size(); ++i)
        tall[i] = int16_t(int(i * 97 % 4001) - 2000);
    std::vector<float> wide(600);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = float(i) / 8.0f - 20;
    for (const mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
        const std::string path = tmp.file(version == MAT_FT_MAT5 ? "v5.mat" : "v73.mat");
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
        ASSERT_NE(mat, nullptr);
        std::vector<double> xCopy = x;
        writeMatVariable(mat, "x", MAT_C_DOUBLE, MAT_T_DOUBLE, 1, x.size(), xCopy.data());
        writeMatVariable(mat, "tall", MAT_C_INT16, MAT_T_INT16, 400, 3, tall.data());
        writeMatVariable(mat, "wide", MAT_C_SINGLE, MAT_T_SINGLE, 2, 300, wide.data());
        Mat_Close(mat);

        RecordingChoice choice;
        choice.variable = "x";
        Recording r = readRecording(path, choice);
        EXPECT_EQ(r.format, "mat");
        EXPECT_EQ(r.rate, 0);
        EXPECT_EQ(r.samples, x);
        choice.variable = "tall";
        choice.channel = "2";
        r = readRecording(path, choice);
        ASSERT_EQ(r.samples.size(), 400u);
        for (size_t i = 0; i < 400; ++i)
            ASSERT_EQ(r.samples[i], tall[400 + i]); // column-major: column 2 follows column 1
        choice.variable = "wide";
        r = readRecording(path, choice);
        ASSERT_EQ(r.samples.size(), 300u);
        for (size_t i = 0; i < 300; ++i)
            ASSERT_EQ(r.samples[i], double(wide[2 * i + 1])); // row 2
        EXPECT_EQ(r.channelCount, 2);

        EXPECT_EQ(readFailure(path),
                  "this MAT file holds 3 numeric variables; choose one with --variable; its "
                  "variables: tall (400x3 int16), wide (2x300 single), x (1x500 double)");
        choice.variable = "y";
        EXPECT_EQ(readFailure(path, choice),
                  "there is no variable 'y' in this MAT file; its variables: tall (400x3 int16), "
                  "wide (2x300 single), x (1x500 double)");
        choice.variable = "tall";
        choice.channel = "4";
        EXPECT_NE(readFailure(path, choice).find("there is no column 4"), std::string::npos);
        EXPECT_NE(writeFailure(path, choice, {}).find("there is no writer for MAT files"),
                  std::string::npos);
    }
}

// --- NumPy arrays, made byte by byte ----------------------------------------------------------

// The bytes of an element of `size` bytes holding `bits` in the given byte order.
std::string elementBytes(uint64_t bits, size_t size, bool bigEndian) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[bigEndian ? size - 1 - i : i] = char((bits >> (8 * i)) & 0xff);
    return out;
}

// A .npy file of the given version: magic, version, header length, the dictionary padded with
// blanks and a line feed to a multiple of 64 bytes, then `data`.
std::string npyFile(int version, const std::string& dict, const std::string& data) {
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

struct NpyCase {
    const char* descr;
    int version;
    bool fortran;
    std::vector<double> values; // a 3-row matrix of (size / 3) columns, in row order
};

void PrintTo(const NpyCase& c, std::ostream* os) {
    *os << c.descr << (c.fortran ? " Fortran order" : " C order") << " version " << c.version;
}

class NpyArrays : public testing::TestWithParam<NpyCase> {};

TEST_P(NpyArrays, ColumnReadBackExactly) {
    const NpyCase c = GetParam();
    const bool big = c.descr[0] == '>';
    const char kind = c.descr[1];
    const size_t size = size_t(c.descr[2] - '0');
    const size_t rows = 3, columns = c.values.size() / 3;
    std::string data;
    for (size_t k = 0; k < c.values.size(); ++k) {
        const size_t r = c.fortran ? k % rows : k / columns;
        const size_t col = c.fortran ? k / rows : k % columns;
        const double v = c.values[r * columns + col];
        uint64_t bits = 0;
        if (kind == 'f' && size == 8)
            std::memcpy(&bits, &v, 8);
        else if (kind == 'f') {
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
    EXPECT_EQ(r.samples,
              (std::vector<double>{c.values[1], c.values[columns + 1], c.values[2 * columns + 1]}));

    // Written back as float64 of the same shape and order; the other columns kept.
    const std::vector<double> replaced = {0.125, -7.5, 1e300};
    const std::string out = tmp.file("b.npy");
    writeBytes(out, writeLikeRecording(path, channel("2"), replaced));
    EXPECT_EQ(readBytes(out).size() % 8, 0u);
    EXPECT_NE(readBytes(out).find(c.fortran ? "'fortran_order': True" : "'fortran_order': False"),
              std::string::npos);
    EXPECT_NE(readBytes(out).find("'<f8'"), std::string::npos);
    EXPECT_EQ(readRecording(out, channel("2")).samples, replaced);
    EXPECT_EQ(readRecording(out, channel("1")).samples,
              (std::vector<double>{c.values[0], c.values[columns], c.values[2 * columns]}));
}

INSTANTIATE_TEST_SUITE_P(
    Types, NpyArrays,
    testing::Values(NpyCase{"<f8", 1, false, {0.1, -2.5e-300, 3, 4, 1e300, -6}},
                    NpyCase{">f4", 2, true, {0.5, -1.25, 3, 4, 65504, -6}},
                    NpyCase{"<i2", 3, false, {-32768, 32767, 3, 4, 5, -6, 7, 8, 9}},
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
    const std::string good =
        npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", data);
    writeBytes(path, good);
    EXPECT_EQ(readRecording(path, {}).samples, (std::vector<double>{1.5, -2.0, 3.25}));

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
    writeBytes(path,
               npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3), }", data));
    EXPECT_EQ(readFailure(path, channel("2")),
              "there is no column 2: this is a NumPy array with 1 column (1); --column takes a "
              "name or a number from 1 to 1");
}

// --- WFDB records, made byte by byte ----------------------------------------------------------

// Format 212 as documented: two 12-bit two's-complement samples in three bytes.
std::string pack212(const std::vector<int>& stream) {
    std::string out;
    for (size_t i = 0; i < stream.size(); i += 2) {
        const unsigned a = unsigned(stream[i]) & 0xfff;
        const unsigned b = i + 1 < stream.size() ? unsigned(stream[i + 1]) & 0xfff : 0;
        out += char(a & 0xff);
        out += char(((a >> 8) & 0x0f) | ((b >> 4) & 0xf0));
        if (i + 1 < stream.size())
            out += char(b & 0xff);
    }
    return out;
}

std::string pack16(const std::vector<int>& stream) {
    std::string out;
    for (const int v : stream)
        out += elementBytes(uint64_t(uint16_t(int16_t(v))), 2, false);
    return out;
}

TEST(WfdbRecords, Formats212And16WithNamesGainsAndRates) {
    TempFolder tmp;
    const size_t frames = 501; // odd: the 212 stream of the first file ends with two bytes
    std::vector<int> mlii(frames), v5(frames), resp(2 * frames);
    for (size_t t = 0; t < frames; ++t) {
        mlii[t] = int(t * 13 % 4000) - 2000;
        v5[t] = int(t * 7 % 2001) - 1000;
        resp[2 * t] = int(t * 131 % 60000) - 30000;
        resp[2 * t + 1] = -resp[2 * t] / 2;
    }
    std::vector<int> stream212, stream16;
    // Checksums: each signal's sum as a 16-bit two's-complement number.
    const auto checksum = [](const std::vector<int>& v) {
        long sum = 0;
        for (const int x : v)
            sum += x;
        return std::to_string(int16_t(uint16_t(sum & 0xffff)));
    };
    for (size_t t = 0; t < frames; ++t) {
        stream212.push_back(mlii[t]);
        stream212.push_back(v5[t]);
        stream16.push_back(resp[2 * t]);
        stream16.push_back(resp[2 * t + 1]);
    }
    stream212.push_back(mlii[0]); // an incomplete frame at the end is ignored
    writeBytes(tmp.file("100.dat"), pack212(stream212));
    writeBytes(tmp.file("100r.dat"), std::string(6, '\x55') + pack16(stream16));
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
        EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        std::vector<double> want;
        for (const int v : *c.raw)
            want.push_back((v - c.baseline) / c.gain);
        EXPECT_EQ(r.samples, want) << c.channel;
    }
    EXPECT_EQ(
        readFailure(tmp.file("100")),
        "this is a WFDB record with 3 signals; choose one with --channel: MLII, V5 lead, Resp");
    EXPECT_NE(writeFailure(tmp.file("100"), channel("1"), {}).find("no writer for WFDB"),
              std::string::npos);

    // A short signal file is read as far as it goes, and said so.
    writeBytes(tmp.file("100.dat"), pack212(stream212).substr(0, 300));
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
    const std::vector<int> a = {-127, 0, 127, -128, 5}, b = {-32768, 300, -32768, -4000};
    std::string bytes80, bytes61;
    for (const int v : a)
        bytes80 += char(v + 128);
    for (const int v : b)
        bytes61 += elementBytes(uint64_t(uint16_t(int16_t(v))), 2, true);
    writeBytes(tmp.file("x.dat"), bytes80);
    writeBytes(tmp.file("y.dat"), bytes61);
    // Checksums: each signal's sum, invalid samples included, as a 16-bit number.
    writeBytes(tmp.file("r.hea"), "r 2 100.5\nx.dat 80 10 8 0 0 -123 0 a\ny.dat 61 100(-100) 16 "
                                  "0 0 -3700 0 b\n");
    const Recording ra = readRecording(tmp.file("r"), channel("a"));
    EXPECT_EQ(ra.rate, 100.5);
    EXPECT_EQ(ra.samples, (std::vector<double>{-12.7, 0, 12.7, 12.7, 0.5}));
    ASSERT_EQ(ra.warnings.size(), 1u);
    EXPECT_EQ(ra.warnings[0],
              "sample 4 is marked invalid; it is read as the last valid value before it");
    const Recording rb = readRecording(tmp.file("r"), channel("b"));
    EXPECT_EQ(rb.samples, (std::vector<double>{1, 4, 4, -39}));
    ASSERT_EQ(rb.warnings.size(), 1u);
    EXPECT_NE(rb.warnings[0].find("2 samples (the first is sample 1)"), std::string::npos);
}

TEST(WfdbRecords, BadRecordsAreRefused) {
    TempFolder tmp;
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
    writeBytes(tmp.file("x.hea"), "x 1 250\nx.dat 16 200 16 0 0 0 0 I\n");
    EXPECT_EQ(readFailure(tmp.file("x"), channel("II")),
              "there is no signal named 'II': this is a WFDB record with 1 signal: I");
}

// --- delimited text and the window's text format ---------------------------------------------

struct TextCase {
    const char* text;
    RecordingChoice choice;
    std::vector<double> samples;
    double rate;
    const char* channelName;
};

RecordingChoice textChoice(const std::string& column, const std::string& time = "",
                           bool comma = false) {
    RecordingChoice c;
    c.channel = column;
    c.timeColumn = time;
    c.decimalComma = comma;
    return c;
}

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "case of " << c.samples.size() << " samples";
}

class DelimitedText : public testing::TestWithParam<TextCase> {};

TEST_P(DelimitedText, ColumnAndRate) {
    const TextCase c = GetParam();
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    writeBytes(path, c.text);
    const Recording r = readRecording(path, c.choice);
    EXPECT_EQ(r.format, "csv");
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_DOUBLE_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channelName, c.channelName);
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, DelimitedText,
    testing::Values(
        // A time column named so gives the rate; the other column is the signal.
        TextCase{"time,value\n0,1.5\n0.5,2.5\n1.0,-3e-1\n", {}, {1.5, 2.5, -0.3}, 2, "value"},
        // Semicolons with decimal commas, CR LF line ends, the column by name.
        TextCase{"t;a;b\r\n0,000;1,5;7\r\n0,001;2,5;8\r\n", textChoice("b"), {7, 8}, 1000, "b"},
        // Tabs, quoted names, a comment and a blank line, the column by number.
        TextCase{"# exported\n\"x\"\t\"y\"\n1\t2\n\n3\t4\n", textChoice("1"), {1, 3}, 0, "x"},
        // Blanks with a header; the time column chosen by number.
        TextCase{"s  ch1  ch2\n0.00  1  -1\n0.25  2  -2\n0.50  3  -3\n",
                 textChoice("ch2", "1"),
                 {-1, -2, -3},
                 4,
                 "ch2"},
        // No header, blank-separated columns: a column chosen makes it a table.
        TextCase{"0 10\n1 20\n2 30\n", textChoice("2"), {10, 20, 30}, 0, ""},
        // Decimal commas between blanks, asked for.
        TextCase{"1,5\n-2,25\n", textChoice("", "", true), {1.5, -2.25}, 0, ""},
        // A pandas export: an unnamed index column; quoted fields; the value column by name.
        TextCase{",\"sig, raw\"\n0,\"1e3\"\n1,\"2E-3\"\n",
                 textChoice("sig, raw"),
                 {1000, 0.002},
                 0,
                 "sig, raw"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Times printed with six significant digits jitter by a tenth of a 1/1024 s step; the rate comes
// out all the same, and a row left out is still found.
TEST(DelimitedText, RateFromRoundedTimes) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    std::string text = "time,v\n", complete;
    for (int i = 0; i < 3000; ++i) {
        if (i == 2500)
            complete = text;
        else {
            char row[64];
            std::snprintf(row, sizeof row, "%.6g,%d\n", 10 + i / 1024.0, i);
            text += row;
        }
    }
    writeBytes(path, complete);
    const Recording r = readRecording(path, {});
    ASSERT_EQ(r.samples.size(), 2500u);
    // The first and last times are each within half a unit of their last digit (5e-5 s).
    EXPECT_NEAR(r.rate, 1024, 1024 * 1e-4 / (2499 / 1024.0));
    EXPECT_TRUE(r.warnings.empty());
    writeBytes(path, text);
    const Recording gap = readRecording(path, {});
    EXPECT_EQ(gap.rate, 0);
    ASSERT_EQ(gap.warnings.size(), 1u);
    EXPECT_EQ(gap.warnings[0], "the time column 'time' is not evenly spaced: 12.4424 follows "
                               "12.4404, so it gives no rate");
}

TEST(DelimitedText, BadTablesAreRefusedWithTheirPlace) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    const struct {
        const char* text;
        RecordingChoice choice;
        const char* message;
    } cases[] = {
        {"a,b,c\n1,2,3\n4,5\n", textChoice("b"),
         "3:4: this row has 2 fields where the header line has 3"},
        {"a,b\n1,2\n4,5,6\n", textChoice("b"),
         "3:5: this row has 3 fields where the header line has 2"},
        {"a;b\n1;2\n4;x5\n", textChoice("b"), "3:3: 'x5' is not a number"},
        {"a;b\n1;\n", textChoice("b"), "2:3: an empty field where a number was expected"},
        {"time,a,b\n0,1,2\n",
         {},
         "this is a comma-separated file with 3 columns; choose one with --column: time, a, b"},
        {"1,5\n2,5\n",
         {},
         "this is a comma-separated file with 2 columns; choose one with --column: 1, 2 (if the "
         "commas are decimal commas, use --decimal-comma)"},
        {"a,b\n1,2\n", textChoice("c"),
         "there is no column named 'c': this is a comma-separated file with 2 columns: a, b"},
        {"a,b\n0,1\n1,2\n2,3\n4,4\n5,5\n", textChoice("b", "a"),
         "5:1: the time column 'a' is not evenly spaced: 4 follows 2; give the rate with --rate"},
        {"a,b\n", textChoice("b"), "the file holds a header line but no rows"},
    };
    for (const auto& c : cases) {
        writeBytes(path, c.text);
        EXPECT_EQ(readFailure(path, c.choice), c.message) << c.text;
    }
}

TEST(DelimitedText, WrittenBackWithEveryOtherByteKept) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    writeBytes(path, "# units: s, mV\ntime;\"ecg\";note\r\n0,0;1,5;a b\r\n0,5;\"2,5\";\r\n");
    RecordingChoice choice = textChoice("ecg");
    EXPECT_EQ(writeLikeRecording(path, choice, {0.1, -1e-20}),
              "# units: s, mV\ntime;\"ecg\";note\r\n0,0;0,1;a b\r\n0,5;\"-1e-20\";\r\n");
    EXPECT_EQ(recordingExtension(path, choice), ".csv");
    EXPECT_NE(writeFailure(path, choice, {1}).find("2 values but 1"), std::string::npos);
}

TEST(SignalText, ReadAsTheWindowReadsIt) {
    TempFolder tmp;
    const std::string path = tmp.file("s.txt");
    writeBytes(path, "1.5\n-2e3 +.5\r\n\t7.\n");
    const Recording r = readRecording(path, {});
    EXPECT_EQ(r.format, "text");
    EXPECT_EQ(r.samples, readSignalFile(path).samples);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(recordingExtension(path, {}), ".txt");
    EXPECT_EQ(writeLikeRecording(path, {}, {1, 2, 3.25, 1e-7}), "1\n2\n3.25\n1e-07\n");

    writeBytes(path, "0 1\n0.5 2\n");
    const Recording table = readRecording(path, {});
    EXPECT_EQ(table.samples, (std::vector<double>{0, 1, 0.5, 2}));
    ASSERT_EQ(table.warnings.size(), 1u);
    EXPECT_NE(table.warnings[0].find("every line holds 2 numbers"), std::string::npos);

    // A file that starts as signal text keeps the window's errors, also for commas further on.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {{"1\n2\n3x\n", "3:1: '3x' is not a number"},
               {"1 2\n3 4,5\n", "2:3: '4,5' is not a number"},
               {"\n 1.5\n2;3\n", "3:1: '2;3' is not a number"}};
    for (const auto& b : bad) {
        writeBytes(path, b.text);
        EXPECT_EQ(readFailure(path), b.message);
    }
}

// A file read in pieces gives back its bytes, each piece ending at a line end, also with lines
// longer than a piece; and a large table reads from its file as from memory, errors placed alike.
TEST(DelimitedText, ReadInPiecesAsWhole) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    const std::string text = "a,b\n1,2\n" + std::string(40, '3') + ",4\n\n5,6";
    writeBytes(path, text);
    for (const size_t pieceBytes : {1, 7, 16, 1000}) {
        TextFile file(path, pieceBytes);
        std::string joined;
        std::string_view piece;
        for (int pass = 0; pass < 2; ++pass) {
            joined.clear();
            while (file.next(piece)) {
                joined += piece;
                if (joined.size() < text.size()) {
                    ASSERT_EQ(piece.back(), '\n');
                }
            }
            EXPECT_EQ(joined, text) << pieceBytes;
            file.restart();
        }
    }

    std::string big = "time;value\n";
    for (int i = 0; big.size() < (size_t(9) << 20); ++i)
        big +=
            std::to_string(i) + ";" + std::to_string(i % 977) + "," + std::to_string(i % 13) + "\n";
    writeBytes(path, big);
    const Recording fromFile = readRecording(path, {});
    const Recording fromMemory = parseDelimitedText(big, {});
    EXPECT_EQ(fromFile.samples, fromMemory.samples);
    EXPECT_EQ(fromFile.rate, 1);
    big += "x;1\n";
    writeBytes(path, big);
    const size_t lines = size_t(std::count(big.begin(), big.end(), '\n'));
    EXPECT_EQ(readFailure(path), std::to_string(lines) + ":1: 'x' is not a number");
}

// Numbers of delimited text against the C library's strtod in the C locale: short and long
// mantissas, exponents near and beyond the double range, decimal commas.
TEST(DelimitedText, NumbersReadAsStrtodReadsThem) {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int k = 0; k < 20000; ++k) {
        std::string number = next() % 3 == 0 ? "-" : "";
        const int whole = int(next() % 12), decimals = int(next() % 22);
        for (int d = 0; d < whole; ++d)
            number += char('0' + next() % 10);
        if (decimals > 0 || whole == 0)
            number += '.';
        for (int d = 0; d < decimals || (whole == 0 && d == 0); ++d)
            number += char('0' + next() % 10);
        if (next() % 2)
            number += "e" + std::to_string(int(next() % 700) - 350);
        double got = 0;
        const double want = strtod_l(number.c_str(), nullptr, c);
        if (std::isinf(want)) { // beyond the double range: refused
            ASSERT_FALSE(parseDecimal(number, false, got)) << number;
            continue;
        }
        ASSERT_TRUE(parseDecimal(number, false, got)) << number;
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << number;
        std::string comma = number;
        for (char& ch : comma)
            if (ch == '.')
                ch = ',';
        double gotComma = 0;
        ASSERT_TRUE(parseDecimal(comma, true, gotComma)) << comma;
        ASSERT_EQ(gotComma, want) << comma;
    }
    freelocale(c);
    double ignored = 0;
    for (const char* bad :
         {"", "-", ".", "1e", "1e+", "inf", "nan", "0x10", "1.2.3", "1,5", "--1", "1e400", " 1"})
        EXPECT_FALSE(parseDecimal(bad, false, ignored)) << bad;
}

// --- detection ----------------------------------------------------------------------------

TEST(Detection, ContentBeforeExtension) {
    TempFolder tmp;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(tmp.file("sound.bin").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    short s[4] = {1, 2, 3, 4};
    sf_write_short(f, s, 4);
    sf_close(f);
    writeEdf(tmp.file("eeg.dat"), EDFLIB_FILETYPE_EDFPLUS, kEdfSignals, 1);
    writeBytes(tmp.file("array.txt"),
               npyFile(1, "{'descr': '|u1', 'fortran_order': False, 'shape': (2,), }", "ab"));
    writeBytes(tmp.file("numbers.csv"), "1\n2\n");
    writeBytes(tmp.file("table.txt"), "a b\n1 2\n");
    writeBytes(tmp.file("commas.txt"), "1,5\n");
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"sound.bin", "sound"},
                 {"eeg.dat", "edf"},
                 {"array.txt", "npy"},
                 {"numbers.csv", "text"},
                 {"table.txt", "csv"}};
    for (const auto& c : cases)
        EXPECT_EQ(detectRecordingFormat(tmp.file(c.name), {}), c.format) << c.name;
    RecordingChoice forced;
    forced.format = "csv";
    EXPECT_EQ(detectRecordingFormat(tmp.file("numbers.csv"), forced), "csv");
    forced.format = "xls";
    EXPECT_NE(readFailure(tmp.file("numbers.csv"), forced).find("'xls' is not a format"),
              std::string::npos);
    EXPECT_NE(readFailure(tmp.file("missing.wav")).find("cannot be opened"), std::string::npos);
}

// A pipe is read once: the format from its first bytes, the samples from the same pass.
TEST(Detection, PipesAreReadOnce) {
    TempFolder tmp;
    const std::string fifo = tmp.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string bytes;
        RecordingChoice choice;
        std::vector<double> samples;
        const char* failure;
    } cases[] = {
        {"1.5\n-2\n", {}, {1.5, -2}, ""},
        {"t;v\n0;1,5\n1;2,5\n", {}, {1.5, 2.5}, ""},
        {"1\n2\nx\n", {}, {}, "3:1: 'x' is not a number"},
        {std::string(300, '\0'),
         {},
         {},
         "this stream is in none of the formats that are read (text, csv, sound, npy from a "
         "pipe); choose one with --format"},
    };
    for (const auto& c : cases) {
        std::thread writer([&] { writeBytes(fifo, c.bytes); });
        const std::string failure = readFailure(fifo, c.choice);
        writer.join();
        EXPECT_EQ(failure, c.failure);
        if (failure.empty()) {
            std::thread again([&] { writeBytes(fifo, c.bytes); });
            EXPECT_EQ(readRecording(fifo, c.choice).samples, c.samples);
            again.join();
        }
    }
    EXPECT_NE(writeFailure(fifo, {}, {1}).find("is not a regular file"), std::string::npos);
}

} // namespace
