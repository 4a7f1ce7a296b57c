// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch on recordings in other formats: the same results as on the same samples as text,
// extract and its read-back, times in samples and units, the input's format written back, and
// bad inputs refused with their messages and nothing written. Fixtures are written by each
// format's own library (libsndfile, EDFlib) or by hand from its documentation.

#include "analysis.h"
#include "batch.h"
#include "recording_options.h"
#include "signal_file.h"
#include "wavelet.h"

#include "support/batch_in_process.h"
#include "support/folder_test.h"
#include "support/hdf5_fixtures.h"
#include "support/mat_fixtures.h"
#include "support/recording_fixtures.h"

#include <matio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using namespace recording_fixtures;

// The differences allowed between a result and the engine's own reconstruction come only from
// the storage type of the output file, never from the computation: half a step of that type at
// the magnitude involved (float32: 2^-24 relative; EDF: half a digital step), with a margin of
// a few units in the last place of a double for the conversions on the way.
double storageTolerance(double step, double magnitude) {
    // Rounding to the nearest multiple of step errs by at most half of it. For a float32 near 0.5
    // the caller passes 0.5 * 2^-23 = 2^-24, so the result is 2^-25 plus eight double epsilons
    // scaled by 0.5. A magnitude of zero with a zero step gives a tolerance of zero, which demands
    // equality.
    return step / 2 + 8 * std::numeric_limits<double>::epsilon() * std::abs(magnitude);
}

// Arguments joined.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    // The left operand is taken by value, so the caller's list stays as it was and a + a works
    // too. The order is kept, left before right, which matters because the command word has to
    // stay first.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string readFile(const fs::path& path) {
    // Binary mode keeps the bytes as stored, which the byte-for-byte comparisons need. A file that
    // cannot be opened yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are
    // there before the next batch run opens the file. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<double> parse(const std::string& text) {
    // A gtest ASSERT cannot be used in a function that returns a value, so a parse failure is
    // recorded and the samples are still returned. Only the first 200 characters of the text go
    // into the message, since the outputs can be thousands of lines long.
    ParseResult r = parseSignalText(text);
    EXPECT_EQ(r.status, ParseStatus::Ok) << text.substr(0, 200);
    return r.samples;
}

// The engine's reconstruction of `samples` with the window's percentages.
std::vector<double> reconstruction(const std::vector<double>& samples, int threshold, int lo,
                                   int hi) {
    // The expected values come from calling the engine directly: analyse, turn the percentages
    // into scales and a threshold with this signal's own coefficient range, then reconstruct.
    // Recordings, options and output files play no part here, so a mismatch points at those layers
    // of tarvex-batch.
    const Analysis a = analyseSignal(samples);
    const ReconstructionWindow w =
        reconstructionWindow(a.scales, a.coefMin, a.coefMax, threshold, lo, hi);
    const cv::Mat r =
        reconstructSignal(samples, a.coefs, a.scales, w.minScale, w.maxScale, w.threshold);
    // The matrix is read as doubles from its first row. The copy into a vector has to happen here
    // because the matrix releases its data when the function returns.
    return std::vector<double>(r.ptr<double>(0), r.ptr<double>(0) + r.cols);
}

// Each test works in its own folder, reached as dir or, for a string to put in the arguments,
// through path().
class BatchFormats : public FolderTest {
protected:
    // Files in a folder of the test, sorted, for "nothing was written".
    std::vector<std::string> files(const fs::path& folder) const {
        // The order of a directory iteration is unspecified, so the names are sorted before a test
        // compares them with a fixed list. Subfolders are not entered, and a folder that does not
        // exist throws, so a test creates it first.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The fixtures of every family, each with the samples its own library reads.
    struct Fixture {
        // Also the source of the output name: the stem of song.wav gives song.reco.txt.
        std::string name;                // file in the test folder
        // Appended after the other arguments. The options count channels from 1, while the readers
        // of the fixtures count from 0, so --channel=2 goes with channel(1).
        std::vector<std::string> choose; // options choosing the channel
        std::vector<double> samples;     // as the format's library reads that channel
        std::vector<std::string> piece;  // --from and --to in time units
        // A half-open range in samples, which pins the conversion from time: 50 ms and 0.3 s at
        // 8000 Hz are 400 and 2400.
        size_t first, end;               // the samples they name
    };
    // Writes the three files into the test folder as a side effect and then describes them, so a
    // test has to call it before it names one of the files.
    std::vector<Fixture> fixtures() {
        const Sound sound = stereoSound(3000);
        writeSound(dir / "song.wav", sound);
        writeEdf(dir / "night.edf", eegSignals(), 4);
        const Csv csv = pressureCsv(600);
        writeFile(dir / "export.csv", csv.text());
        // Sound and EDF samples are read back from the written files, because storing them as
        // integers rounds them and the generated values would not match. The ranges follow from
        // each rate: 0.5 s and 2.5 s at 200 Hz are 100 and 500, and 1 s and 0.1 min (6 s) at 50 Hz
        // are 50 and 300.
        return {{"song.wav",
                 {"--channel=2"},
                 readSound(dir / "song.wav").channel(1),
                 {"--from=50ms", "--to=0.3s"},
                 400,
                 2400},
                {"night.edf",
                 {"--channel=Fp2"},
                 readEdf(dir / "night.edf").physical[1],
                 {"--from=0.5s", "--to=2.5s"},
                 100,
                 500},
                {"export.csv",
                 {"--column=pressure"},
                 csv.pressure,
                 {"--from=1s", "--to=0.1min"},
                 50,
                 300}};
    }
};

// --from and --to on a recording: the piece they name, or a message and nothing written.
TEST_F(BatchFormats, FromAndToCutThePieceOrSayWhyNot) {
    const std::vector<double> s = testSignal(1000, 1);
    // Plain text carries no sampling rate, so a time unit in --from or --to works here only
    // together with --rate. The exact form lets the pieces be compared as equal doubles.
    writeFile(dir / "run.txt", formatExactSignalText(s.data(), s.size()));
    fs::create_directory(dir / "out");
    // Code 2 marks options that are wrong by themselves, code 1 options that do not fit the
    // recording. 300 before 200 is wrong at once, while 600 against 0.5 s shows itself empty only
    // as samples, 600 to 500. The end is exclusive, so --to=1000 is accepted on 1000 samples and
    // --from=1000 is not. Conversions: 1 h at 0.25 Hz is 3600 * 0.25 = 900, and 0.05 min at 2 Hz
    // is 3 * 2 = 6.
    const struct {
        std::vector<std::string> options;
        int code;
        size_t first, end; // the piece, when code is 0
        const char* says;  // on standard error, when code is not 0
    } cases[] = {
        {{"--from=100", "--to=300"}, 0, 100, 300, ""},
        {{"--rate=100", "--from=1s", "--to=2.5s"}, 0, 100, 250, ""},
        {{"--rate=100", "--from=500ms"}, 0, 50, 1000, ""},
        {{"--rate=2", "--to=0.05min"}, 0, 0, 6, ""},
        {{"--rate=0.25", "--from=1h"}, 0, 900, 1000, ""},
        {{"--rate=1000", "--from=200", "--to=0.5s"}, 0, 200, 500, ""}, // mixed units
        {{"--to=1000"}, 0, 0, 1000, ""},
        {{"--from=1s"}, 1, 0, 0, "needs the sampling rate"},
        {{"--from=1000"},
         1,
         0,
         0,
         "--from=1000 is sample 1000, past the end of the recording "
         "(1000 samples)"},
        {{"--rate=100", "--to=10.01s"},
         1,
         0,
         0,
         "past the end of the recording (1000 samples, "
         "10 s)"},
        {{"--rate=1000", "--from=600", "--to=0.5s"}, 1, 0, 0, "is empty"},
        {{"--to=0"}, 1, 0, 0, "is empty"},
        {{"--from=300", "--to=200"}, 2, 0, 0, "--from=300 must come before --to=200"},
        {{"--from=2min", "--to=1min"}, 2, 0, 0, "must come before"},
        {{"--from=1.5"}, 2, 0, 0, "--from: '1.5' is not a whole number of samples"},
        {{"--to=soon"}, 2, 0, 0, "--to: 'soon' is neither"},
        {{"--rate=0", "--from=1s"}, 2, 0, 0, "--rate takes a sampling rate"},
    };
    for (const auto& c : cases) {
        const std::string out = path("out/piece.txt");
        const BatchRun r = batch(
            std::vector<std::string>{"extract", path("run.txt"), "--exact", "-o", out} + c.options);
        // The last option is enough to tell the cases apart in a failure, as the table gives each
        // of them at least one.
        SCOPED_TRACE(c.options.back());
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            // A successful run prints the path of the file it wrote, one per line, and nothing
            // else on standard output.
            EXPECT_EQ(r.out, out + "\n");
            EXPECT_EQ(parse(readFile(out)),
                      std::vector<double>(s.begin() + c.first, s.begin() + c.end));
            // The piece is removed so that the folder is empty again for the later cases that
            // check that nothing was written.
            fs::remove(out);
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_TRUE(files(dir / "out").empty());
        }
    }
}

// --- the same results as the same samples as text ---------------------------------------------

// Each format's channel, read by its own library and written as exact text, denoises to the
// very same bytes as the recording itself: the whole channel, and a piece cut with time units.
TEST_F(BatchFormats, DenoisingARecordingEqualsDenoisingItsSamplesAsText) {
    // For each recording the reference run gets the samples as text, already cut, and the second
    // run gets the recording with the options that choose and cut. Equal bytes then show that
    // reading, choosing and cutting leave the computation alone.
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.samples.empty());
        // The first entry has no cutting options and spans the whole channel; the second pairs the
        // time options with the samples they should select.
        const struct {
            std::vector<std::string> piece;
            size_t first, end;
        } pieces[] = {{{}, 0, f.samples.size()}, {f.piece, f.first, f.end}};
        for (const auto& p : pieces) {
            // Both folders start empty for each piece, so a result left by the previous round
            // cannot stand in for one that was not written.
            fs::remove_all(dir / "from-text");
            fs::remove_all(dir / "from-format");
            fs::create_directory(dir / "from-text");
            fs::create_directory(dir / "from-format");
            const std::vector<double> piece(f.samples.begin() + p.first, f.samples.begin() + p.end);
            // Exact text matters here: the six digits of the default format would change the input
            // and with it the reconstruction.
            writeFile(dir / "same.txt", formatExactSignalText(piece.data(), piece.size()));
            // The same settings go to both runs. They are away from the ends of their ranges, so
            // threshold and scales both have an effect that the two runs must share.
            const std::vector<std::string> settings{"--threshold=20", "--min-scale=5",
                                                    "--max-scale=70"};
            BatchRun r = batch(
                std::vector<std::string>{"denoise", "-o", path("from-text"), path("same.txt")} +
                settings);
            ASSERT_EQ(r.code, 0) << r.err;
            // The cutting options appear in this run only, because the text file already holds
            // just the piece.
            r = batch(std::vector<std::string>{"denoise", "-o", path("from-format"), path(f.name)} +
                      settings + f.choose + p.piece);
            ASSERT_EQ(r.code, 0) << r.err;
            // Even a warning fails the test, so these well-formed recordings have to be read
            // without remarks.
            EXPECT_EQ(r.err, "");
            const fs::path result =
                dir / "from-format" / (fs::path(f.name).stem().string() + ".reco.txt");
            EXPECT_EQ(r.out, result.string() + "\n");
            const std::string expected = readFile(dir / "from-text/same.reco.txt");
            // One line per sample. Without this check two empty or equally shortened files would
            // pass the comparison that follows.
            EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'),
                      static_cast<long>(piece.size()));
            EXPECT_EQ(readFile(result), expected);
        }
    }
}

// extract writes the channel as the window saves (6 significant digits) or, with --exact, as
// the very same doubles the format's library reads.
TEST_F(BatchFormats, ExtractReadsBackToTheSamples) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        for (const bool exact : {false, true}) {
            // With "-o -" the samples go to standard output, so they arrive in r.out and no file
            // is needed.
            std::vector<std::string> args{"extract", path(f.name), "-o", "-"};
            if (exact)
                args.push_back("--exact");
            const BatchRun r = batch(args + f.choose);
            ASSERT_EQ(r.code, 0) << r.err;
            // The default output is compared as text, since it has lost digits and cannot give the
            // samples back. The exact output is compared as numbers, since what counts there is
            // that parsing it returns the same doubles.
            if (exact)
                EXPECT_EQ(parse(r.out), f.samples);
            else
                EXPECT_EQ(r.out, formatSignalText(f.samples.data(), f.samples.size()));
        }
    }
}

// --exact keeps every double, the extreme ones too.
TEST_F(BatchFormats, ExactTextKeepsEveryBitOfADouble) {
    // Chosen at the limits of the type: a negative zero, the neighbour of 1, the largest finite
    // double, the smallest normal magnitude and the smallest subnormal one, besides fractions that
    // have no finite binary form.
    const std::vector<double> values{0.1,
                                     1.0 / 3,
                                     -0.0,
                                     std::nextafter(1.0, 2.0),
                                     1.7976931348623157e308,
                                     -2.2250738585072014e-308,
                                     4.9406564584124654e-324,
                                     123456789.123456789,
                                     -7e-300};
    writeFile(dir / "edges.txt", formatExactSignalText(values.data(), values.size()));
    const BatchRun r = batch({"extract", "--exact", "-o", "-", path("edges.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<double> back = parse(r.out);
    // A lost or extra value has to stop the test here, because the loop indexes both vectors by
    // the same i.
    ASSERT_EQ(back.size(), values.size());
    // The bytes are compared rather than the values, because == takes -0.0 and 0.0 as equal and
    // would hide a lost sign.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(std::memcmp(&back[i], &values[i], sizeof(double)), 0)
            << shortest(values[i]) << " came back as " << shortest(back[i]);
}

// --- the input's format written back ---------------------------------------------------------

TEST_F(BatchFormats, SameFormatWritesTheSoundBackAsFloatWithTheOtherChannelUntouched) {
    const Sound in = stereoSound(2000);
    writeSound(dir / "duet.wav", in);
    // The reference is what the file holds, not the generated sound: 16-bit storage has already
    // rounded it, and tarvex-batch sees only the rounded samples.
    const Sound read = readSound(dir / "duet.wav");
    const BatchRun r = batch(
        {"denoise", "--threshold=10", "--output-format=same", "--channel=2", path("duet.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Without -o the result goes beside the input, with .reco put before the extension.
    EXPECT_EQ(r.out, path("duet.reco.wav") + "\n");
    const Sound out = readSound(dir / "duet.reco.wav");
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(out.rate, 8000);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.channel(0), read.channel(0)); // 16-bit values are exact in a float
    // The arguments mirror the command: threshold 10 as given, and 0 and 100 for the two scale
    // limits that the command leaves out. The test therefore depends on those defaults as well.
    const std::vector<double> expected = reconstruction(read.channel(1), 10, 0, 100);
    const std::vector<double> got = out.channel(1);
    ASSERT_EQ(got.size(), expected.size());
    // Neighbouring floats near x lie at most |x| * 2^-23 apart, so that is the step passed for
    // each sample. Where the expected value is 0 the tolerance is 0 too, and the sample has to
    // come back as exactly 0.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i],
                    storageTolerance(std::ldexp(std::abs(expected[i]), -23), expected[i]))
            << "sample " << i;
}

TEST_F(BatchFormats, SameFormatWritesTheEdfBackWithItsLabelsRatesAndOtherSignals) {
    writeEdf(dir / "night.edf", eegSignals(), 4);
    // Read before the run through the same reader as the result, so that both sides went through
    // the same conversion from digital to physical values.
    const EdfContent in = readEdf(dir / "night.edf");
    const BatchRun r = batch(
        {"denoise", "--max-scale=60", "--output-format=same", "--channel=Fp2", path("night.edf")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, path("night.reco.edf") + "\n");
    const EdfContent out = readEdf(dir / "night.reco.edf");
    EXPECT_EQ(out.labels, in.labels);
    EXPECT_EQ(out.rates, in.rates);
    ASSERT_EQ(out.physical.size(), 3u);
    // The two signals that were not chosen must be equal, not merely near. A change of their
    // scaling in the header, or a second rounding to another digital value, would show here.
    EXPECT_EQ(out.physical[0], in.physical[0]);
    EXPECT_EQ(out.physical[2], in.physical[2]);
    // Threshold 0 and lower limit 0 are the defaults the command relies on; 60 is its --max-scale.
    const std::vector<double> expected = reconstruction(in.physical[1], 0, 0, 60);
    ASSERT_EQ(out.physical[1].size(), expected.size());
    // An EDF signal has one digital step for its whole range, so the tolerance does not shrink
    // with the sample as it does for floats. The magnitude is the range, which gives the rounding
    // margin the same size for small samples and large ones.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(out.physical[1][i], expected[i], storageTolerance(kEdfStep, kEdfRange))
            << "sample " << i;
}

TEST_F(BatchFormats, SameFormatWritesTheCsvBackWithOnlyTheChosenColumnChanged) {
    const Csv csv = pressureCsv(500);
    writeFile(dir / "export.csv", csv.text());
    const BatchRun r = batch({"denoise", "--threshold=5", "--output-format=same",
                              "--column=pressure", path("export.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, path("export.reco.csv") + "\n");
    // Fields are compared as text, so an untouched cell has to keep its spelling and not only its
    // value.
    const auto before = csvFields(csv.text());
    const auto after = csvFields(readFile(dir / "export.reco.csv"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);
    const std::vector<double> expected = reconstruction(csv.pressure, 5, 0, 100);
    // Row 0 is the header, checked above, so data row i belongs to sample i - 1. The size check
    // comes first because the fields are then indexed up to 2.
    for (size_t i = 1; i < after.size(); ++i) {
        ASSERT_EQ(after[i].size(), 3u) << "row " << i;
        EXPECT_EQ(after[i][0], before[i][0]);
        EXPECT_EQ(after[i][2], before[i][2]);
        // Equality is right here although the value went through text: a double written with
        // enough digits is read back by strtod as the same double.
        EXPECT_EQ(std::strtod(after[i][1].c_str(), nullptr), expected[i - 1]) << "row " << i;
    }
}

// --- scalograms of several recordings ----------------------------------------------------------

TEST_F(BatchFormats, ScalogramsOfSeveralRecordingsGoIntoAFolder) {
    writeSound(dir / "song.wav", stereoSound(600));
    const std::vector<double> s = testSignal(500, 1);
    writeFile(dir / "run.txt", formatSignalText(s.data(), s.size()));
    fs::create_directory(dir / "images");
    // The missing file stands between two good ones on purpose. The run has to report it, go on to
    // run.txt and still finish with 1. The same --channel=1 applies to the stereo sound and to the
    // plain text.
    const BatchRun r =
        batch({"scalogram", "--type=svg", "--channel=1", "--size=320x200", "-o", path("images"),
               path("song.wav"), path("missing.txt"), path("run.txt")});
    EXPECT_EQ(r.code, 1);
    // Standard output follows the order of the arguments, song before run, whereas the folder
    // listing below is sorted.
    EXPECT_EQ(r.out, path("images/song.svg") + "\n" + path("images/run.svg") + "\n");
    EXPECT_NE(r.err.find("tarvex-batch: " + path("missing.txt") + ": File not found"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files(dir / "images"), (std::vector<std::string>{"run.svg", "song.svg"}));
    // The title is the file name without its folder.
    EXPECT_NE(readFile(dir / "images/song.svg").find("<title>song.wav</title>"), std::string::npos);
}

// --- refusals ---------------------------------------------------------------------------------

// A bad recording: exit status 1, a message naming the file and what was found, nothing written.
TEST_F(BatchFormats, BadRecordingsAreRefusedWithTheirMessagesAndNothingWritten) {
    // Good files are made first, and the damaged ones are cut from their bytes, so that each
    // differs from a readable recording in one respect.
    writeEdf(dir / "night.edf", eegSignals(), 4);
    writeSound(dir / "song.wav", stereoSound(4000));
    {
        const std::string whole = readFile(dir / "song.wav");
        writeFile(dir / "cut.wav", whole.substr(0, 30));                // inside the format chunk
        writeFile(dir / "half.wav", whole.substr(0, whole.size() / 2)); // the data cut
        const std::string edf = readFile(dir / "night.edf");
        // The cut is at the end, so the header stays whole and describes more data than the file
        // still has.
        writeFile(dir / "cut.edf", edf.substr(0, edf.size() - 700));
    }
    // The third data row stops after one field, and it is the fourth line counting the header, so
    // the message places it at 4:2, just behind the "5".
    writeFile(dir / "ragged.csv", "a,b\n1,2\n3,4\n5\n7,8\n");
    writeFile(dir / "bad.txt", "1 2\n3 x4\n");
    // A .npy of version 1 whose header promises 10 float64 values, holding 3.
    {
        // The 10 bytes before the header are the 6 of the magic, 2 of the version and 2 of the
        // length. Padding and the closing newline bring the header to 118 bytes, and 10 + 118 =
        // 128 is where the data starts.
        std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (10,), }";
        header.append(128 - 10 - header.size() - 1, ' '); // data at byte 128
        header += '\n';
        // The length is given as 8 because the literal contains a zero byte, at which a plain C
        // string would end. The header length follows as two bytes, low one first: 118, then 0.
        // The 24 zero bytes are the 3 values present.
        std::string npy = std::string("\x93NUMPY\x01\x00", 8) + char(header.size()) + '\0' +
                          header + std::string(24, '\0');
        writeFile(dir / "short.npy", npy);
    }
    // A MATLAB v5 file holding the vector "pressure" only.
    ASSERT_TRUE(writeMatDoubles(path("lab.mat"), "pressure", 50, 1, testSignal(50, 1)));
    // A WFDB record of one signal in format 16: no writer exists for it.
    writeFile(dir / "rec.hea", "rec 1 100 4\nrec.dat 16 200/mV 16 0 0 0 0 II\n");
    // Four 16-bit samples, 1 to 4, low byte first, as many as the header line promises. The record
    // is thus readable, and its refusal comes from the output format alone.
    writeFile(dir / "rec.dat", std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8));
    fs::create_directory(dir / "out");

    // Most cases also pass the channel option, so that the run gets past the question of which
    // channel and reaches the fault under test. In the last one 5 s at 200 Hz is sample 1000,
    // beyond the end of that signal.
    const struct {
        std::vector<std::string> args; // the input's name first
        const char* says;              // after "tarvex-batch: FILE: " or "FILE:"
    } cases[] = {
        {{"night.edf"},
         ": this is an EDF+ file with 3 signals; choose one with --channel: Fp1, "
         "Fp2, EKG"},
        {{"night.edf", "--channel=Cz"}, ": there is no signal named 'Cz'"},
        {{"night.edf", "--channel=9"}, ": there is no signal 9"},
        {{"cut.edf", "--channel=1"}, ": this EDF or BDF file is damaged"},
        {{"cut.wav", "--channel=1"}, ": the sound library cannot open this file"},
        {{"half.wav", "--channel=1"}, ": this sound file is truncated"},
        {{"song.wav"}, ": this is a sound file with 2 channels; choose one with --channel: 1, 2"},
        {{"ragged.csv", "--column=b"}, ":4:2: this row has 1 field where the header line has 2"},
        {{"bad.txt"}, ":2:3: 'x4' is not a number"},
        {{"lab.mat", "--variable=flow"}, ": there is no variable 'flow' in this MAT file"},
        {{"short.npy"}, ": this NumPy file is truncated"},
        {{"rec.hea", "--output-format=same"}, ": there is no writer for WFDB records"},
        {{"night.edf", "--channel=Fp1", "--from=5s"}, ": --from=5s is sample 1000, past the end"},
    };
    for (const auto& c : cases) {
        // The first option is added to the trace where there is one, as night.edf appears in
        // several cases.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // The first entry of a case is a name inside the test folder and has to be turned into a
        // path; the rest are options and are passed unchanged.
        std::vector<std::string> args{"denoise", "-o", path("out"), path(c.args[0])};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const BatchRun r = batch(args);
        EXPECT_EQ(r.code, 1) << r.err;
        // One newline means one message: a refusal is said once, with no second complaint after
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // A message with a place begins with FILE:LINE:COLUMN and has no program name before it;
        // others begin with "tarvex-batch: FILE: ". The character after the first colon tells them
        // apart: ":4:2: this row" has a digit there, ": there is no signal 9" a space.
        const bool placed = std::string(c.says).rfind(":", 0) == 0 && c.says[1] != ' ';
        const std::string start = (placed ? "" : "tarvex-batch: ") + path(c.args[0]) + c.says;
        // rfind with position 0 tests for a prefix, so the message may continue after the text in
        // the table.
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_TRUE(files(dir / "out").empty());
    }
}

// Files made to attack or confuse a reader: refused with their message, exit 1, nothing written.
TEST_F(BatchFormats, HostileFilesAreRefusedAndNothingIsWritten) {
    fs::create_directory(dir / "rec");
    fs::create_directory(dir / "out");
    // A readable file of four samples, so that a record naming it is refused for where the file
    // lies and not for what it holds.
    writeFile(dir / "secret.dat", std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8));
    // The link itself lies in the folder of the header and its target one level up, so checking
    // the name alone would accept it.
    fs::create_symlink(dir / "secret.dat", dir / "rec" / "link.dat");
    // Opening a pipe for reading waits until something opens it for writing. Nothing does here, so
    // a reader that opened it before checking its type would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(path("rec/pipe.dat").c_str(), 0600), 0);
    // Writes the header and returns its name relative to the test folder. It is called inside the
    // table below, so the headers come into being while the table is built. They differ in the
    // named signal file only.
    const auto record = [&](const std::string& name, const std::string& signalFile) {
        writeFile(dir / "rec" / name, "r 1 100 4\n" + signalFile + " 16 200/mV 16 0 0 0 0 II\n");
        return "rec/" + name;
    };
    // A MAT file of 8 doubles whose header claims 500000000.
    {
        // The file is first written validly by the library and then changed in place, so the
        // claimed size is the one thing wrong with it.
        ASSERT_TRUE(writeMatDoubles(path("lying.mat"), "x", 8, 1, std::vector<double>(8, 1.5)));
        std::string bytes = readFile(dir / "lying.mat");
        const uint32_t claim = 500000000;
        // In an uncompressed version 5 file the 128-byte header is followed by an 8-byte tag, 16
        // bytes of array flags and the 8-byte tag of the dimensions. That puts the first
        // dimension, the number of rows, at byte 160 as a 4-byte integer.
        std::memcpy(&bytes[160], &claim, 4);
        writeFile(dir / "lying.mat", bytes);
    }
    writeFile(dir / "empty.csv", "");
    writeFile(dir / "rec" / "x.dat", std::string(8, '\0')); // a signal file without its header
    // The step is a subnormal number whose inverse, about 3e314, exceeds the largest double. A
    // rate computed as 1 / step would be infinite.
    writeFile(dir / "tiny.csv", std::string("t,v\n0,1\n3.4e-315,2\n"));
    // The expected texts are strings here because several contain paths of the test folder, known
    // only at run time.
    const struct {
        std::vector<std::string> args; // the input's name first
        std::string says;              // after "tarvex-batch: FILE: " or "FILE:"
    } cases[] = {
        {{record("up.hea", "../secret.dat")},
         ": the signal file ../secret.dat that the header names is not a file of the header's "
         "own folder"},
        {{record("abs.hea", path("secret.dat"))},
         ": the signal file " + path("secret.dat") + " that the header names is not a file"},
        {{record("dev.hea", "/dev/zero")},
         ": the signal file /dev/zero that the header names is not a file"},
        {{record("link.hea", "link.dat")},
         ": the signal file link.dat that the header names is a link leading out"},
        {{record("fifo.hea", "pipe.dat")},
         ": the signal file pipe.dat that the header names is not a regular file"},
        {{"lying.mat"}, ": this MAT file is truncated, or lies about its variable x"},
        {{"empty.csv"}, ": is empty: it holds no samples"},
        {{"tiny.csv"}, ": the time column 't' steps by 3.4e-315 s, too little for a sampling rate"},
        {{"norecord"},
         ": File not found or can't be opened. There "
         "is no file " +
             path("norecord") + ", nor a WFDB record header " + path("norecord") + ".hea."},
        {{"rec/x.dat", "--format=wfdb"},
         ": names no WFDB record: there is no header file " + path("rec/x") + ".hea"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The output has a fixed name inside out, so a file opened before the input was accepted
        // would be left there and be found by the last check.
        std::vector<std::string> args{"extract", "--exact", "-o", path("out/x.txt"),
                                      path(c.args[0])};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const BatchRun r = batch(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("tarvex-batch: " + path(c.args[0]) + c.says, 0), 0u) << r.err << "\n"
                                                                                   << c.says;
        EXPECT_TRUE(files(dir / "out").empty());
    }
}

// MAT v7.3 files whose variable takes its data from another file: refused, nothing written.
TEST_F(BatchFormats, MatFilesReadingOtherFilesAreRefusedAndNothingIsWritten) {
    using hdf5_fixtures::Outside;
    fs::create_directory(dir / "out");
    const std::string secret = path("secret.bin");
    // One entry for each way in which the data of /x can come from elsewhere. In the last the
    // message names '/elsewhere', the link that leaves the file, and not the variable that was
    // asked for.
    const struct {
        Outside how;
        std::string says;
    } cases[] = {
        {Outside::ExternalStorage, "the dataset '/x' keeps its data in another file"},
        {Outside::Virtual, "the dataset '/x' is a virtual dataset"},
        {Outside::ExternalLink, "'/x' is an external link to another file"},
        {Outside::SoftLinkThroughExternal, "'/elsewhere' is an external link to another file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        hdf5_fixtures::writeHostile(path("hostile.mat"), c.how, true, secret, path("other.h5"));
        // Written again for each case, after the fixture that receives its path, so that the file
        // exists with known contents when the command runs. Its 64 bytes would be enough for 8
        // doubles.
        writeFile(secret, std::string(64, 'S'));
        // Both commands are run because each has its own way of choosing an output, and the
        // refusal has to come before either writes.
        for (const char* command : {"extract", "denoise"}) {
            // extract writes a file, denoise into a folder.
            const std::string out = command == std::string("extract") ? "out/x.txt" : "out";
            const BatchRun r =
                batch({command, "--exact", "-o", path(out), path("hostile.mat"), "--variable=x"});
            // The explanation of the dataset comes first and the general rule follows, which the
            // check for its ending below covers.
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("tarvex-batch: " + path("hostile.mat") + ": " + c.says, 0), 0u)
                << r.err;
            EXPECT_NE(r.err.find("; only data stored in the file itself is read"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(files(dir / "out").empty());
        }
    }
}

// --orientation names MATLAB's rows and columns whichever version saved the matrix: HDF5 lists
// a version 7.3 matrix's dimensions reversed.
TEST_F(BatchFormats, OrientationIsMatlabsInMatVersions5And73) {
    // 100 rows make a square matrix, whose shape cannot tell which way the channels run; 300 rows
    // with 4 columns make one where it can. --orientation has to mean the same in both.
    for (const size_t rows : {100, 300}) {
        const size_t columns = rows == 100 ? 100 : 4;
        std::vector<double> values(rows * columns); // MATLAB's column after column order
        // Each value names its place: row * 1000 + column, counted from 0. The third column is
        // therefore 2, 1002, 2002 and so on, while a transposed read would give 2000, 2001, 2002
        // and fail at the first sample.
        for (size_t c = 0; c < columns; ++c)
            for (size_t r = 0; r < rows; ++r)
                values[c * rows + r] = double(r * 1000 + c);
        std::vector<double> third(rows); // MATLAB's column 3
        for (size_t r = 0; r < rows; ++r)
            third[r] = double(r * 1000 + 2);
        // The same values go into both versions, so a difference between the two runs can come
        // only from how the dimensions are read.
        hdf5_fixtures::writeMatlab73(path("v73.mat"), "m", rows, columns, values, false);
        ASSERT_TRUE(writeMatDoubles(path("v5.mat"), "m", rows, columns, values));
        for (const char* file : {"v5.mat", "v73.mat"}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(rows));
            const BatchRun r = batch({"extract", "--exact", "--orientation=columns", "--channel=3",
                                      "-o", "-", path(file)});
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(parse(r.out), third);
        }
    }
    // A MATLAB column vector saved with -v7.3: a 1xN dataset.
    std::vector<double> column(2000);
    // Quarters are exact in binary, so the comparison at the end can ask for equality.
    for (size_t i = 0; i < column.size(); ++i)
        column[i] = double(i) / 4;
    hdf5_fixtures::writeMatlab73(path("sig.mat"), "sig", column.size(), 1, column, false);
    // No channel and no orientation are given: a vector has a single channel, and it must be taken
    // whole whichever dimension has length 1.
    const BatchRun r = batch({"extract", "--exact", "-o", "-", path("sig.mat")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(parse(r.out), column);
}

// What tarvex-batch adds to a refusal that lacks something the user can give.
TEST_F(BatchFormats, RefusalsNameTheOptionThatGivesWhatIsMissing) {
    fs::create_directory(dir / "out");
    // The times 0, 1, 2, 4, 5 skip 3. The 4 stands on the fifth line counting the header, which is
    // the place 5:1 in the message.
    writeFile(dir / "uneven.csv", "time,v\n0,1\n1,2\n2,3\n4,4\n5,5\n");
    // Two names that differ only in case, so "ecg" matches both and neither can be preferred.
    writeFile(dir / "three.csv", "time,Ecg,ECG\n0,1,2\n1,2,3\n");
    // Can be read as two columns or as the numbers 1.5 and 2.5 with decimal commas, hence the hint
    // in the expected message.
    writeFile(dir / "commas.csv", "1,5\n2,5\n");
    {
        // Two by two, so the shape does not say whether rows or columns are the channels. The
        // header is padded as for short.npy above, to put the data at byte 128.
        std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }";
        header.append(128 - 10 - header.size() - 1, ' ');
        header += '\n';
        std::string data;
        // The bytes are copied as they lie in memory, which agrees with the '<f8' of the header on
        // a little-endian machine.
        for (const double v : {1.0, 2.0, 3.0, 4.0})
            data += std::string(reinterpret_cast<const char*>(&v), 8);
        writeFile(dir / "square.npy",
                  std::string("\x93NUMPY\x01\x00", 8) + char(header.size()) + '\0' + header + data);
    }
    // The advice has to name the option that was concerned: --column for the data column,
    // --time-column for the time column, --channel for an array, even where the command used
    // another one, as with --column=3 on the array.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"uneven.csv", "--column=v", "--time-column=time"},
         ":5:1: the time column 'time' is not evenly spaced: 4 follows 2; leave out --time-column "
         "and give the rate with --rate\n"},
        {{"square.npy", "--channel=1"},
         ": this NumPy array is a square matrix (2x2): its channels may be its rows or its "
         "columns; say which with --orientation=columns or --orientation=rows\n"},
        // The channel: the formats library gives the choice as data, tarvex-batch its option.
        {{"three.csv"},
         ": this is a comma-separated file with 3 columns; choose one with --column: time, Ecg, "
         "ECG\n"},
        {{"three.csv", "--channel=4"},
         ": there is no column 4: this is a comma-separated file with 3 columns (time, Ecg, ECG); "
         "--column takes a name or a number from 1 to 3\n"},
        {{"three.csv", "--column=2", "--time-column=9"},
         ": there is no column 9: this is a comma-separated file with 3 columns (time, Ecg, ECG); "
         "--time-column takes a name or a number from 1 to 3\n"},
        {{"three.csv", "--column=ecg"},
         ": two columns are named 'ecg'; choose one by number with --column: time, Ecg, ECG\n"},
        {{"three.csv", "--column=1", "--time-column=time"},
         ": the column chosen with --column is the time column\n"},
        {{"commas.csv"},
         ": this is a comma-separated file with 2 columns; choose one with --column: 1, 2 (if the "
         "commas are decimal commas, use --decimal-comma)\n"},
        {{"square.npy", "--orientation=rows", "--column=3"},
         ": there is no row 3: this is a NumPy array with 2 rows (1, 2); --channel takes a name "
         "or a number from 1 to 2\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"extract", "-o", path("out/x.txt"), path(c.args[0])};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const BatchRun r = batch(args);
        EXPECT_EQ(r.code, 1);
        const bool placed = c.says[0] == ':' && c.says[1] != ' ';
        // The whole of standard error is compared, closing newline included, so an extra word or
        // warning also fails.
        EXPECT_EQ(r.err, (placed ? "" : "tarvex-batch: ") + path(c.args[0]) + c.says);
    }
    // The same uneven column found by its name only warns, and --rate gives the rate.
    BatchRun r =
        batch({"extract", "--column=v", "--rate=10", "--from=0.2s", "-o", "-", path("uneven.csv")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(parse(r.out), (std::vector<double>{3, 4, 5}));
    EXPECT_NE(r.err.find("so it gives no rate"), std::string::npos);
    // A value the format cannot hold: the text output can.
    const RecordingRequest request = optionRequest();
    // Called directly, without a recording: the error says through RecordingMissing::Range what is
    // lacking, and the function turns that into the advice about --output-format. The result
    // carries no newline.
    EXPECT_EQ(recordingFailure(
                  "a.edf",
                  RecordingError("sample 3 (250 uV) lies outside", 0, 0, RecordingMissing::Range),
                  request),
              "tarvex-batch: a.edf: sample 3 (250 uV) lies outside; write the text output "
              "instead (--output-format=text)");
}

// What instruments, spreadsheets and tools write, read as they mean it.
TEST_F(BatchFormats, TrialRecordingsAreReadAsTheirWritersMeant) {
    // Two channels of 5000 float32 samples as the rows of a (2, 5000) array.
    {
        // Rows are stored one after the other, so the first 5000 floats are channel 1 and the next
        // 5000 channel 2.
        std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 5000), }";
        header.append(128 - 10 - header.size() - 1, ' ');
        header += '\n';
        std::string data;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 5000; ++i) {
                // The channel is visible in the value: channel 2 starts at 100000 / 8 = 12500.
                // Numerators up to 104999 fit in the 24 bits of a float, and dividing by 8 changes
                // only the exponent, so the values are exact.
                const float v = float(c * 100000 + i) / 8;
                data += std::string(reinterpret_cast<const char*>(&v), 4);
            }
        writeFile(dir / "rows.npy",
                  std::string("\x93NUMPY\x01\x00", 8) + char(header.size()) + '\0' + header + data);
    }
    // No --orientation is given: with 2 by 5000 the shape is enough to take the short side as the
    // channels.
    BatchRun r = batch({"extract", "--exact", "--channel=2", "-o", "-", path("rows.npy")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<double> second = parse(r.out);
    ASSERT_EQ(second.size(), 5000u);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ(second[i], double(float(100000 + i) / 8)) << i;

    // A byte order mark precedes the first number and must not become part of it. The literal is
    // split because "\xBF0" would be read as one longer hexadecimal escape.
    writeFile(dir / "bom.txt", "\xEF\xBB\xBF"
                               "0.5\n1.5\n2.5\n");
    r = batch({"extract", "-o", "-", path("bom.txt")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(parse(r.out), (std::vector<double>{0.5, 1.5, 2.5}));

    // Byte order mark, a line about the instrument, the names, a row of units, then the data.
    // --skip-rows=1 drops the first line so that the names become the header; the units row has to
    // be passed over without being taken for a sample.
    writeFile(dir / "scope.csv",
              "\xEF\xBB\xBFModel DS1000\nTime (s),CH1\n(s),(V)\n0,0.25\n0.5,0.5\n1,0.75\n");
    r = batch(
        {"extract", "--skip-rows=1", "--column=CH1", "--from=0.5s", "-o", "-", path("scope.csv")});
    // The time column steps by 0.5 s, a rate of 2 Hz, so --from=0.5s is sample 1 and no --rate is
    // needed.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(parse(r.out), (std::vector<double>{0.5, 0.75}));
    EXPECT_EQ(r.err, "");
}

// FLAC written back as FLAC of its bit depth, beside the input.
TEST_F(BatchFormats, SameFormatWritesFlacAsFlac) {
    Sound flac = stereoSound(3000);
    // Replaces the format of the generated sound; its samples stay as they are until the library
    // rounds them to 16 bits.
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    writeSound(dir / "song.flac", flac);
    const BatchRun r = batch(
        {"denoise", "--threshold=20", "--channel=1", "--output-format=same", path("song.flac")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, path("song.reco.flac") + "\n");
    const Sound back = readSound(dir / "song.reco.flac");
    // Unlike the WAV case, which comes back as float, the bit depth of the input is kept, since
    // FLAC stores integers.
    EXPECT_EQ(back.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(back.channel(1), readSound(dir / "song.flac").channel(1));
    const std::vector<double> expected =
        reconstruction(readSound(dir / "song.flac").channel(0), 20, 0, 100);
    const std::vector<double> got = back.channel(0);
    ASSERT_EQ(got.size(), expected.size());
    // The step of a 16-bit sample is 1/32768, and rounding loses at most half of it. The bound is
    // fixed and not relative because the step is the same over the whole range; the 1e-12 covers
    // the arithmetic in doubles.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 0.5 / 32768 + 1e-12) << i;
}

// Every channel in one run: a text file each, or all in place in the input's format.
TEST_F(BatchFormats, EveryChannelIsDenoisedInOneRun) {
    const Sound in = stereoSound(2000);
    writeSound(dir / "duet.wav", in);
    const Sound read = readSound(dir / "duet.wav");
    const Csv csv = pressureCsv(600);
    writeFile(dir / "export.csv", csv.text());
    fs::create_directory(dir / "text");
    // Two recordings of different formats in one run. With several channels the output name gets
    // the number of the channel before .reco, which keeps the files of one recording apart.
    BatchRun r = batch({"denoise", "--threshold=10", "--channel=all", "-o", path("text"),
                        path("duet.wav"), path("export.csv")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The time column of the CSV is no channel: its columns 2 and 3 are.
    EXPECT_EQ(files(dir / "text"),
              (std::vector<std::string>{"duet.1.reco.txt", "duet.2.reco.txt", "export.2.reco.txt",
                                        "export.3.reco.txt"}));
    // In the order of the names below, so that index k pairs each file with its source. The number
    // in a CSV name is the column in the file, and pressure is therefore 2 and not 1.
    const std::vector<std::vector<double>> wanted = {read.channel(0), read.channel(1), csv.pressure,
                                                     csv.temperature};
    const char* names[] = {"duet.1.reco.txt", "duet.2.reco.txt", "export.2.reco.txt",
                           "export.3.reco.txt"};
    for (size_t k = 0; k < 4; ++k) {
        const std::vector<double> got = parse(readFile(dir / "text" / names[k]));
        const std::vector<double> expected = reconstruction(wanted[k], 10, 0, 100);
        ASSERT_EQ(got.size(), expected.size()) << names[k];
        // Text output has 6 significant digits, and its worst relative error is just above a power
        // of ten: half a unit in the last place of 1.00000 is 5e-6. The added 1e-3 keeps a small
        // absolute margin for values near zero.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], 5e-6 * (std::abs(expected[i]) + 1e-3))
                << names[k] << " " << i;
    }

    // Now one file takes all the channels, so the name has no channel number and both channels are
    // compared with a reconstruction of their own.
    r = batch(
        {"denoise", "--threshold=10", "--channel=all", "--output-format=same", path("duet.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, path("duet.reco.wav") + "\n");
    const Sound out = readSound(dir / "duet.reco.wav");
    ASSERT_EQ(out.channels, 2);
    for (int c = 0; c < 2; ++c) {
        const std::vector<double> expected = reconstruction(read.channel(c), 10, 0, 100);
        const std::vector<double> got = out.channel(c);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i],
                        storageTolerance(std::ldexp(std::abs(expected[i]), -23), expected[i]))
                << c << " " << i;
    }
    // Several text results cannot share standard output, which makes this a wrong use of the
    // options, code 2, and not a fault of the recording.
    r = batch({"denoise", "--channel=all", "-o", "-", path("duet.wav")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
}

// No fixture is needed, since the recordings named here do not have to exist. A missing file would
// give code 1, so code 2 shows that the options are judged before an input is opened. The
// scalogram cases with -o /tmp use a folder that exists; a/x.txt and b/x.wav share the stem x and
// would meet in one output file.
TEST(BatchFormatsUsage, NewOptionsRefuseWhatCannotWork) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"denoise", "--format=wav", "a.wav"}, "--format takes text, csv"},
        {{"denoise", "--rate=fast", "a.txt"}, "--rate takes a sampling rate"},
        {{"denoise", "--rate=-5", "a.txt"}, "--rate takes a sampling rate"},
        {{"denoise", "--output-format=wav", "a.wav"}, "--output-format takes text or same"},
        {{"denoise", "--output-format=same", "--from=10", "a.wav"}, "cannot be combined"},
        {{"denoise", "--channel=2", "-"}, "--channel needs a file"},
        {{"denoise", "--format=edf", "-"}, "--format needs a file"},
        {{"denoise", "--decimal-comma=yes", "a.csv"}, "takes no value"},
        {{"denoise", "--column=", "a.csv"}, "--column needs a value"},
        {{"denoise", "--skip-rows=two", "a.csv"}, "--skip-rows takes a number of lines"},
        {{"denoise", "--orientation=diagonal", "a.npy"}, "--orientation takes columns or rows"},
        {{"denoise", "--skip-rows=2", "-"}, "--skip-rows needs a file"},
        {{"scalogram", "--type=jpg", "-o", "a.png", "a.txt"}, "png, svg or pdf"},
        {{"scalogram", "--type=svg", "-o", "a.png", "a.txt"}, "does not match"},
        {{"scalogram", "-o", "a.png", "a.txt", "b.txt"}, "needs -o DIR"},
        {{"scalogram", "-o", "/tmp", "-"}, "standard input needs -o OUT.png"},
        {{"scalogram", "-o", "/tmp", "a/x.txt", "b/x.wav"}, "would both be written to"},
        {{"extract", "a.edf"}, "extract needs -o"},
        {{"extract", "-o", "x.txt", "a.edf", "b.edf"}, "exactly one recording"},
        {{"extract", "--exact=1", "-o", "x.txt", "a.edf"}, "takes no value"},
        {{"extract", "--threshold=3", "-o", "x.txt", "a.edf"}, "unknown option --threshold"},
    };
    for (const auto& c : cases) {
        const BatchRun r = batch(c.args);
        // The first argument after the command is enough to find the case, and each case has at
        // least that one.
        EXPECT_EQ(r.code, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The examples of times are searched for as well as the options, so the help has to show how a
// unit is written and not only that --from and --to exist.
TEST(BatchFormatsUsage, HelpNamesEveryNewOption) {
    const BatchRun r = batch({"--help"});
    for (const char* word : {"extract",
                             "--format=",
                             "--channel=",
                             "--column=",
                             "--time-column=",
                             "--decimal-comma",
                             "--variable=",
                             "--rate=",
                             "--from=",
                             "--to=",
                             "--exact",
                             "--skip-rows=",
                             "--orientation=",
                             "--output-format=",
                             "--type=",
                             "-o DIR",
                             "12.5s",
                             "2min",
                             "1h",
                             "250ms"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

} // namespace
