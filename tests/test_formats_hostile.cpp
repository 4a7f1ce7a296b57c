// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings in other formats, part four: hostile and damaged files (a header naming files out of
// its folder, devices, lying sizes, files that change while they are read) refused in plain words
// without touching what they point at, and the data cases of real instruments and tools: channels
// along the rows of a matrix, byte-order marks, units rows, plain HDF5, FLAC written as FLAC.

#include "format_common.h"
#include "recording.h"
#include "support/files.h"
#include "support/format_checks.h"
#include "support/hdf5_fixtures.h"
#include "support/mat_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <hdf5.h>
#include <matio.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

std::string failureOf(const std::string& path, const RecordingChoice& choice,
                      RecordingMissing* missing = nullptr) {
    try {
        readRecording(path, choice);
    } catch (const RecordingError& e) {
        if (missing)
            *missing = e.missing;
        return e.message;
    }
    return "";
}

// --- WFDB headers naming files out of their folder ---------------------------------------------

TEST(HostileFiles, WfdbSignalFilesOutsideTheHeadersFolderAreNeverOpened) {
    TempFolder record, outside;
    const std::string secret = outside.file("secret.dat");
    writeBytes(secret, std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8));
    writeBytes(record.file("rec.dat"), std::string("\x05\x00\x06\x00\x07\x00\x08\x00", 8));
    ASSERT_EQ(symlink(secret.c_str(), record.file("link.dat").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", record.file("zero.dat").c_str()), 0);
    ASSERT_EQ(symlink("rec.dat", record.file("beside.dat").c_str()), 0);
    ASSERT_EQ(mkfifo(record.file("pipe.dat").c_str(), 0600), 0);
    // Whatever opens the secret file, or reads it, is seen.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);

    const std::string up =
        "../" + outside.folder.substr(outside.folder.rfind('/') + 1) + "/secret.dat";
    const struct {
        std::string name;
        const char* says;
    } cases[] = {
        {up, "is not a file of the header's own folder"},
        {secret, "is not a file of the header's own folder"},
        {"/dev/zero", "is not a file of the header's own folder"},
        {"link.dat", "is a link leading out of the header's folder"},
        {"zero.dat", "is a link leading out of the header's folder"},
        {"pipe.dat", "is not a regular file"},
    };
    const std::string header = record.file("rec.hea");
    for (const auto& c : cases) {
        writeBytes(header, "rec 1 100 4\n" + c.name + " 16 200/mV 16 0 0 0 0 II\n");
        const std::string says = "the signal file " + c.name + " that the header names " + c.says +
                                 (std::string(c.says) == "is not a regular file"
                                      ? " (a device, a named pipe or a folder); only "
                                        "regular files are read"
                                  : std::string(c.says).find("own folder") != std::string::npos
                                      ? "; signal files are read from beside "
                                        "their header only"
                                      : ", which is not followed");
        EXPECT_EQ(failureOf(header, {}), says) << c.name;
        // A piece of the record is confined the same way.
        try {
            readRecordingPiece(header, {}, 1, 2);
            ADD_FAILURE() << c.name << " was read in pieces";
        } catch (const RecordingError& e) {
            EXPECT_EQ(e.message, says) << c.name;
        }
    }
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the secret file was opened";
    close(watch);

    // A link to another file of the same folder is read.
    writeBytes(header, "rec 1 100 4\nbeside.dat 16 200/mV 16 0 0 0 0 II\n");
    EXPECT_EQ(readRecording(header, {}).samples, (std::vector<double>{0.025, 0.03, 0.035, 0.04}));
}

// --- HDF5 files whose data lies in other files ------------------------------------------------

TEST(HostileFiles, Hdf5DataInOtherFilesIsRefusedWithoutOpeningThem) {
    using hdf5_fixtures::Outside;
    TempFolder tmp, outside;
    const std::string raw = outside.file("secret.bin"), other = outside.file("secret.h5");
    const std::string otherQuoted = " (" + other + ")";
    const struct {
        Outside how;
        std::string says;
    } cases[] = {
        {Outside::ExternalStorage, "the dataset '/x' keeps its data in another file (" + raw + ")"},
        {Outside::Virtual,
         "the dataset '/x' is a virtual dataset, whose data is taken from other datasets or files"},
        {Outside::ExternalLink, "'/x' is an external link to another file" + otherQuoted},
        {Outside::SoftLinkThroughExternal,
         "'/elsewhere' is an external link to another file" + otherQuoted},
    };
    for (const auto& c : cases)
        for (const bool matlab : {false, true}) {
            SCOPED_TRACE(c.says + (matlab ? ", as MATLAB writes" : ", plain"));
            const std::string path = tmp.file("hostile.mat");
            hdf5_fixtures::writeHostile(path, c.how, matlab, raw, other);
            writeBytes(raw, std::string(64, 'S'));
            // Whatever opens either file, or reads it, is seen.
            const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, raw.c_str(), IN_OPEN | IN_ACCESS), 0);
            ASSERT_GE(inotify_add_watch(watch, other.c_str(), IN_OPEN | IN_ACCESS), 0);
            RecordingChoice choice;
            choice.variable = "x";
            EXPECT_EQ(failureOf(path, choice),
                      c.says + "; only data stored in the file itself is read");
            EXPECT_EQ(failureOf(path, {}),
                      c.says + "; only data stored in the file itself is read");
            char events[4096];
            EXPECT_LT(read(watch, events, sizeof events), 0) << "the other file was opened";
            close(watch);
        }
}

// --- sizes that lie ------------------------------------------------------------------------------

TEST(HostileFiles, MatClaimsBeyondTheFileAreRefusedBeforeAllocating) {
    TempFolder tmp;
    const std::string path = tmp.file("short.mat");
    const std::vector<double> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(writeMatDoubles(path, "x", 8, 1, eight));
    const std::string good = readBytes(path);
    EXPECT_EQ(readRecording(path, {}).samples, eight);
    // The first dimension: after the header (128), the matrix tag (8), the array flags (16) and
    // the dimensions' tag (8).
    ASSERT_EQ(good.substr(160, 4), std::string("\x08\x00\x00\x00", 4));
    for (const uint32_t claim : {1000000u, 500000000u}) {
        std::string lying = good;
        std::memcpy(&lying[160], &claim, 4);
        writeBytes(path, lying);
        EXPECT_EQ(failureOf(path, {}),
                  "this MAT file is truncated, or lies about its variable x (" +
                      std::to_string(claim) + "x1 double): it claims " + std::to_string(claim) +
                      " elements but the file holds " + std::to_string(good.size()) + " bytes");
    }
}

// A MAT v5 file cut or damaged: every sample must come from the file, none made up as zero.
TEST(HostileFiles, MatVersion5FilesCutOrDamagedAreRefused) {
    TempFolder tmp;
    const std::string path = tmp.file("x.mat");
    std::vector<double> x(2000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 1 + std::sin(double(i) / 7);
    std::string whole[2]; // uncompressed, compressed
    for (const bool compressed : {false, true}) {
        ASSERT_TRUE(writeMatDoubles(path, "x", x.size(), 1, x, MAT_FT_MAT5,
                                    compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE));
        whole[compressed] = readBytes(path);
        EXPECT_EQ(readRecording(path, {}).samples, x) << "the whole file";
    }
    // The uncompressed real part's byte count: after the header (128), the matrix tag (8), the
    // array flags (16), the dimensions (16) and the name in a small element (8), and its type.
    ASSERT_EQ(whole[0].substr(176, 8), std::string("\x09\x00\x00\x00\x80\x3e\x00\x00", 8));
    std::string shortReal = whole[0];
    shortReal[180] = '\x78'; // 15992 bytes for 2000 doubles
    // The dimensions' byte count (after the header, the matrix tag and the array flags, and the
    // dimensions' type) claiming 4 GiB.
    ASSERT_EQ(whole[0].substr(152, 8), std::string("\x05\x00\x00\x00\x08\x00\x00\x00", 8));
    std::string hugeDimensions = whole[0];
    std::memset(&hugeDimensions[156], 0xff, 4);
    // The array flags' byte count (after the header, the matrix tag and the flags' type) claiming
    // 251 bytes, which the MAT library does not follow: it reads the dimensions after 8.
    std::string longFlags = hugeDimensions;
    ASSERT_EQ(longFlags.substr(136, 8), std::string("\x06\x00\x00\x00\x08\x00\x00\x00", 8));
    longFlags[140] = '\xfb';
    // The flags' tag in the small form (type and size in one word) with a size of 5, which that
    // form cannot have.
    std::string smallFlags = hugeDimensions;
    smallFlags[138] = '\x05';
    // Dimensions of 2 bytes: half a count, over which readers would step differently.
    std::string partialDimensions = whole[0];
    partialDimensions[156] = '\x02';
    std::string flipped = whole[1];
    flipped[flipped.size() / 2] ^= 0x10;
    const auto cut = [&](bool compressed, double share) {
        return whole[compressed].substr(0, size_t(double(whole[compressed].size()) * share));
    };
    const auto truncated = [&](bool compressed, double share) {
        return "this MAT file is truncated: the variable 'x' ends at byte " +
               std::to_string(whole[compressed].size()) + " but the file holds " +
               std::to_string(cut(compressed, share).size()) + " bytes";
    };
    const struct {
        const char* what;
        std::string bytes, says;
    } cases[] = {
        {"compressed, cut at 50 %", cut(true, 0.5), truncated(true, 0.5)},
        {"compressed, cut at 90 %", cut(true, 0.9), truncated(true, 0.9)},
        {"uncompressed, cut at 50 %", cut(false, 0.5), truncated(false, 0.5)},
        {"compressed, one byte flipped", flipped,
         "this MAT file is damaged: the variable 'x' does not inflate to its end (zlib: "},
        {"uncompressed, its dimensions' byte count 4 GiB", hugeDimensions,
         "this MAT file is damaged: a variable has a header running past its own end"},
        {"uncompressed, its array flags 251 bytes", longFlags,
         "this MAT file is damaged: a variable has array flags of 251 bytes where 8 belong"},
        {"uncompressed, its array flags' tag malformed", smallFlags,
         "this MAT file is damaged: a variable has a malformed header"},
        {"uncompressed, its dimensions 2 bytes", partialDimensions,
         "this MAT file is damaged: the variable 'x' has a malformed header"},
        {"uncompressed, its data 8 bytes short", shortReal,
         "this MAT file is damaged: the variable 'x' holds 15992 bytes of data where its 2000 "
         "elements need 16000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, c.bytes);
        const std::string failure = failureOf(path, {});
        EXPECT_EQ(failure.substr(0, c.says.size()), c.says);
    }
}

// A MAT v4 header's name length and dimensions are checked against the file before the MAT
// library allocates for them.
TEST(HostileFiles, MatVersion4ClaimsBeyondTheFileAreRefused) {
    TempFolder tmp;
    const std::string path = tmp.file("v4.mat");
    const std::vector<double> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(writeMatDoubles(path, "x", 8, 1, eight, MAT_FT_MAT4));
    const std::string good = readBytes(path);
    EXPECT_EQ(readRecording(path, {}).samples, eight);
    // The header: type, rows (8), columns (1), imaginary flag, name length (2: "x" and its NUL);
    // then the name and 64 bytes of data.
    ASSERT_EQ(good.size(), 20u + 2 + 64);
    ASSERT_EQ(good.substr(4, 4), std::string("\x08\x00\x00\x00", 4));
    for (const auto& [at, claim, claimed] :
         {std::tuple{16, 1027423549u, 1027423549ull + 64}, std::tuple{4, 500000000u, 4000000002ull},
          std::tuple{8, 4294967295u, 8 * 8 * 4294967295ull + 2}}) {
        std::string lying = good;
        std::memcpy(&lying[size_t(at)], &claim, 4);
        writeBytes(path, lying);
        EXPECT_EQ(
            failureOf(path, {}),
            "this MAT file is truncated, or lies about a variable's size: a variable at byte 0 "
            "claims " +
                std::to_string(claimed) + " bytes where the file holds 66");
    }
    // A name of one byte (its NUL only): no name, which the library would read on from.
    std::string unnamed = good;
    unnamed[16] = '\x01';
    writeBytes(path, unnamed);
    EXPECT_EQ(failureOf(path, {}), "this MAT file is damaged: the variable header at byte 0 has "
                                   "no name, or an unreadable one");
    // A sparse matrix (the type's last digit 2) is refused before the library reads its data.
    std::string sparse = good;
    sparse[0] = char(sparse[0] + 2);
    writeBytes(path, sparse);
    EXPECT_EQ(failureOf(path, {}), "this MAT file holds a sparse matrix (at byte 0), which is not "
                                   "read; save the signal as a full vector");
    // Bytes after the variables that hold no header: the library would read them as one.
    writeBytes(path, good + "Created by: a text editor");
    EXPECT_EQ(failureOf(path, {}), "this MAT file is damaged: the 25 bytes after its variables at "
                                   "byte 86 hold no variable header");
}

TEST(HostileFiles, ADelimitedTextAppendedToWhileItIsReadIsRefused) {
    TempFolder tmp;
    const std::string path = tmp.file("growing.csv");
    std::string text = "value\n";
    for (int i = 0; i < 2000000; ++i)
        text += "123456\n";
    writeBytes(path, text);
    std::atomic<bool> started{false}, done{false};
    std::thread writer([&] {
        while (!done) {
            std::ofstream(path, std::ios::app) << "123456\n";
            started = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    const std::string failure = failureOf(path, {});
    done = true;
    writer.join();
    EXPECT_EQ(failure, kChangedWhileRead);
}

TEST(HostileFiles, AWavDataChunkShorterThanWhatFollowsIsWarnedAbout) {
    TempFolder tmp;
    const std::string path = tmp.file("short.wav");
    std::vector<short> wave(10000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = short(int(i * 7919 % 20000) - 10000);
    writeShortSound(path, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, wave);
    std::string bytes = readBytes(path);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t declared = 100;
    std::memcpy(&bytes[data + 4], &declared, 4);
    writeBytes(path, bytes);
    const Recording r = readRecording(path, {});
    EXPECT_EQ(r.samples.size(), 50u);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "the header's data chunk gives 100 bytes of sound, but " +
                                 std::to_string(bytes.size() - data - 8 - 100) +
                                 " bytes that are no chunk follow it; only the sound the header "
                                 "gives is read");
}

// Header claims found by fuzzing, each refused on its own line.
TEST(HostileFiles, SoundHeaderClaimsThatCannotBeTrueAreRefused) {
    struct Case {
        const char* name;
        int format;
        void (*lie)(std::string& bytes);
        const char* message;
    };
    const Case cases[] = {
        // The stream information block follows "fLaC" and its 4-byte header; its total frame count
        // is the low 36 bits of its bytes 10 to 17 (file bytes 18 to 25), big-endian: all ones,
        // 2^36 - 1. Reserving the claim would ask for 550 GB, on which the sanitizer's run aborts.
        {"claims.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         [](std::string& b) {
             b[21] = char(b[21] | 0x0f);
             for (size_t i = 22; i < 26; ++i)
                 b[i] = char(0xff);
         },
         "this sound file is truncated: its header gives 68719476735 frames but it holds 100"},
        // An AU header's data offset (big-endian, bytes 4 to 7) inside its own 24 bytes: the
        // library reads from the header's end but seeks from the offset, so a piece would differ.
        {"inside.au", SF_FORMAT_AU | SF_FORMAT_PCM_16,
         [](std::string& b) { b.replace(4, 4, std::string("\0\0\0\x08", 4)); },
         "this AU file's header puts its sound data at byte 8, inside the 24-byte header itself"},
    };
    TempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(c.name);
        writeShortSound(path, 8000, 1, c.format, std::vector<short>(100, 7));
        std::string bytes = readBytes(path);
        c.lie(bytes);
        writeBytes(path, bytes);
        try {
            readRecording(path, channel("1"));
            ADD_FAILURE() << "read";
        } catch (const RecordingError& e) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST(HostileFiles, ATimeColumnOfSubnormalStepsGivesNoInfiniteRate) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    // Found by fuzzing: times 0 (34e-816 reads as zero) and 3.4e-315.
    writeBytes(path, std::string("\n\re\xff\xff \xff\xff"
                                 "2\n34E-816 2\n\n34E-316 2\n\n"));
    RecordingChoice choice;
    choice.timeColumn = "1";
    choice.channel = "2";
    RecordingMissing missing = RecordingMissing::Nothing;
    EXPECT_EQ(failureOf(path, choice, &missing),
              "the time column '\re\xff\xff' steps by 3.4e-315 s, too little for a sampling "
              "rate a number can hold");
    EXPECT_EQ(missing, RecordingMissing::Rate);
}

TEST(HostileFiles, ALineOfMillionsOfFieldsIsRefusedWithoutCountingThem) {
    TempFolder tmp;
    const std::string path = tmp.file("wide.csv");
    std::string line;
    for (int i = 0; i < 300000; ++i)
        line += "1,";
    writeBytes(path, line + "1\n");
    EXPECT_EQ(readFailure(path, channel("1")),
              "1:1: this line holds more than 100000 fields; a table of so many columns is not "
              "read");
}

// --- matrices: one orientation rule ----------------------------------------------------------

std::string floatNpy(const std::string& shape, bool fortran, const std::vector<float>& values) {
    std::string data;
    for (const float v : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        data += elementBytes(bits, 4, false);
    }
    return npyFile(1,
                   "{'descr': '<f4', 'fortran_order': " + std::string(fortran ? "True" : "False") +
                       ", 'shape': " + shape + ", }",
                   data);
}

TEST(Matrices, ChannelsLieAlongTheShorterDimensionAndASquareOneAsksWhich) {
    TempFolder tmp;
    const std::string path = tmp.file("m.npy");
    // Two channels of 1000 samples as rows (channels x samples), in C and in Fortran order.
    const size_t n = 1000;
    std::vector<float> rowsFirst(2 * n), columnsFirst(2 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 2; ++c) {
            const float v = float(c * 10000 + i) / 4;
            rowsFirst[c * n + i] = v;    // C order: row c, then the next row
            columnsFirst[i * 2 + c] = v; // Fortran order: column i holds both channels
        }
    for (const bool fortran : {false, true}) {
        writeBytes(path, floatNpy("(2, 1000)", fortran, fortran ? columnsFirst : rowsFirst));
        const Recording r = readRecording(path, channel("2"));
        ASSERT_EQ(r.samples.size(), n) << fortran;
        EXPECT_EQ(r.channelCount, 2);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(r.samples[i], double(float(10000 + i) / 4)) << i;
        // Written back: the other row untouched.
        std::vector<double> replaced(n, 0.5);
        const std::string out = tmp.file("out.npy");
        writeBytes(out, writeLikeRecording(path, channel("2"), replaced));
        EXPECT_EQ(readRecording(out, channel("2")).samples, replaced);
        EXPECT_EQ(readRecording(out, channel("1")).samples,
                  readRecording(path, channel("1")).samples);
    }

    writeBytes(path, floatNpy("(3, 3)", false, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    RecordingMissing missing = RecordingMissing::Nothing;
    EXPECT_EQ(failureOf(path, channel("2"), &missing),
              "this NumPy array is a square matrix (3x3): its channels may be its rows or its "
              "columns; say which");
    EXPECT_EQ(missing, RecordingMissing::Orientation);
    RecordingChoice rows = channel("2"), columns = channel("2");
    rows.orientation = RecordingChoice::Orientation::Rows;
    columns.orientation = RecordingChoice::Orientation::Columns;
    EXPECT_EQ(readRecording(path, rows).samples, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(readRecording(path, columns).samples, (std::vector<double>{2, 5, 8}));
}

// A plain HDF5 file as Python's tools write it: a (2, 500) float64 dataset and a (500,) int32
// one; with `matlabHeader`, behind the 512 bytes MATLAB's version 7.3 puts first.
void writeHdf5(const std::string& path, bool matlabHeader) {
    const hid_t create = H5Pcreate(H5P_FILE_CREATE);
    if (matlabHeader)
        H5Pset_userblock(create, 512);
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, create, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    std::vector<double> ecg(1000);
    for (size_t i = 0; i < ecg.size(); ++i)
        ecg[i] = double(i) / 8;
    std::vector<int32_t> marks(500);
    for (size_t i = 0; i < marks.size(); ++i)
        marks[i] = int32_t(i) - 250;
    const hsize_t two[2] = {2, 500}, one[1] = {500};
    const hid_t s2 = H5Screate_simple(2, two, nullptr), s1 = H5Screate_simple(1, one, nullptr);
    const hid_t d2 =
        H5Dcreate2(file, "ecg", H5T_IEEE_F64LE, s2, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t d1 =
        H5Dcreate2(file, "marks", H5T_STD_I32BE, s1, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(H5Dwrite(d2, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, ecg.data()), 0);
    EXPECT_GE(H5Dwrite(d1, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, marks.data()), 0);
    H5Dclose(d1);
    H5Dclose(d2);
    H5Sclose(s1);
    H5Sclose(s2);
    H5Fclose(file);
    H5Pclose(create);
    if (matlabHeader)
        hdf5_fixtures::putMatlabHeader(path);
}

// MATLAB's rows and columns, whichever version saved the matrix and whichever library reads it.
TEST(Matrices, MatlabRowsAndColumnsAreTheSameInVersions5And73) {
    TempFolder tmp;
    // Element (r, c) of a MATLAB matrix, from 0, in MATLAB's column after column order.
    const auto matrix = [](size_t rows, size_t columns) {
        std::vector<double> m(rows * columns);
        for (size_t c = 0; c < columns; ++c)
            for (size_t r = 0; r < rows; ++r)
                m[c * rows + r] = double(r * 1000 + c);
        return m;
    };
    const auto column = [](size_t rows, size_t c) {
        std::vector<double> v(rows);
        for (size_t r = 0; r < rows; ++r)
            v[r] = double(r * 1000 + c);
        return v;
    };
    const auto row = [](size_t columns, size_t r) {
        std::vector<double> v(columns);
        for (size_t c = 0; c < columns; ++c)
            v[c] = double(r * 1000 + c);
        return v;
    };
    enum class Saved { Version5, Version73, Version73WithoutClass };
    const auto save = [&](Saved how, size_t rows, size_t columns) {
        const std::string path = tmp.file("m.mat");
        std::vector<double> values = matrix(rows, columns);
        if (how == Saved::Version73WithoutClass) {
            hdf5_fixtures::writeMatlab73(path, "m", rows, columns, values, false);
            return path;
        }
        EXPECT_TRUE(writeMatDoubles(path, "m", rows, columns, values,
                                    how == Saved::Version5 ? MAT_FT_MAT5 : MAT_FT_MAT73));
        return path;
    };
    using O = RecordingChoice::Orientation;
    for (const Saved how : {Saved::Version5, Saved::Version73, Saved::Version73WithoutClass}) {
        SCOPED_TRACE(int(how));
        const auto read = [&](size_t rows, size_t columns, O orientation, const char* chosen) {
            RecordingChoice choice = channel(chosen);
            choice.orientation = orientation;
            return readRecording(save(how, rows, columns), choice).samples;
        };
        EXPECT_EQ(read(100, 100, O::Columns, "3"), column(100, 2));
        EXPECT_EQ(read(100, 100, O::Rows, "3"), row(100, 2));
        EXPECT_EQ(read(300, 4, O::Columns, "3"), column(300, 2));
        EXPECT_EQ(read(300, 4, O::Detect, "3"), column(300, 2));
        EXPECT_EQ(read(4, 300, O::Rows, "3"), row(300, 2));
        EXPECT_EQ(read(300, 4, O::Rows, "3"), row(4, 2));
        // Vectors: a column (HDF5's 1xN) and a row.
        EXPECT_EQ(read(2000, 1, O::Detect, ""), column(2000, 0));
        EXPECT_EQ(read(1, 2000, O::Detect, ""), row(2000, 0));
        EXPECT_EQ(read(2000, 1, O::Columns, ""), column(2000, 0));
    }
    // The dimensions in a refusal are MATLAB's.
    const std::string path = save(Saved::Version73WithoutClass, 300, 4);
    EXPECT_EQ(readFailure(path, channel("9")),
              "there is no column 9: this is the dataset m (300x4 float64), a matrix with 4 "
              "columns (1, 2, 3, 4); choose a name or a number from 1 to 4");
}

TEST(Matrices, PlainHdf5DatasetsAreReadThroughHdf5) {
    TempFolder tmp;
    for (const bool matlabHeader : {false, true}) {
        SCOPED_TRACE(matlabHeader);
        const std::string path = tmp.file("py.mat");
        writeHdf5(path, matlabHeader);
        RecordingChoice choice = channel("2");
        choice.variable = "ecg";
        const Recording r = readRecording(path, choice);
        EXPECT_EQ(r.format, "mat");
        EXPECT_EQ(r.channelCount, 2);
        ASSERT_EQ(r.samples.size(), 500u);
        for (size_t i = 0; i < 500; ++i)
            ASSERT_EQ(r.samples[i], double(500 + i) / 8);
        choice = {};
        choice.variable = "marks";
        const Recording m = readRecording(path, choice);
        ASSERT_EQ(m.samples.size(), 500u);
        EXPECT_EQ(m.samples.front(), -250);
        EXPECT_EQ(m.samples.back(), 249);
        // Behind MATLAB's header, dimensions are MATLAB's: HDF5's reversed.
        EXPECT_EQ(readFailure(path),
                  "this HDF5 file holds 2 numeric datasets; its datasets: ecg (" +
                      std::string(matlabHeader ? "500x2" : "2x500") +
                      " float64), marks (500 int32)");
    }
}

// --- text from spreadsheets and instruments --------------------------------------------------

TEST(TextFromInstruments, ByteOrderMarksUnitsRowsAndPreamblesAreReadRight) {
    TempFolder tmp;
    const std::string path = tmp.file("t.csv");
    writeBytes(path, "\xEF\xBB\xBF"
                     "1.5\n2\n3\n");
    EXPECT_EQ(readRecording(path, {}).samples, (std::vector<double>{1.5, 2, 3}));

    writeBytes(path, "\xEF\xBB\xBF"
                     "Time (s),v\n0,1\n0.5,2\n1,3\n");
    Recording r = readRecording(path, channel("v"));
    EXPECT_EQ(r.samples, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(r.rate, 2);
    // Written back with its mark.
    const std::string out = writeLikeRecording(path, channel("v"), {4, 5, 6});
    EXPECT_EQ(out, "\xEF\xBB\xBF"
                   "Time (s),v\n0,4\n0.5,5\n1,6\n");

    writeBytes(path, "Time,CH1\n(s),(V)\n0,1\n0.001,2\n0.002,3\n");
    r = readRecording(path, channel("CH1"));
    EXPECT_EQ(r.samples, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(r.unit, "V");
    EXPECT_DOUBLE_EQ(r.rate, 1000);

    writeBytes(path, "Model XYZ, serial 3\nSaved 2026-12-17\nTime,CH1\n0,1\n1,2\n");
    RecordingChoice skip = channel("CH1");
    skip.skipRows = 2;
    r = readRecording(path, skip);
    EXPECT_EQ(r.samples, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.rate, 1);

    // A line of numbers with an empty field is a row, not a header.
    writeBytes(path, "1,,3\n4,5,6\n");
    EXPECT_EQ(readRecording(path, channel("1")).samples, (std::vector<double>{1, 4}));
}

// --- sound written back ------------------------------------------------------------------------

TEST(SoundWrittenBack, FlacAsFlacOfItsDepthAndWavTheSameBytesEveryTime) {
    TempFolder tmp;
    const std::string flac = tmp.file("a.flac"), wav = tmp.file("a.wav");
    const size_t n = 4000;
    std::vector<short> frames(2 * n);
    for (size_t i = 0; i < n; ++i) {
        frames[2 * i] = short(int(i * 37 % 60000) - 30000);
        frames[2 * i + 1] = short(1000 - int(i));
    }
    writeShortSound(flac, 16000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, frames);
    writeShortSound(wav, 16000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames);
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = double(int(i % 200) - 100) / 32768; // exact at 16 bits
    const std::string out = tmp.file("out.flac");
    writeBytes(out, writeLikeRecording(flac, channel("1"), values));
    EXPECT_EQ(readBytes(out).substr(0, 4), "fLaC");
    EXPECT_EQ(recordingExtension(flac, channel("1")), ".flac");
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 16000);
    std::vector<short> back(2 * n);
    EXPECT_EQ(sf_readf_short(f, back.data(), sf_count_t(n)), sf_count_t(n));
    sf_close(f);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(back[2 * i], short(int(i % 200) - 100)) << i;
        ASSERT_EQ(back[2 * i + 1], frames[2 * i + 1]) << i;
    }
    values[1234] = 1.0; // one step beyond the largest 16-bit sample
    try {
        writeLikeRecording(flac, channel("1"), values);
        ADD_FAILURE() << "a value beyond the range was written";
    } catch (const RecordingError& e) {
        EXPECT_EQ(e.message, "value 1235 (1) lies outside what a 16-bit FLAC file holds (-1 to "
                             "just below 1), and nothing is clipped");
        EXPECT_EQ(e.missing, RecordingMissing::Range);
    }

    const std::string first = writeLikeRecording(wav, channel("1"), std::vector<double>(n, 0.25));
    const std::string second = writeLikeRecording(wav, channel("1"), std::vector<double>(n, 0.25));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.find("PEAK"), std::string::npos);
}

} // namespace
