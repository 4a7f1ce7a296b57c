// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in other formats, part one: sound, EDF/BDF and MAT files, each made by its own
// library's writer, read back to the samples it was made from with its rate and channel; the
// writers' output read back again; damaged files refused in plain words; and how a file's format
// is told from its content. (Parts two and three: test_formats_bytes.cpp, test_formats_text.cpp;
// one test program.)

#include "format_common.h"
#include "recording.h"
#include "support/files.h"
#include "support/format_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <edflib.h>
#include <fcntl.h>
#include <fstream>
#include <matio.h>
#include <sndfile.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// --- sound files, written by libsndfile ------------------------------------------------------

struct SoundCase {
    // Serves as the file's name in the temporary folder and, with its dot turned into an
    // underscore, as the test's name, so it needs a dot and must differ from the other cases.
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
    // With a null handle, sf_strerror gives the reason for the last failed open, which is the one
    // needed here since no handle came back.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<double> expected(n);
    if (c.bits == 0) {
        std::vector<float> frames(2 * n);
        for (size_t i = 0; i < n; ++i) {
            frames[2 * i] = -float(wave[i]);
            frames[2 * i + 1] = float(wave[i]);
            // The file holds 32-bit floats, so the expected value goes through float too; the
            // unrounded double would not compare equal.
            expected[i] = double(float(wave[i]));
        }
        ASSERT_EQ(sf_writef_float(f, frames.data(), sf_count_t(n)), sf_count_t(n));
    } else {
        // For 16 bits this is 32768, for 24 bits 8388608. A wave value of 0.5 in 16 bits gives k =
        // 16384, is written as 16384 * 65536 = 1073741824 and is expected back as 16384 / 32768 =
        // 0.5.
        const double full = std::ldexp(1.0, c.bits - 1);
        std::vector<int> frames(2 * n);
        for (size_t i = 0; i < n; ++i) {
            // Rounding to the integer grid before writing means the file loses nothing, so the
            // comparison below can be exact. The amplitude of 0.75 keeps k and -k in range: the
            // left-justified value is at most 0.75 * 2^31, which fits an int.
            const long k = std::lround(wave[i] * full);
            frames[2 * i] = int(-k * (1L << (32 - c.bits)));
            frames[2 * i + 1] = int(k * (1L << (32 - c.bits)));
            expected[i] = double(k) / full;
        }
        ASSERT_EQ(sf_writef_int(f, frames.data(), sf_count_t(n)), sf_count_t(n));
    }
    // Closing completes the header and flushes the data, so it has to come before the file is read
    // back.
    sf_close(f);

    // Channels are chosen by text counted from 1, while the recording reports an index counted
    // from 0: "2" comes back as channel 1.
    const Recording r = readRecording(path, channel("2"));
    EXPECT_EQ(r.format, "sound");
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.channel, 1);
    EXPECT_EQ(r.channelCount, 2);
    EXPECT_EQ(r.samples, expected);
    // FLAC is written as FLAC; every other sound format as float WAV.
    EXPECT_EQ(recordingExtension(path, channel("2")),
              (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac" : ".wav");
    // With two channels and no choice, reading is refused rather than falling back to the first
    // channel.
    EXPECT_EQ(readFailure(path), "this is a sound file with 2 channels; choose one: 1, 2");
    // The same refusal as data instead of a sentence. There is one name per channel, and both are
    // empty because this sound file's channels are known by number alone.
    const std::optional<ChannelRefusal> unchosen = channelRefusal(path);
    ASSERT_TRUE(unchosen);
    EXPECT_EQ(unchosen->choice, ChannelChoice::Channel);
    EXPECT_EQ(unchosen->names, (std::vector<std::string>{"", ""}));
    EXPECT_NE(readFailure(path, channel("3")).find("there is no channel 3"), std::string::npos);
}

// The cases cover both branches of the test and three container types. The generator at the end
// turns "pcm16.wav" into "pcm16_wav", since GoogleTest accepts only letters, digits and
// underscores in test names.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoundFiles,
    testing::Values(SoundCase{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 16},
                    SoundCase{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 0},
                    SoundCase{"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 24},
                    SoundCase{"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 16}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Replaces the first dot only; a name without one would make find return npos and index
        // past the end of the string.
        name[name.find('.')] = '_';
        return name;
    });

TEST(SoundFiles, WrittenBackAsFloatWavWithTheOtherChannelKept) {
    TempFolder tmp;
    const std::string path = tmp.file("in.wav");
    std::vector<short> frames(2000);
    // A ramp in steps of 37 from -32768 that wraps at the top of the 16-bit range. The 2000 values
    // are 1000 interleaved frames, so channel 1 has the even indices and channel 2 the odd ones.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = short(int(i * 37 % 65536) - 32768);
    writeShortSound(path, 16000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames);

    // Values beyond [-1, 1] are kept: a float WAV holds them.
    std::vector<double> values = sine(1000, 1.5, 3);
    // The input file supplies the rate, the channel count and the other channel; the new values
    // replace channel 1. The result is the whole file as bytes, saved below so that libsndfile
    // itself can judge it.
    const std::string bytes = writeLikeRecording(path, channel("1"), values);
    const std::string out = tmp.file("out.wav");
    writeBytes(out, bytes);
    SF_INFO outInfo{};
    SNDFILE* g = sf_open(out.c_str(), SFM_READ, &outInfo);
    ASSERT_NE(g, nullptr);
    // The input was 16-bit PCM, which could not hold the amplitude of 1.5, so the output's sample
    // type differs from the input's.
    EXPECT_EQ(outInfo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(outInfo.samplerate, 16000);
    EXPECT_EQ(outInfo.channels, 2);
    std::vector<float> back(2000);
    EXPECT_EQ(sf_readf_float(g, back.data(), 1000), 1000);
    sf_close(g);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(back[2 * i], float(values[i]));
        // The untouched channel changes type as well: each 16-bit integer divided by 32768 is
        // exactly representable as a float, so equality holds without a tolerance.
        ASSERT_EQ(back[2 * i + 1], float(frames[2 * i + 1] / 32768.0));
    }
    // Index 10 is reported as value 11, because messages count from 1.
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
    // The 4000 samples take 8000 bytes. Removing an odd 3001 leaves the header promising more than
    // is there and cuts one sample in half.
    writeBytes(path, whole.substr(0, whole.size() - 3001));
    EXPECT_NE(readFailure(path).find("truncated"), std::string::npos) << readFailure(path);
    // Thirty bytes end inside the WAV header, so the failure is now in opening the file and has a
    // different message from missing samples.
    writeBytes(path, whole.substr(0, 30));
    EXPECT_NE(readFailure(path).find("cannot open"), std::string::npos) << readFailure(path);
}

// --- EDF and BDF, written by EDFlib ---------------------------------------------------------

struct EdfSignal {
    const char* label;
    // Data records last one second here, so this is also the signal's rate in Hz.
    int samplesPerRecord;
    // The physical range, in the signal's unit, is mapped linearly onto the digital range below;
    // together they fix the size of one stored step.
    double physMin, physMax;
    int digMin, digMax;
};

// Writes `records` one-second data records; signal s holds sine(rate, amplitude 0.9 * physMax).
std::vector<std::vector<double>> writeEdf(const std::string& path, int type,
                                          const std::vector<EdfSignal>& signals, int records) {
    const int h = edfopen_file_writeonly(path.c_str(), type, int(signals.size()));
    // EDFlib returns a negative number on failure. This is an EXPECT because ASSERT macros need a
    // function returning void.
    EXPECT_GE(h, 0);
    std::vector<std::vector<double>> data;
    for (size_t s = 0; s < signals.size(); ++s) {
        const EdfSignal& e = signals[s];
        // EDFlib takes these header settings only before the first samples are written, so every
        // signal is described before the loop over records.
        edf_set_samplefrequency(h, int(s), e.samplesPerRecord);
        edf_set_physical_minimum(h, int(s), e.physMin);
        edf_set_physical_maximum(h, int(s), e.physMax);
        edf_set_digital_minimum(h, int(s), e.digMin);
        edf_set_digital_maximum(h, int(s), e.digMax);
        edf_set_label(h, int(s), e.label);
        edf_set_physical_dimension(h, int(s), "uV");
        // Staying at 0.9 of the physical maximum avoids clipping. The last two arguments change
        // with the signal's index, so reading the wrong signal shows up as wrong samples.
        data.push_back(
            sine(size_t(e.samplesPerRecord * records), 0.9 * e.physMax, 3 + double(s), double(s)));
    }
    // EDFlib expects one call per signal, in signal order, for each data record, and each call
    // takes that signal's samples for one record. Swapping the loops would put samples under the
    // wrong signals.
    for (int r = 0; r < records; ++r)
        for (size_t s = 0; s < signals.size(); ++s)
            EXPECT_EQ(edfwrite_physical_samples(h, data[s].data() +
                                                       size_t(r * signals[s].samplesPerRecord)),
                      0);
    edfclose_file(h);
    // These are the values before rounding to the digital grid, so callers compare them with a
    // tolerance of one step rather than exactly.
    return data;
}

// Three different rates in one file catch any use of one signal's record length for another. Fp2
// uses only a 12-bit digital range, so its step is coarse: 400 / 4095, about 0.098 uV.
const std::vector<EdfSignal> kEdfSignals = {{"Fp1", 256, -500, 500, -32768, 32767},
                                            {"Fp2", 128, -200, 200, -2048, 2047},
                                            {"ECG", 100, -5000, 5000, -32768, 32767}};
// The digital range is the full 24 bits, wider than an EDF sample can hold.
const std::vector<EdfSignal> kBdfSignals = {{"EXG1", 512, -262144, 262143, -8388608, 8388607},
                                            {"Status", 64, -100, 100, -8388608, 8388607}};

// The physical size of one digital step, which bounds the rounding error of a stored sample. Fp1
// gives 1000 / 65535, about 0.015 uV.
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
            // Each signal is asked for twice, by label and by its number from 1, and both must
            // lead to the same index and samples.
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
    EXPECT_EQ(readFailure(edf), "this is an EDF+ file with 3 signals; choose one: Fp1, Fp2, ECG");
    EXPECT_EQ(readFailure(edf, channel("Cz")),
              "there is no signal named 'Cz': this is an EDF+ file with 3 signals: Fp1, Fp2, ECG");
    // An empty choice counts as no choice and an unknown label as a wrong one; the reasons differ,
    // but both refusals carry the names to choose from.
    for (const std::string asked : {"", "Cz"}) {
        const std::optional<ChannelRefusal> r = channelRefusal(edf, channel(asked));
        ASSERT_TRUE(r) << asked;
        EXPECT_EQ(r->reason, asked.empty() ? ChannelRefusal::Reason::NotChosen
                                           : ChannelRefusal::Reason::NoName);
        EXPECT_EQ(r->choice, ChannelChoice::Channel);
        EXPECT_EQ(r->fileWords, "an EDF+ file");
        EXPECT_EQ(r->kind, "signals");
        EXPECT_EQ(r->names, (std::vector<std::string>{"Fp1", "Fp2", "ECG"}));
        EXPECT_EQ(r->asked, asked);
    }
    // Labels match regardless of case: "ecg" finds ECG, the third signal.
    EXPECT_EQ(readRecording(edf, channel("ecg")).channel, 2);
}

// A piece of a signal, reached by EDFlib's seek, is the whole read's samples bit for bit: at the
// start, across data records, across the end and past it; EDF and BDF.
TEST(EdfFiles, PiecesAreTheWholeReadsSamples) {
    TempFolder tmp;
    for (const bool bdf : {false, true}) {
        const auto& signals = bdf ? kBdfSignals : kEdfSignals;
        const std::string path = tmp.file(bdf ? "rec.bdf" : "rec.edf");
        writeEdf(path, bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS, signals, 3);
        for (size_t s = 0; s < signals.size(); ++s) {
            const Recording whole = readRecording(path, channel(std::to_string(s + 1)));
            const uint64_t n = whole.samples.size(), record = uint64_t(signals[s].samplesPerRecord);
            // For Fp1, n is 768 and a record 256 samples. The second range, 253 to 515, takes the
            // end of one data record, the whole next one and the start of a third; the third range
            // asks for 50 samples where 4 remain; the fourth starts past the end.
            for (const auto& [first, count] : std::vector<std::pair<uint64_t, uint64_t>>{
                     {0, 5}, {record - 3, record + 7}, {n - 4, 50}, {n + 1, 2}, {0, 0}}) {
                const RecordingPiece p =
                    readRecordingPiece(path, channel(signals[s].label), first, count);
                // The full length is reported even when the piece is short or empty.
                EXPECT_EQ(p.channelLength, n);
                // Clamps the request to the signal as the reader is expected to. With n = 768,
                // first = 769 and count = 2, both ends become 768 and the expected piece is empty,
                // not an error.
                const uint64_t from = std::min(first, n),
                               to = std::max(from, std::min(n, first + count));
                EXPECT_EQ(p.recording.samples,
                          std::vector<double>(whole.samples.begin() + long(from),
                                              whole.samples.begin() + long(to)))
                    << signals[s].label << " from " << first;
                EXPECT_EQ(p.recording.rate, whole.rate);
                EXPECT_EQ(p.recording.channel, whole.channel);
            }
        }
    }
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
    // An EDF header has 256 bytes plus 256 per signal. The fifth block is there because EDF+ adds
    // an annotations signal to the three written here.
    EXPECT_EQ(readBytes(out).substr(0, 256 * 5), original.substr(0, 256 * 5));
    EXPECT_EQ(readRecording(out, channel("Fp2")).samples, halved);
    // Values between grid points go to the nearest.
    std::vector<double> between = halved;
    // A shift of 0.3 of a step is less than half, so rounding to the nearest must bring back the
    // values in `halved`; rounding up would miss by a step.
    for (double& v : between)
        v += 0.3 * quantum(kEdfSignals[1]);
    writeBytes(out, writeLikeRecording(path, channel("Fp2"), between));
    expectWithin(readRecording(out, channel("Fp2")).samples, halved, 1e-9);
    for (const char* other : {"Fp1", "ECG"})
        EXPECT_EQ(readRecording(out, channel(other)).samples,
                  readRecording(path, channel(other)).samples);

    // Index 41 is named as sample 42 in the message. The value is refused rather than clipped to
    // 200.
    halved[41] = 250; // beyond the physical maximum of 200
    EXPECT_EQ(writeFailure(path, channel("Fp2"), halved),
              "sample 42 (250 uV) lies outside the signal's physical range -200 to 200, which "
              "this file cannot hold");
    // Three records of 128 samples make 384. The 250 is still among the values, so this also shows
    // that the count is checked before the range.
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
    // EXG1 swings to about 236000 uV in steps of about 0.031, or some 7.5 million steps either
    // way, so its samples need all three bytes and both signs.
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
    // Byte 192 starts the header field that marks EDF+ files as continuous (C) or discontinuous
    // (D). The check makes sure the byte changed next is that letter.
    ASSERT_EQ(discontinuous.substr(192, 5), "EDF+C");
    discontinuous[196] = 'D';
    writeBytes(path, discontinuous);
    EXPECT_NE(readFailure(path, channel("1")).find("discontinuous"), std::string::npos);

    // The header still announces three records, but the last is now 100 bytes short.
    writeBytes(path, whole.substr(0, whole.size() - 100));
    EXPECT_NE(readFailure(path, channel("1")).find("damaged"), std::string::npos);

    std::string lying = whole; // four data records where there are three
    // The count of data records is an eight-character field padded with spaces, so replacing one
    // digit keeps the header's layout intact.
    ASSERT_EQ(lying.substr(236, 8), "3       ");
    lying[236] = '4';
    writeBytes(path, lying);
    EXPECT_NE(readFailure(path, channel("1")).find("damaged"), std::string::npos);
}

// --- MAT files, written by matio --------------------------------------------------------------

void writeMatVariable(mat_t* mat, const char* name, matio_classes cls, matio_types type,
                      size_t rows, size_t columns, void* data) {
    // matio takes the elements in column-major order. With 0 as the last argument of Mat_VarCreate
    // it copies the data, so freeing the variable leaves the caller's buffer alone.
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
    // Values run from -2000 to 2000 and no two of the 1200 are equal, so a wrong column or offset
    // cannot pass unnoticed.
    for (size_t i = 0; i < tall.size(); ++i)
        tall[i] = int16_t(int(i * 97 % 4001) - 2000);
    std::vector<float> wide(600);
    // Steps of an eighth are exact in single precision, so they compare equal after conversion to
    // double.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = float(i) / 8.0f - 20;
    for (const mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
        const std::string path = tmp.file(version == MAT_FT_MAT5 ? "v5.mat" : "v73.mat");
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
        ASSERT_NE(mat, nullptr);
        // matio's data pointer is not const, so it gets a copy of x.
        std::vector<double> xCopy = x;
        writeMatVariable(mat, "x", MAT_C_DOUBLE, MAT_T_DOUBLE, 1, x.size(), xCopy.data());
        writeMatVariable(mat, "tall", MAT_C_INT16, MAT_T_INT16, 400, 3, tall.data());
        writeMatVariable(mat, "wide", MAT_C_SINGLE, MAT_T_SINGLE, 2, 300, wide.data());
        Mat_Close(mat);

        RecordingChoice choice;
        choice.variable = "x";
        Recording r = readRecording(path, choice);
        EXPECT_EQ(r.format, "mat");
        // A bare MAT variable carries no sampling rate, which is reported as 0.
        EXPECT_EQ(r.rate, 0);
        EXPECT_EQ(r.samples, x);
        choice.variable = "tall";
        choice.channel = "2";
        r = readRecording(path, choice);
        ASSERT_EQ(r.samples.size(), 400u);
        for (size_t i = 0; i < 400; ++i)
            ASSERT_EQ(r.samples[i], tall[400 + i]); // column-major: column 2 follows column 1
        // The channel choice is still "2" but now means a row: in both matrices the channels lie
        // along the shorter dimension. Column-major storage puts row 2 at every second element,
        // from index 1.
        choice.variable = "wide";
        r = readRecording(path, choice);
        ASSERT_EQ(r.samples.size(), 300u);
        for (size_t i = 0; i < 300; ++i)
            ASSERT_EQ(r.samples[i], double(wide[2 * i + 1])); // row 2
        EXPECT_EQ(r.channelCount, 2);

        // The variables are listed by name, not in the order x, tall, wide in which they were
        // written, and the text is the same for both file versions.
        EXPECT_EQ(readFailure(path),
                  "this MAT file holds 3 numeric variables; its variables: tall (400x3 int16), "
                  "wide (2x300 single), x (1x500 double)");
        choice.variable = "y";
        EXPECT_EQ(readFailure(path, choice),
                  "there is no variable 'y' in this MAT file; its variables: tall (400x3 int16), "
                  "wide (2x300 single), x (1x500 double)");
        choice.variable = "tall";
        choice.channel = "4";
        EXPECT_NE(readFailure(path, choice).find("there is no column 4"), std::string::npos);
        // The choice still names the missing column 4 and there are no values, yet the lack of a
        // writer is what gets reported.
        EXPECT_NE(writeFailure(path, choice, {}).find("there is no writer for MAT files"),
                  std::string::npos);
    }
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
    // From here on the extensions are misleading or neutral on purpose, so a right answer has to
    // come from the bytes.
    writeEdf(tmp.file("eeg.dat"), EDFLIB_FILETYPE_EDFPLUS, kEdfSignals, 1);
    writeBytes(tmp.file("array.txt"),
               npyFile(1, "{'descr': '|u1', 'fortran_order': False, 'shape': (2,), }", "ab"));
    writeBytes(tmp.file("numbers.csv"), "1\n2\n");
    writeBytes(tmp.file("table.txt"), "a b\n1 2\n");
    writeBytes(tmp.file("commas.txt"), "1,5\n");
    // The last two rows contradict their extensions: one bare number per line is text even in a
    // .csv, and a header with two columns is csv even in a .txt.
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
    // A format named by the caller overrides detection: the same file was just recognised as text.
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
    // At 12 bytes a line this is 1.2 million bytes, far more than a pipe buffers, so reader and
    // writer have to run side by side.
    std::string longText;
    for (int i = 0; i < 100000; ++i)
        longText += "0.123456789\n";
    const struct {
        std::string bytes;
        RecordingChoice choice;
        std::vector<double> samples;
        const char* failure;
    } cases[] = {
        {"1.5\n-2\n", {}, {1.5, -2}, ""},
        {"t;v\n0;1,5\n1;2,5\n", {}, {1.5, 2.5}, ""},
        {"1\n2\nx\n", {}, {}, "3:1: 'x' is not a number"},
        {"\xEF\xBB\xBF"
         "1.5\n-2\n",
         {},
         {1.5, -2},
         ""},
        // Longer than the first chunk, which shows the format: a number lies across its end.
        {longText, {}, std::vector<double>(100000, 0.123456789), ""},
        {std::string(300, '\0'),
         {},
         {},
         "this stream is in none of the formats that are read (text, csv, sound, npy from a "
         "pipe); choose one with --format"},
    };
    for (const auto& c : cases) {
        // Opening a FIFO blocks until the other end is opened too, so writing from this thread
        // would hang.
        std::thread writer([&] { writeBytes(fifo, c.bytes); });
        const std::string failure = readFailure(fifo, c.choice);
        writer.join();
        EXPECT_EQ(failure, c.failure);
        // The first read used up the pipe's content, so the bytes are sent again to compare the
        // samples.
        if (failure.empty()) {
            std::thread again([&] { writeBytes(fifo, c.bytes); });
            EXPECT_EQ(readRecording(fifo, c.choice).samples, c.samples);
            again.join();
        }
    }
    // No writer is attached now, so an ordinary open for reading would block; the refusal has to
    // come from the kind of file.
    EXPECT_NE(writeFailure(fifo, {}, {1}).find("is not a regular file"), std::string::npos);
}

// Signal text from an endless pipe stops being read once it holds more samples than the caller
// takes, rather than being read until memory runs out.
TEST(Detection, AnEndlessPipeStopsAtTheLimit) {
    // By default SIGPIPE would end the whole test program when the reader closes its end. Ignored,
    // it lets write return -1, which ends the writer's loop.
    std::signal(SIGPIPE, SIG_IGN);
    TempFolder tmp;
    const std::string fifo = tmp.file("endless");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::string ones;
        for (int i = 0; i < 4096; ++i)
            ones += "1\n";
        while (write(fd, ones.data(), ones.size()) > 0) {
        } // until the reader is gone
        close(fd);
    });
    RecordingChoice limited;
    // At two bytes a sample the limit is reached after 200000 bytes, about 25 of the writer's
    // 8192-byte blocks.
    limited.maxSamples = 100000;
    // Caught by hand so that the exception's fields can be checked; the line after the read runs
    // only if the read returned.
    try {
        readRecording(fifo, limited);
        ADD_FAILURE() << "an endless pipe was read";
    } catch (const RecordingTooLong& e) {
        EXPECT_EQ(e.longest, 100000u);
        EXPECT_EQ(e.samples, 0u); // its length is not known
    }
    // This returns only once the reader has closed the pipe, even though it left by an exception;
    // an end left open would keep the writer blocked on a full pipe.
    writer.join();
}

} // namespace
