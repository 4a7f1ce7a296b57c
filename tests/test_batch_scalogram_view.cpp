// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch scalogram with and without a sampling rate: with one, the amplitude view (a
// tone reads its amplitude, in the signal's unit, on the row labelled with its frequency) on a
// frequency axis that rises upward; without one, the window's picture as it always was.

#include "amplitude_image.h"
#include "batch.h"
#include "log_grid.h"
#include "scale_frequency.h"
#include "streaming.h"

#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

int runScalogram(const std::vector<std::string>& args, std::string& err) {
    std::ostringstream out, messages;
    std::vector<std::string> all{"scalogram"};
    all.insert(all.end(), args.begin(), args.end());
    const int code = runBatch(all, out, messages);
    err = messages.str();
    return code;
}

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/tarvex-scalogram-view-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A text of whole lines, one value each.
void writeSamples(const fs::path& file, const std::vector<double>& x,
                  const std::string& head = "") {
    std::ofstream out(file);
    out << head;
    out.precision(17);
    for (const double v : x)
        out << v << '\n';
}

std::vector<double> tone(int n, double period, double amplitude) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(2 * M_PI * i / period + 0.4);
    return x;
}

struct SvgText {
    std::string text;
    double x, y; // on the page, in pixels from its top left corner
};

// The texts of an SVG that Qt's generator wrote, in document order, each placed by the
// transform of the group it lies in.
std::vector<SvgText> svgTexts(const std::string& svg) {
    static const std::regex element(
        R"re(<g [^>]*transform="matrix\(([^)]*)\)"|<text [^>]*x="([-0-9.e]+)" y="([-0-9.e]+)"[^>]*>([^<]*)</text>)re");
    std::vector<SvgText> texts;
    double m[6] = {1, 0, 0, 1, 0, 0};
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& e = *it;
        if (e[1].matched) {
            std::string values = e[1].str();
            std::replace(values.begin(), values.end(), ',', ' ');
            std::istringstream in(values);
            for (double& v : m)
                in >> v;
            continue;
        }
        const double x = std::stod(e[2].str()), y = std::stod(e[3].str());
        std::string text = e[4].str();
        text.erase(0, text.find_first_not_of(" \n"));
        text.erase(text.find_last_not_of(" \n") + 1);
        texts.push_back({text, m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
    }
    return texts;
}

// The labels of the left axis: the numbers after its title, up to the next text that is none,
// as (value, page y) pairs. Thousands are written "1,000".
std::vector<std::pair<double, double>> axisLabels(const std::vector<SvgText>& texts,
                                                  const std::string& title) {
    std::vector<std::pair<double, double>> labels;
    auto t =
        std::find_if(texts.begin(), texts.end(), [&](const SvgText& s) { return s.text == title; });
    if (t == texts.end())
        return labels;
    for (++t; t != texts.end(); ++t) {
        std::string digits = t->text;
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        char* end = nullptr;
        const double v = std::strtod(digits.c_str(), &end);
        if (digits.empty() || *end != '\0')
            break;
        labels.emplace_back(v, t->y);
    }
    return labels;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// With a rate the frequency labels rise upward (the highest at the top of the page) on both
// grids; without one the row indices keep the window's orientation (row 0 at the bottom).
TEST(BatchScalogramView, FrequencyLabelsRiseUpwardWithARate) {
    Folder dir;
    writeSamples(dir.path / "s.txt", tone(6000, 37.0, 1.0));
    struct Case {
        std::vector<std::string> options;
        std::string title;
        bool upward; // larger values higher on the page
    };
    const std::vector<Case> cases = {
        {{"--rate=250"}, "Frequency (Hz)", true},
        {{"--rate=8000", "--grid=log", "--voices=12"}, "Frequency (Hz)", true},
        {{"--rate=44100", "--grid=log", "--min-freq=100"}, "Frequency (Hz)", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--size=600x400", "-o", (dir.path / "s.svg").string(),
                                 (dir.path / "s.txt").string()});
        std::string err;
        ASSERT_EQ(runScalogram(args, err), 0) << err;
        const auto labels = axisLabels(svgTexts(readAll(dir.path / "s.svg")), c.title);
        ASSERT_GE(labels.size(), 3u) << c.options[0];
        for (size_t i = 1; i < labels.size(); ++i) {
            const auto [f0, y0] = labels[i - 1];
            const auto [f1, y1] = labels[i];
            // Higher frequencies higher up: smaller page y.
            EXPECT_EQ(f1 > f0, y1 < y0)
                << c.options[0] << ": " << f0 << " at " << y0 << ", " << f1 << " at " << y1;
            EXPECT_NE(f1, f0);
        }
    }
}

// The colour bar reads the amplitude view in the signal's unit: the recording's own (a units
// row under a CSV header), or "signal's unit" when the file gives none; without a rate it is the
// window's "Intensity".
TEST(BatchScalogramView, ColourBarNamesTheAmplitudeAndItsUnit) {
    Folder dir;
    const std::vector<double> x = tone(3000, 25.0, 2.0);
    std::string csv = "time,v\ns,mV\n";
    for (size_t i = 0; i < x.size(); ++i)
        csv += std::to_string(i / 500.0) + "," + std::to_string(x[i]) + "\n";
    std::ofstream(dir.path / "u.csv") << csv;
    writeSamples(dir.path / "p.txt", x);
    struct Case {
        std::vector<std::string> input;
        std::string title, absent;
    };
    const std::vector<Case> cases = {
        {{(dir.path / "u.csv").string()}, "Amplitude (mV)", "Intensity"},
        {{"--rate=500", (dir.path / "p.txt").string()}, "Amplitude (signal's unit)", "Intensity"},
        {{(dir.path / "p.txt").string()}, "Intensity", "Amplitude"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--size=500x300", "-o", (dir.path / "u.svg").string()};
        args.insert(args.end(), c.input.begin(), c.input.end());
        std::string err;
        ASSERT_EQ(runScalogram(args, err), 0) << err;
        const std::vector<SvgText> texts = svgTexts(readAll(dir.path / "u.svg"));
        auto has = [&](const std::string& s) {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const SvgText& t) { return t.text.find(s) == 0; });
        };
        EXPECT_TRUE(has(c.title)) << c.title;
        EXPECT_FALSE(has(c.absent)) << c.absent;
    }
}

// The amplitude view's image, as the export draws it: for tones of several periods and
// amplitudes on a grid of 24 rows an octave (2.9 % apart), the row where the middle columns are
// strongest stands for the tone's frequency within the grid's spacing and reads its amplitude
// within 3 %. Each column keeps the largest magnitude of its 4 samples; over the middle half's
// hundreds of periods some column holds a sample within a few hundredths of a period of a crest,
// under 0.2 % below it at 20 samples a period (cos(2 pi 0.01)). The rest of the 3 % is the
// kernel's sampling and the grid's step (tests/test_wavelet.cpp says how much).
TEST(BatchScalogramView, AmplitudeImageReadsTonesAtTheirFrequency) {
    const int voices = 24;
    const double spacing = std::pow(2.0, 1.0 / voices) - 1;
    const int n = 8000;
    for (const double period : {20.0, 63.0, 240.0})
        for (const double amplitude : {0.01, 1.0, 50.0}) {
            const StreamGrid grid = logStreamGrid(mexicanHatPeakScale(3.0 / period),
                                                  mexicanHatPeakScale(1.0 / period / 3), voices);
            const StreamedImage streamed =
                streamedScalogram(tone(n, period, amplitude), grid, 2000);
            const AmplitudeImage view = amplitudeImage(streamed, grid.scales);
            size_t ridge = 0;
            double height = 0.0;
            for (int r = 0; r < view.image.rows; ++r)
                for (int c = view.image.cols / 4; c < 3 * view.image.cols / 4; ++c)
                    if (view.image.at<double>(r, c) > height) {
                        height = view.image.at<double>(r, c);
                        ridge = static_cast<size_t>(r);
                    }
            const double f = scaleFrequency(grid.scales[ridge]);
            EXPECT_TRUE(ref::nearRel(f, 1.0 / period, 1.0 / period, spacing))
                << "period " << period << ": ridge at period " << 1.0 / f;
            EXPECT_TRUE(ref::nearRel(height, amplitude, amplitude, 0.03))
                << "period " << period << ", amplitude " << amplitude << ": " << height;
            EXPECT_LE(view.max, amplitude * 1.03);
        }
}
