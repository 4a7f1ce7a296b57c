// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch on long signals: the streamed scalogram is the window's picture, events stay
// visible in narrow images, --grid-length, the memory check, and interrupted runs.

#include "analysis.h"
#include "analysis_state.h"
#include "batch.h"
#include "grid_options.h"
#include "input.h"
#include "memory_budget.h"
#include "plot.h"
#include "signal_file.h"
#include "streamed.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_plot_renderer.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <regex>
#include <sstream>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeSignal(const QString& path, const std::vector<double>& x) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write test file");
    const std::string text = formatSignalText(x.data(), x.size());
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::vector<double> wave(int n) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(i / 9.0) + 0.3 * std::sin(i / 70.0) + 0.2 * std::cos(i * 1.3);
    return x;
}

// A process whose child takes SIGINT and SIGTERM with their default action, whatever the test
// inherited: a shell starts a background job with SIGINT ignored, and an ignored signal stays
// ignored across exec, so the signal this test sends would otherwise do nothing.
class DefaultSignalsProcess : public QProcess {
protected:
    void setupChildProcess() override { // in the child, between fork and exec
        sigset_t both;
        sigemptyset(&both);
        for (int s : {SIGINT, SIGTERM}) {
            std::signal(s, SIG_DFL);
            sigaddset(&both, s);
        }
        sigprocmask(SIG_UNBLOCK, &both, nullptr);
    }
};

int batch(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runBatch(args, out, err);
    if (code != 0)
        qWarning("%s", err.str().c_str());
    return code;
}

// The window's spectrogram of `x` from the in-memory analysis (every row, the whole image),
// drawn as tarvex-batch draws a PNG with the default options.
QImage inMemoryPicture(const std::vector<double>& x, int width, int height) {
    std::vector<double> copy = x;
    installAnalysis(std::move(copy), analyseSignal(x));
    Plot plot;
    plot.setColorMap(0);
    plot.showSpectrogram(true);
    plot.showContour(false);
    plot.setAxisScale(QwtPlot::xBottom, 0.0, static_cast<double>(x.size()));
    plot.setAxisScale(QwtPlot::yLeft, 0.0, kScaleCount);
    plot.resize(width, height);
    plot.replot();
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QwtPlotRenderer().render(&plot, &painter, QRectF(0, 0, width, height));
    return image;
}

// The x positions where two images of one size differ, in runs of neighbouring columns.
std::vector<std::pair<int, int>> differingColumnRuns(const QImage& a, const QImage& b) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < a.width(); ++x) {
        bool differs = false;
        for (int y = 0; y < a.height() && !differs; ++y)
            differs = a.pixel(x, y) != b.pixel(x, y);
        if (!differs)
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

} // namespace

class TestBatchStreaming : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    std::string path(const QString& name) { return dir.filePath(name).toStdString(); }

private slots:
    // Where every pixel column holds at most one sample, the picture is pixel for pixel the one
    // drawn from the whole in-memory image.
    void scalogramIsTheWindowsPicture_data() {
        QTest::addColumn<int>("samples");
        QTest::newRow("500 samples") << 500;
        QTest::newRow("1000 samples, fine scales apply to denoising only") << 1000;
    }
    void scalogramIsTheWindowsPicture() {
        QFETCH(int, samples);
        writeSignal(dir.filePath("picture.txt"), wave(samples));
        // The samples as the file holds them, to 6 digits.
        const std::vector<double> x =
            parseSignalText(readAll(dir.filePath("picture.txt")).toStdString()).samples;
        QCOMPARE(batch({"scalogram", "-o", path("picture.png"), path("picture.txt")}), 0);
        const QImage streamed(dir.filePath("picture.png"));
        const QImage memory = inMemoryPicture(x, 1200, 600);
        QCOMPARE(streamed.size(), memory.size());
        QCOMPARE(streamed.convertToFormat(QImage::Format_ARGB32), memory);
    }

    // A spike in a signal of many samples per pixel is drawn: two spikes in an otherwise silent
    // signal change only the few pixel columns at their places (a pixel is 90 samples, the
    // grid's longest kernel 400).
    void aSpikeStaysVisibleInANarrowImage() {
        const int n = 40000;
        std::vector<QImage> images;
        for (const int at : {10007, 29989}) {
            std::vector<double> x(n, 0.0);
            x[at] = 3.0;
            writeSignal(dir.filePath("spike.txt"), x);
            QCOMPARE(batch({"scalogram", "--grid-length=400", "--size=500x300", "-o",
                            path("spike.png"), path("spike.txt")}),
                     0);
            images.emplace_back(dir.filePath("spike.png"));
        }
        const auto runs = differingColumnRuns(images[0], images[1]);
        QCOMPARE(runs.size(), size_t(2));
        for (const auto& [from, to] : runs)
            QVERIFY2(to - from <= 6, qPrintable(QString("columns %1-%2").arg(from).arg(to)));
        // In the order of the samples, about half the canvas apart.
        QVERIFY(runs[1].first - runs[0].first > 150);
    }

    // The grid of the whole length, in samples or as a time at the rate, is the default grid; a
    // shorter grid is another analysis.
    void gridLengthOfTheWholeSignalIsTheDefault() {
        writeSignal(dir.filePath("g.txt"), wave(1500));
        QDir(dir.path()).mkpath("default");
        QDir(dir.path()).mkpath("whole");
        QDir(dir.path()).mkpath("piece");
        QDir(dir.path()).mkpath("time");
        for (const auto& [folder, grid] : {std::pair<const char*, const char*>{"default", nullptr},
                                           {"whole", "1500"},
                                           {"piece", "300"},
                                           {"time", "10s"}}) {
            std::vector<std::string> args{"denoise", "--threshold=20", "-o", path(folder)};
            if (grid)
                args.push_back(std::string("--grid-length=") + grid);
            if (folder == std::string("time"))
                args.push_back("--rate=150"); // 10 s are the whole 1500 samples
            args.push_back(path("g.txt"));
            QCOMPARE(batch(args), 0);
        }
        const QByteArray byDefault = readAll(dir.filePath("default/g.reco.txt"));
        QCOMPARE(byDefault.count('\n'), 1500);
        QCOMPARE(readAll(dir.filePath("whole/g.reco.txt")), byDefault);
        QCOMPARE(readAll(dir.filePath("time/g.reco.txt")), byDefault);
        QVERIFY(readAll(dir.filePath("piece/g.reco.txt")) != byDefault);
    }

    // A signal too long for the memory is refused naming the longest that fits, and the grid
    // length with which it would; the streamed form's need is what is compared.
    void theMemoryCheckNamesWhatWouldFit() {
        const uint64_t n = 3000000;
        const auto need = [](uint64_t samples, uint64_t grid) {
            return commandBytes(MemoryPlan::denoise(grid), samples);
        };
        const uint64_t available = need(n, 0) / 3;
        const uint64_t budget = available + n * sizeof(double); // the signal is already held
        const std::string message = fileMessage(
            "long.txt", memoryRefusal(MemoryPlan::denoise(0), n, available, optionWords()));
        const std::regex says("long.txt: .* has 3000000 samples, but the longest .* has ([0-9]+) "
                              "samples. With --grid-length=([0-9]+) or less, it fits\\.$");
        std::smatch m;
        QVERIFY2(std::regex_search(message, m, says), message.c_str());
        const uint64_t longest = std::stoull(m[1]), grid = std::stoull(m[2]);
        QVERIFY(need(longest, 0) <= budget);
        QVERIFY(need(longest + 1, 0) > budget);
        QVERIFY(need(n, grid) <= budget);
        QVERIFY(need(n, grid + 1) > budget);
        QCOMPARE(memoryRefusal(MemoryPlan::denoise(2500), n, available, optionWords()),
                 std::string());
        QCOMPARE(memoryRefusal(MemoryPlan::denoise(0), n, 3 * available, optionWords()),
                 std::string());
    }

    // The search for the longest that fits names a length that fits, with every shorter one,
    // where the need grows, jumps, or falls back past a stretch that does not fit (as a need could
    // where the layout changes with the length); the answers are checked one by one.
    void theLongestThatFitsIsFoundWhereTheNeedIsNotMonotone() {
        struct Case {
            const char* name;
            std::function<bool(uint64_t)> fits;
        };
        const std::vector<Case> cases = {
            {"grows", [](uint64_t n) { return n <= 1234; }},
            {"jumps", [](uint64_t n) { return n < 900 ? n <= 1500 : n + 5000 <= 1500; }},
            {"falls just past a stretch that does not fit",
             [](uint64_t n) { return n <= 1500 && (n < 1400 || n >= 1480); }},
            {"falls far past it", [](uint64_t n) { return n < 1000 ? n <= 700 : n - 600 <= 700; }},
        };
        for (const Case& c : cases) {
            const uint64_t found = largestThatFits(0, 2000, c.fits);
            uint64_t firstFailing = 0;
            while (firstFailing <= 2000 && c.fits(firstFailing))
                ++firstFailing;
            QVERIFY2(found + 1 == firstFailing, c.name);
        }
    }

    // On a grid of 8000 samples the need jumps thirtyfold where the signal turns from one block to
    // many (about 56,800 samples): the length named at budgets below, inside and past the jump is
    // the longest whose need, with its 1/128 to spare, fits.
    void theLengthNamedFitsWhereTheNeedJumps() {
        const MemoryPlan plan = MemoryPlan::denoise(8000);
        const uint64_t n = 10000000, held = n * sizeof(double);
        const auto spared = [&](uint64_t samples) {
            const uint64_t need = commandBytes(plan, samples);
            return need + need / 128;
        };
        for (const uint64_t mib : {200, 400, 700}) {
            const uint64_t budget = mib << 20;
            const std::string refusal = memoryRefusal(plan, n, budget - held, optionWords());
            const std::regex says("has ([0-9]+) samples\\.");
            std::smatch m;
            QVERIFY2(std::regex_search(refusal, m, says), refusal.c_str());
            const uint64_t named = std::stoull(m[1]);
            QVERIFY(named > 40000 && named < n);
            QVERIFY(spared(named) <= budget);
            QVERIFY(spared(named + 1) > budget);
            // Below the jump where the first length past it does not fit, past it where it does.
            QCOMPARE(named<60000, spared(60000)> budget);
        }
    }

    // A scalogram too large for the memory left is refused naming the largest size of the same
    // proportions that fits; a signal too long at any size, naming the length that fits.
    void theMemoryCheckNamesTheSizeThatWouldFit() {
        const uint64_t n = 100000;
        const MemoryPlan large = MemoryPlan::scalogram(0, 20000, 10000);
        const uint64_t available = commandBytes(MemoryPlan::scalogram(0, 4000, 2000), n);
        const uint64_t budget = available + n * sizeof(double);
        const std::string message = memoryRefusal(large, n, available, optionWords());
        const std::regex says(
            "A scalogram of 20000x10000 pixels .*\\nWith --size=([0-9]+)x([0-9]+) "
            "or smaller, it fits.");
        std::smatch m;
        QVERIFY2(std::regex_search(message, m, says), message.c_str());
        const int w = std::stoi(m[1]), h = std::stoi(m[2]);
        QCOMPARE(h, w / 2);
        QVERIFY(w >= 4000 && w < 20000);
        QVERIFY(commandBytes(MemoryPlan::scalogram(0, w, h), n) <= budget);
        QVERIFY(commandBytes(MemoryPlan::scalogram(0, w + 1, (w + 1) / 2), n) > budget);
        // Reading stops only where no size would help: this signal is read, then refused.
        QVERIFY(readingLimit(large, available) > n);
        // The raster alone: 16 bytes a pixel at least.
        QVERIFY(commandBytes(large, 1) >= uint64_t(20000) * 10000 * 16);
        const std::string tooLong =
            memoryRefusal(MemoryPlan::scalogram(0, 16, 16), n, 1 << 20, optionWords());
        QVERIFY2(tooLong.find("The signal has 100000 samples, but the longest") !=
                     std::string::npos,
                 tooLong.c_str());
    }

    // extract holds the samples and their text: 13 bytes a line, 25 with --exact. The length
    // named leaves 1/128 of its need to spare: 10,000 bytes left beside the 8,000 of the samples
    // held take 850 lines of 8 + 13 bytes (850 x 21 = 17,850, and 139 to spare, fit in 18,000;
    // 851 x 21 = 17,871 and 139 do not).
    void extractsMemoryIsTheSamplesAndTheirText() {
        QCOMPARE(commandBytes(MemoryPlan::extract(false), 1000), uint64_t(1000 * (8 + 13)));
        QCOMPARE(commandBytes(MemoryPlan::extract(true), 1000), uint64_t(1000 * (8 + 25)));
        const std::string refusal =
            memoryRefusal(MemoryPlan::extract(false), 1000, 10 * 1000, optionWords());
        QVERIFY2(refusal.find("has 1000 samples, but the longest signal this machine has memory to "
                              "write as text has 850 samples") != std::string::npos,
                 refusal.c_str());
    }

    // denoise holds the samples, the result as doubles and the result's text: on a grid of a
    // fixed length, whose working set does not grow with the signal, each further sample costs
    // 8 + 8 + 13 bytes (8 + 8 + 25 with --exact), and the whole at least that much a sample.
    void denoisesMemoryIsTheSamplesTheResultAndItsText() {
        for (const bool exact : {false, true}) {
            MemoryPlan plan = MemoryPlan::denoise(1000);
            plan.exact = exact;
            const uint64_t perSample = 8 + 8 + (exact ? 25 : 13);
            const uint64_t shorter = 1000000, longer = 3000000;
            QCOMPARE(commandBytes(plan, longer) - commandBytes(plan, shorter),
                     (longer - shorter) * perSample);
            QVERIFY(commandBytes(plan, shorter) > shorter * perSample);
        }
    }

    // The real program stopped by a signal while it computes leaves the previous result as it
    // was, or no result where there was none, and nothing else.
    void anInterruptedRunLeavesTheOldOutputOrNone_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("previous");
        QTest::newRow("SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGKILL") << int(SIGKILL) << true;
        QTest::newRow("SIGKILL, no previous result") << int(SIGKILL) << false;
    }
    void anInterruptedRunLeavesTheOldOutputOrNone() {
        QFETCH(int, signal);
        QFETCH(bool, previous);
        QTemporaryDir here;
        writeSignal(here.filePath("long.txt"), wave(400000));
        const QByteArray old("1\n2\n3\n");
        if (previous) {
            QFile f(here.filePath("long.reco.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        DefaultSignalsProcess p;
        p.start(TARVEX_BATCH_BINARY, {"denoise", "--threshold=20", here.filePath("long.txt")});
        QVERIFY(p.waitForStarted());
        QTest::qWait(700);
        QCOMPARE(p.state(), QProcess::Running); // still computing
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        if (previous)
            QCOMPARE(readAll(here.filePath("long.reco.txt")), old);
        const QStringList expected =
            previous ? QStringList{"long.reco.txt", "long.txt"} : QStringList{"long.txt"};
        QCOMPARE(QDir(here.path()).entryList(QDir::Files), expected);
    }
};

QTEST_MAIN(TestBatchStreaming)
#include "test_batch_streaming.moc"
