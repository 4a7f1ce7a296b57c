// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch denoise --threshold=auto: the engine's frame denoiser behind every input and
// output format, the noise given, estimated on the file or on the reference piece, and the
// settings it refuses, with nothing written.

#include "batch.h"
#include "frame_denoise.h"
#include "noise_threshold.h"

#include "support/batch_in_process.h"
#include "support/folder_test.h"
#include "support/recording_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace recording_fixtures;

std::vector<double> parse(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// A signal with steps, a slow wave and white noise of standard deviation `sigma`.
std::vector<double> noisySteps(size_t n, double sigma, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(i / 40.0) + (i > n / 2 ? 1.0 : 0.0) + noise(generator);
    return x;
}

void writeExact(const fs::path& path, const std::vector<double>& x) {
    std::ofstream out(path);
    out.precision(17);
    for (double v : x)
        out << v << '\n';
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class BatchAuto : public FolderTest {};

TEST_F(BatchAuto, GivesTheEnginesResultWithTheNoiseEstimatedOrGiven) {
    const std::vector<double> x = noisySteps(3000, 0.2, 1);
    writeExact(dir / "x.txt", x);
    double sigma = 0;
    const std::vector<double> estimated = denoiseAuto(x, std::nullopt, frameGrid({}), &sigma);
    BatchRun r = batch({"denoise", "--threshold=auto", "--exact", "-o", "-", path("x.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sameBits(parse(r.out), estimated));
    // The estimate on white noise of 0.2 is near it (the steps and the wave hardly reach the
    // finest row).
    EXPECT_NEAR(sigma, 0.2, 0.02);
    // A noise of 0 keeps every coefficient: the input comes back to the last bit or two.
    r = batch({"denoise", "--threshold=auto", "--noise=0", "--exact", "-o", "-", path("x.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<double> back = parse(r.out);
    ASSERT_EQ(back.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(back[i], x[i], 1e-12 * 2.5) << "sample " << i; // 1e-12 of |x| <= 2.5
}

TEST_F(BatchAuto, TheReferencePieceGivesTheNoiseOfEveryFile) {
    // The piece's noise, not the file's: a file four times as noisy is denoised against the
    // piece's sigma, exactly as with that sigma given.
    const std::vector<double> piece = noisySteps(800, 0.1, 2), x = noisySteps(3000, 0.4, 3);
    writeExact(dir / "piece.txt", piece);
    writeExact(dir / "x.txt", x);
    const double pieceSigma = estimateNoise(piece.data(), static_cast<int64_t>(piece.size()));
    const BatchRun r = batch({"denoise", "--threshold=auto", "--reference", path("piece.txt"),
                              "--exact", "-o", "-", path("x.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(sameBits(parse(r.out), denoiseAuto(x, pieceSigma, frameGrid({}))));
}

TEST_F(BatchAuto, EveryChannelOfASoundFileComesBackWithNoNoise) {
    writeSound(dir / "duet.wav", stereoSound(2000));
    const Sound in = readSound(dir / "duet.wav");
    const BatchRun r = batch({"denoise", "--threshold=auto", "--noise=0", "--channel=all",
                              "--output-format=same", path("duet.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Sound out = readSound(dir / "duet.reco.wav");
    ASSERT_EQ(out.frames.size(), in.frames.size());
    // Written as 32-bit float: half a step of float at the sample's magnitude (at most 1).
    for (size_t i = 0; i < in.frames.size(); ++i)
        ASSERT_NEAR(out.frames[i], in.frames[i], std::ldexp(1.0, -24)) << "value " << i;
}

TEST_F(BatchAuto, RefusesWhatCannotBeDoneAndWritesNothing) {
    writeExact(dir / "x.txt", noisySteps(1000, 0.2, 4));
    writeExact(dir / "flat.txt", std::vector<double>(500, 3.0));
    const struct {
        std::vector<std::string> args;
        const char* input;
        int code;
        const char* says;
    } cases[] = {
        {{"--threshold=auto", "--threshold-value=1"}, "x.txt", 2, "both set the threshold"},
        {{"--noise=0.1"}, "x.txt", 2, "--noise gives the noise to --threshold=auto"},
        {{"--threshold=auto", "--noise=-1"}, "x.txt", 2, "--noise takes the noise's standard"},
        {{"--threshold=auto", "--noise=nan"}, "x.txt", 2, "--noise takes"},
        {{"--threshold=auto", "--noise=inf"}, "x.txt", 2, "--noise takes"},
        {{"--threshold=auto", "--max-scale=50"}, "x.txt", 2, "keeps every scale"},
        {{"--threshold=auto", "--reference", path("flat.txt")},
         "x.txt",
         2,
         "the noise cannot be estimated"},
        {{"--threshold=auto"}, "flat.txt", 1, "give the noise's standard deviation with --noise"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"denoise"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path(c.input));
        const BatchRun r = batch(args);
        EXPECT_EQ(r.code, c.code) << args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.reco.txt") || fs::exists(dir / "flat.reco.txt"))
            << args[1];
    }
}

} // namespace
