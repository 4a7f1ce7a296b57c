// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: the real program under a virtual X display, found by its window class, looked at
// through a screenshot and closed the way a window manager closes it.

#include "analysis.h"
#include "signal_file.h"
#include "support/x11_window.h"
#include "wavelet.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// A private Xvfb server on a free display number that the server chooses itself and writes to
// its standard output once it accepts connections (no race with another server over lock files).
class VirtualDisplay {
public:
    VirtualDisplay() {
        server.start("Xvfb",
                     {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        if (!server.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        if (!number.contains('\n')) {
            server.kill();
            server.waitForFinished();
            return;
        }
        name = ":" + QString::fromLatin1(number.trimmed());
        auto c = std::make_unique<x11::Connection>(name.toStdString());
        if (c->ok())
            x = std::move(c);
    }
    ~VirtualDisplay() {
        x.reset();
        server.terminate();
        server.waitForFinished(5000);
    }
    std::unique_ptr<x11::Connection> x;
    QString name;

private:
    QProcess server;
};

struct Screenshot {
    QImage image;
    // Counts pixels of rows [y0, y1) that satisfy `pred` on their red, green and blue values.
    template <typename Pred> int count(int y0, int y1, Pred pred) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                n += pred(qRed(c), qGreen(c), qBlue(c)) ? 1 : 0;
            }
        return n;
    }
};

Screenshot grab(x11::Connection& x, const x11::Found& w) {
    const std::string pixels = x.grabRgb32(w);
    QImage image(reinterpret_cast<const uchar*>(pixels.data()), w.width, w.height,
                 QImage::Format_RGB32);
    return {image.copy()};
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.x) << "no virtual display could be started";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.name);
        env.remove("QT_QPA_PLATFORM");
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(dir.path());
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }
    x11::Found startAndFindWindow() {
        app.start(TARVEX_BINARY, QStringList());
        EXPECT_TRUE(app.waitForStarted(10000));
        const x11::Found w = x.x->waitForWindow("tarvex", 30000);
        // Let the first paint, with the spectrogram's render threads, finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return w;
    }
    void closeAndExpectCleanExit(const x11::Found& w) {
        x.x->requestClose(w.window);
        ASSERT_TRUE(app.waitForFinished(20000))
            << "the program did not end after its window closed";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }

    // Runs xdotool on the virtual display; the program's windows take keys from it as from a user.
    void xdotool(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.name);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
    }
    // Focuses the main window and presses a key combination. Without a window manager nothing
    // gives the focus back to the main window after a dialog closes.
    void pressOnMainWindow(const x11::Found& w, const QString& keys) {
        xdotool({"windowfocus", "--sync", QString::number(w.window)});
        xdotool({"key", keys});
    }
    // Types a file name into the dialog that `keys` opens and presses Return.
    void answerFileDialog(const x11::Found& w, const QString& keys, const QString& name) {
        pressOnMainWindow(w, keys);
        ASSERT_TRUE(x.x->waitForWindowCount("tarvex", 2, 20000))
            << "no dialog for " << keys.toStdString();
        ASSERT_TRUE(x.x->waitForFocusAwayFrom(w.window, 20000))
            << "the dialog for " << keys.toStdString() << " did not take the focus";
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // its line edit, inside it
        xdotool({"type", "--delay", "10", name});
        xdotool({"key", "Return"});
        ASSERT_TRUE(x.x->waitForWindowCount("tarvex", 1, 20000)) << "the dialog stayed open";
    }

    VirtualDisplay x;
    QTemporaryDir dir;
    QProcess app;
};

TEST_F(EndToEnd, StartUpShowsBothPlotsAt1280By720AndExitsCleanly) {
    const x11::Found w = startAndFindWindow();
    ASSERT_NE(w.window, 0u) << "no tarvex window appeared";
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 720);

    const Screenshot shot = grab(*x.x, w);
    const QString path = QDir(QString(TARVEX_ARTIFACT_DIR)).filePath("e2e_startup.png");
    shot.image.save(path);
    const int h = shot.image.height();
    // The red "sgnl" curve in the upper third, the steel-blue scalogram in the lower half.
    const int red =
        shot.count(0, h / 3, [](int r, int g, int b) { return r > 200 && g < 90 && b < 90; });
    const int blue = shot.count(h / 2, h, [](int r, int, int b) { return b > r + 40 && b > 120; });
    EXPECT_GT(red, 500) << "no red curve in " << path.toStdString();
    EXPECT_GT(blue, 100000) << "no scalogram in " << path.toStdString();

    closeAndExpectCleanExit(w);
}

TEST_F(EndToEnd, OpensReconstructsAndSavesWithTheKeyboard) {
    // A 300-sample signal in the program's working folder, where its dialogs start.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += formatSample(std::sin(i / 5.0) + 0.1 * std::cos(i * 1.7)) + "\n";
    QFile input(dir.filePath("input.txt"));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(text.data(), static_cast<qint64>(text.size()));
    input.close();

    const x11::Found w = startAndFindWindow();
    ASSERT_NE(w.window, 0u);
    answerFileDialog(w, "alt+o", "input.txt");
    pressOnMainWindow(w, "alt+r");
    answerFileDialog(w, "alt+s", "output.txt");

    const QString outPath = dir.filePath("output.txt");
    for (int i = 0; i < 100 && !QFile::exists(outPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QFile output(outPath);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << "nothing was saved";
    const QList<QByteArray> lines = output.readAll().split('\n');
    closeAndExpectCleanExit(w);

    // The reconstruction at the start-up settings (threshold 0 %, scales 0 % to 100 %).
    const ParseResult parsed = parseSignalText(text);
    ASSERT_EQ(parsed.status, ParseStatus::Ok);
    const Analysis a = analyseSignal(parsed.samples);
    const ReconstructionWindow rw = reconstructionWindow(a.scales, a.coefMin, a.coefMax, 0, 0, 100);
    const cv::Mat expected = reconstructSignal(parsed.samples, a.coefs, a.scales, rw.minScale,
                                               rw.maxScale, rw.threshold);
    ASSERT_EQ(lines.size(), 301); // 300 lines, each ended by a line break
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(lines[i].toStdString(), formatSample(expected.at<double>(0, i))) << "line " << i;
}

} // namespace
