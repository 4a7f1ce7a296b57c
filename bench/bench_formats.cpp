// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a recording of about 100 MB in each format against reading the same samples (the
// channel read) from the window's text format. Each format's file is made on first use in a
// temporary folder (by libsndfile, EDFlib and matio, or by hand for the formats of our own),
// the text file from the samples the reader gives; both are removed at exit. "bytes_per_second"
// is of the file read (a WFDB record's signal file included). The heap is tuned as the programs
// tune it at start-up.
//
//   build/bench/bench_formats                          # every format
//   build/bench/bench_formats --benchmark_filter=edf   # one
//
// Rows come in pairs: BM_Recording/FORMAT reads the recording, BM_Text/FORMAT its samples as text.

#include "recording.h"
#include "signal_file.h"
#include "signal_reader.h"
#include "wavelet.h"

#include <benchmark/benchmark.h>
#include <edflib.h>
#include <matio.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 104,857,600 bytes, the size of the uncompressed samples (or text) that each maker aims for.
// Headers come on top of it, and a FLAC file ends up smaller because its samples are compressed.
constexpr size_t kBytes = size_t(100) << 20;

// A signal with the look of a recording: slow waves, a fast one and a little noise, in [-1, 1).
double sampleAt(size_t i, size_t channel) {
    const double t = double(i);
    // The product wraps and is cut to 32 bits; the shift drops its low 8 bits, which vary least
    // randomly. The noise depends on i and channel alone, so each run builds the same samples.
    const uint32_t noise = uint32_t(i * 2654435761u + channel * 40503u) >> 8;
    // The amplitudes add up to 0.9, and the makers' integer scales rely on that bound: 0.9 * 32000
    // = 28,800 fits 16 bits and 0.9 * 2000 = 1,800 fits signed 12 bits.
    return 0.5 * std::sin(t / (900.0 + 37 * double(channel))) + 0.3 * std::sin(t / 7.3) +
           0.1 * (double(noise % 2001) / 1000.0 - 1.0);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // One check covers both steps: a failed open leaves the stream in a failed state, in which the
    // write does nothing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be examined counts as 0 bytes instead of raising an error.
size_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// Lowest byte first, whatever the host's byte order: little(118, 2) gives 0x76 0x00. Bits beyond
// the requested bytes are dropped.
std::string little(uint64_t v, size_t bytes) {
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        out[i] = char((v >> (8 * i)) & 0xff);
    return out;
}

void makeCsv(const std::string& path) {
    std::string text = "time,value\n";
    text.reserve(kBytes + 64);
    char row[64];
    // The size is tested before each row, so the text passes kBytes by less than one row, which
    // the 64 spare bytes reserved above absorb without a reallocation.
    for (size_t i = 0; text.size() < kBytes; ++i) {
        const int n =
            std::snprintf(row, sizeof row, "%.4f,%.6f\n", double(i) / 1000.0, sampleAt(i, 0));
        // n leaves out the terminating zero. The first row is "0.0000,-0.100000" and a newline, so
        // 17 bytes are appended.
        text.append(row, size_t(n));
    }
    writeBytes(path, text);
}

void makeSound(const std::string& path, int format) {
    const size_t frames = kBytes / 4; // 16-bit stereo
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error(sf_strerror(nullptr));
    std::vector<short> block(2 * 65536);
    for (size_t start = 0; start < frames; start += 65536) {
        // 26,214,400 frames make exactly 400 blocks; the minimum keeps a different kBytes from
        // writing past the intended end.
        const size_t n = std::min<size_t>(65536, frames - start);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 2; ++c)
                block[2 * i + c] = short(std::lround(sampleAt(start + i, c) * 32000));
        // Counts frames, not single values: n frames take 2 * n shorts from the interleaved block.
        sf_writef_short(f, block.data(), sf_count_t(n));
    }
    sf_close(f);
}

void makeEdf(const std::string& path) {
    const int signals = 16, perRecord = 256;
    // A data record takes 16 * 256 * 2 = 8,192 bytes, which gives 12,800 records.
    const size_t records = kBytes / (size_t(signals) * perRecord * 2);
    const int h = edfopen_file_writeonly(path.c_str(), EDFLIB_FILETYPE_EDFPLUS, signals);
    if (h < 0)
        throw std::runtime_error("EDFlib cannot write " + path);
    for (int s = 0; s < signals; ++s) {
        // EDFlib accepts these settings only before the first samples are written.
        edf_set_samplefrequency(h, s, perRecord);
        edf_set_physical_maximum(h, s, 1000);
        edf_set_physical_minimum(h, s, -1000);
        edf_set_digital_maximum(h, s, 32767);
        edf_set_digital_minimum(h, s, -32768);
        edf_set_label(h, s, ("EEG" + std::to_string(s + 1)).c_str());
        edf_set_physical_dimension(h, s, "uV");
    }
    std::vector<double> buffer(perRecord);
    // EDFlib expects one buffer per call, signal after signal within a record, so the record loop
    // must stay outside the signal loop.
    for (size_t r = 0; r < records; ++r)
        for (int s = 0; s < signals; ++s) {
            for (int i = 0; i < perRecord; ++i)
                buffer[size_t(i)] = 900 * sampleAt(r * perRecord + size_t(i), size_t(s));
            edfwrite_physical_samples(h, buffer.data());
        }
    // Closing completes the file, so it has to come before any reading.
    edfclose_file(h);
}

void makeMat(const std::string& path, mat_ft version) {
    std::vector<double> x(kBytes / 8);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = sampleAt(i, 0);
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
    if (!mat)
        throw std::runtime_error("matio cannot write " + path);
    size_t dims[2] = {x.size(), 1};
    // With flags 0 matio copies the data, so Mat_VarFree releases that copy while x keeps its own
    // memory. The dimensions make x a column of 13,107,200 values.
    matvar_t* v = Mat_VarCreate("x", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, x.data(), 0);
    Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE);
    Mat_VarFree(v);
    Mat_Close(mat);
}

void makeNpy(const std::string& path) {
    const size_t n = kBytes / 8;
    std::string header =
        "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(n) + ",), }";
    // The 10 bytes are the magic string, two version bytes and the two-byte header length; the 1
    // is the newline added below. Here 64 characters of text are padded to 117, so the samples
    // start at byte 128, a multiple of 64.
    while ((10 + header.size() + 1) % 64 != 0)
        header += ' ';
    header += '\n';
    std::string bytes = "\x93NUMPY\x01";
    // Appended as a character, because a zero inside the literal would end the string there.
    bytes += '\0';
    bytes += little(header.size(), 2) + header;
    const size_t start = bytes.size();
    bytes.resize(start + 8 * n);
    for (size_t i = 0; i < n; ++i) {
        const double v = sampleAt(i, 0);
        // Copies the host's own representation, which matches the declared '<f8' on a
        // little-endian machine.
        std::memcpy(&bytes[start + 8 * i], &v, 8);
    }
    writeBytes(path, bytes);
}

// Two signals in format 212: frames of two 12-bit samples in three bytes.
void makeWfdb(const std::string& headerPath, const std::string& dataPath) {
    const size_t frames = kBytes / 3;
    std::string data(3 * frames, '\0');
    for (size_t t = 0; t < frames; ++t) {
        // The mask keeps the low 12 bits of the two's complement: -200 becomes 0xf38.
        const unsigned a = unsigned(std::lround(sampleAt(t, 0) * 2000)) & 0xfff;
        const unsigned b = unsigned(std::lround(sampleAt(t, 1) * 2000)) & 0xfff;
        data[3 * t] = char(a & 0xff);
        // The middle byte holds the top four bits of both samples, a's in the low half and b's in
        // the high half. For a = 0x123 and b = 0xabc the three bytes are 0x23, 0xa1, 0xbc.
        data[3 * t + 1] = char(((a >> 8) & 0x0f) | ((b >> 4) & 0xf0));
        data[3 * t + 2] = char(b & 0xff);
    }
    writeBytes(dataPath, data);
    // The header names its signal file without the folder, as both lie in the same one. Both
    // signal lines give the same name, which marks the samples as interleaved in one file.
    const std::string name = dataPath.substr(dataPath.rfind('/') + 1);
    writeBytes(headerPath, "rec 2 360 " + std::to_string(frames) + "\n" + name +
                               " 212 200/mV 12 0 0 0 0 MLII\n" + name +
                               " 212 200/mV 12 0 0 0 0 V5\n");
}

struct Case {
    std::string recording; // the path read
    RecordingChoice choice;
    std::string text; // the same samples as signal text
    size_t bytes = 0; // of the recording's files
};

// Owns the temporary folder and each file listed in made_. A file left out of that list would
// survive the destructor and make rmdir fail, since rmdir removes only empty folders.
class Files {
public:
    Files() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tarvex-bench-formats-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        folder_ = pattern;
    }
    ~Files() {
        for (const std::string& f : made_)
            unlink(f.c_str());
        rmdir(folder_.c_str());
    }
    // Makes the files on the first request for a format and returns the stored case afterwards.
    // The references stay valid while other formats are added, because a std::map does not move
    // its elements. The name must be one of those compared below.
    const Case& get(const std::string& format) {
        auto it = cases_.find(format);
        if (it != cases_.end())
            return it->second;
        Case c;
        const std::string base = folder_ + "/" + format;
        if (format == "csv") {
            c.recording = base + ".csv";
            makeCsv(c.recording);
        } else if (format == "wav") {
            c.recording = base + ".wav";
            makeSound(c.recording, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            c.choice.channel = "1";
        } else if (format == "flac") {
            c.recording = base + ".flac";
            makeSound(c.recording, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
            c.choice.channel = "1";
        } else if (format == "edf") {
            c.recording = base + ".edf";
            makeEdf(c.recording);
            c.choice.channel = "EEG1";
        } else if (format == "mat5" || format == "mat73") {
            c.recording = base + ".mat";
            makeMat(c.recording, format == "mat5" ? MAT_FT_MAT5 : MAT_FT_MAT73);
        } else if (format == "npy") {
            c.recording = base + ".npy";
            makeNpy(c.recording);
        } else if (format == "wfdb") {
            c.recording = base + ".hea";
            makeWfdb(c.recording, base + ".dat");
            made_.push_back(base + ".dat");
            // Set before the header's size is added below, so that bytes covers both files of the
            // record.
            c.bytes = fileSize(base + ".dat");
            c.choice.channel = "MLII";
        }
        made_.push_back(c.recording);
        c.bytes += fileSize(c.recording);
        // The text holds just the chosen channel. For EDF that is 12,800 * 256 = 3,276,800
        // samples, a sixteenth of what the recording stores.
        const Recording r = readRecording(c.recording, c.choice);
        c.text = base + ".txt";
        writeBytes(c.text, formatSignalText(r.samples.data(), r.samples.size()));
        made_.push_back(c.text);
        return cases_.emplace(format, c).first->second;
    }

private:
    std::string folder_;
    std::vector<std::string> made_;
    std::map<std::string, Case> cases_;
};

Files& files() {
    // The heap tuned as the programs tune it at start-up, for both sides alike.
    static const bool tuned = (tuneHeapForLongSignals(), true);
    (void)tuned;
    // Built on first use, after the tuning above, and destroyed at normal exit, which removes the
    // files.
    static Files f;
    return f;
}

void BM_Recording(benchmark::State& state, const char* format) {
    // Fetched before the loop, so that making the files is not timed.
    const Case& c = files().get(format);
    size_t samples = 0;
    for (auto _ : state) {
        const Recording r = readRecording(c.recording, c.choice);
        samples = r.samples.size();
        benchmark::DoNotOptimize(r.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
    state.counters["samples"] = double(samples);
}

void BM_Text(benchmark::State& state, const char* format) {
    const Case& c = files().get(format);
    size_t samples = 0;
    for (auto _ : state) {
        const ParseResult r = readSignalFile(c.text);
        if (r.status != ParseStatus::Ok)
            state.SkipWithError("the text does not read");
        samples = r.samples.size();
        benchmark::DoNotOptimize(r.samples.data());
    }
    // Based on the text file's own size, which differs from the recording's. Within a pair,
    // compare the times, not the bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize(c.text)));
    state.counters["samples"] = double(samples);
}

// The argument serves both as the row's name and, turned into a string, as the format passed to
// Files::get, so a new format needs a branch there as well as a line below.
#define TARVEX_FORMAT_PAIR(name)                                                                   \
    BENCHMARK_CAPTURE(BM_Recording, name, #name)->Unit(benchmark::kMillisecond)->Iterations(3);    \
    BENCHMARK_CAPTURE(BM_Text, name, #name)->Unit(benchmark::kMillisecond)->Iterations(3)

// Whichever row of a pair runs first makes its files and the other reuses them; formats that are
// filtered out are not made.
TARVEX_FORMAT_PAIR(csv);
TARVEX_FORMAT_PAIR(wav);
TARVEX_FORMAT_PAIR(flac);
TARVEX_FORMAT_PAIR(edf);
TARVEX_FORMAT_PAIR(mat5);
TARVEX_FORMAT_PAIR(mat73);
TARVEX_FORMAT_PAIR(npy);
TARVEX_FORMAT_PAIR(wfdb);

} // namespace

BENCHMARK_MAIN();
