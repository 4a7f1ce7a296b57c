// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch: the same results as the window, failures that stop nothing, inputs that are
// never overwritten, usage errors, and scalograms in three formats.

#include "analysis.h"
#include "batch.h"
#include "gui_fixture.h"
#include "input.h"
#include "memory_budget.h"
#include "messages.h"
#include "progress.h"
#include "reference.h"
#include "signal_file.h"
#include "streamed.h"
#include "support/small_filesystem.h"
#include "wave_window.h"

#include <QImage>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeText(const QString& path, const std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write test file");
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::string signalText(int n, double phase) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += formatSample(std::sin(i / 9.0 + phase) + 0.2 * std::cos(i * 1.3)) + "\n";
    return text;
}

struct Run {
    int code;
    std::string out, err;
};

// A PDF document title as the writer stores it: UTF-16 with a byte-order mark.
QByteArray pdfTitle(const QString& title) {
    QByteArray utf16("\xfe\xff", 2);
    for (const QChar c : title)
        utf16 += QByteArray(1, char(c.unicode() >> 8)) + char(c.unicode() & 0xff);
    return "/Title (" + utf16 + ")";
}

Run batch(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runBatch(args, out, err);
    return {code, out.str(), err.str()};
}

// The program where an unprivileged user can run it: the build may lie in a folder that only root
// may enter (a checkout in /root), so a copy in a temporary folder open to everyone.
QString programForEveryone() {
    static QTemporaryDir dir;
    static const QString copy = [] {
        const QFileDevice::Permissions open(0x7755);
        QFile::setPermissions(dir.path(), open);
        const QString c = dir.filePath("tarvex-batch");
        if (!QFile::copy(TARVEX_BATCH_BINARY, c) || !QFile::setPermissions(c, open))
            qFatal("tarvex-batch could not be copied for an unprivileged user");
        return c;
    }();
    return copy;
}

// The real program, run by the shell `script` ("$0" is the program, "$@" the arguments), as an
// unprivileged user when `unprivileged` and the test runs as root (permissions do not bind root).
Run program(const QString& script, const QStringList& args, bool unprivileged = false) {
    const bool dropped = unprivileged && geteuid() == 0;
    QStringList command{"-c", script, dropped ? programForEveryone() : TARVEX_BATCH_BINARY};
    command += args;
    QString shell = "/bin/sh";
    if (dropped) {
        command =
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh"} + command;
        shell = "setpriv";
    }
    QProcess p;
    p.start(shell, command);
    if (!p.waitForFinished(120000))
        qFatal("tarvex-batch did not finish");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// A folder of its own that an unprivileged user may enter and write, for tests that drop
// privileges.
struct SharedFolder {
    QTemporaryDir dir;
    SharedFolder() { QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

} // namespace

class TestBatch : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    std::string path(const char* name) { return dir.filePath(name).toStdString(); }

private slots:
    void initTestCase() { analyseStartUpSignal(); }

    // With --reference naming the file itself, the piece's grid and threshold are the file's:
    // the same bytes, also past 1000 samples where the fine scales come in.
    void denoiseWritesExactlyWhatTheWindowSaves_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<bool>("reference");
        QTest::newRow("defaults") << 700 << 0 << 0 << 100 << false;
        QTest::newRow("band and threshold") << 700 << 20 << 10 << 50 << false;
        QTest::newRow("largest scale, 100 %") << 700 << 100 << 100 << 100 << false;
        QTest::newRow("reference, band and threshold") << 700 << 20 << 10 << 50 << true;
        QTest::newRow("reference, fine scales") << 1300 << 15 << 0 << 40 << true;
        QTest::newRow("reference, 100 %") << 700 << 100 << 0 << 100 << true;
    }
    void denoiseWritesExactlyWhatTheWindowSaves() {
        QFETCH(int, samples);
        QFETCH(int, threshold);
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(bool, reference);
        writeText(dir.filePath("same.txt"), signalText(samples, 0.3));

        WaveWindow window;
        QVERIFY(window.openSignalFile(dir.filePath("same.txt")));
        for (QSlider* s : window.control1Widget->findChildren<QSlider*>())
            s->setValue(threshold);
        window.maxScaleSlider->setValue(hi);
        window.minScaleSlider->setValue(lo);
        window.addRec();
        QVERIFY(window.saveReconstruction(dir.filePath("from-window.txt")));

        QDir(dir.path()).mkdir("out");
        std::vector<std::string> args{
            "denoise",          "--threshold",   std::to_string(threshold), "--min-scale",
            std::to_string(lo), "--max-scale",   std::to_string(hi),        "-o",
            path("out"),        path("same.txt")};
        if (reference)
            args.push_back("--reference=" + path("same.txt"));
        const Run r = batch(args);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.empty());
        QCOMPARE(readAll(dir.filePath("out/same.reco.txt")),
                 readAll(dir.filePath("from-window.txt")));
    }

    // --verbose names the grid and the absolute threshold; that threshold given back with
    // --threshold-value on the piece's grid gives the same result as --reference.
    void theReferencesThresholdIsPrintedAndCarriesOver() {
        writeText(dir.filePath("piece.txt"), signalText(900, 0.5));
        writeText(dir.filePath("long.txt"), signalText(6000, 0.1));
        QDir(dir.path()).mkdir("carried");
        const Run r = batch({"denoise", "--reference", path("piece.txt"), "--threshold=25",
                             "--max-scale=40", "--verbose", "-o", "-", path("long.txt")});
        QCOMPARE(r.code, 0);
        std::smatch m;
        QVERIFY2(std::regex_search(r.err, m,
                                   std::regex(": grid: 800 scales, the window's for 900 samples "
                                              "\\(1 to [0-9.]+\\)\n.*long.txt: threshold: "
                                              "([0-9.e-]+) \\(25 % of the largest coefficient "
                                              "magnitude of .*piece.txt\\)\n$")),
                 r.err.c_str());
        const Run v = batch({"denoise", "--grid-length=900", "--threshold-value", m[1].str(),
                             "--max-scale=40", "-o", "-", path("long.txt")});
        QCOMPARE(v.code, 0);
        QCOMPARE(v.out, r.out);
        // A threshold of 0 % of anything keeps every coefficient, as --threshold-value=0 does.
        const Run zero =
            batch({"denoise", "--threshold-value=0", "--verbose", "-o", "-", path("long.txt")});
        QVERIFY2(zero.err.find("threshold: 0 (--threshold-value)") != std::string::npos,
                 zero.err.c_str());
        QCOMPARE(zero.out, batch({"denoise", "-o", "-", path("long.txt")}).out);
    }

    // --reference takes the threshold from the piece, not from the file it is applied to: a
    // spike far after the piece, beyond twice the longest kernel's reach (the coefficients it
    // touches, and the samples those rebuild), changes nothing from the file's start to past the
    // piece, where a percentage of the file's largest coefficient (the spike's) would zero most.
    // Compared to 1e-9 of the signal's amplitude: the blocks' DFTs carry rounding of the spike's
    // size (1e-16 of it, 40) into every sample, far below that.
    void aFarSpikeChangesNothingNearTheReference() {
        std::ostringstream piece, plain, spiked;
        const int n = 8000, from = 1000, to = 1900, spike = 6000;
        for (int i = 0; i < n; ++i) {
            const std::string v = formatSample(std::sin(i / 9.0) + 0.2 * std::cos(i * 1.3)) + "\n";
            if (i >= from && i < to)
                piece << v;
            plain << v;
            spiked << (i >= spike && i < spike + 50 ? std::string("40\n") : v);
        }
        writeText(dir.filePath("far-piece.txt"), piece.str());
        writeText(dir.filePath("far-plain.txt"), plain.str());
        writeText(dir.filePath("far-spiked.txt"), spiked.str());
        const auto denoised = [&](const char* file, std::string* err = nullptr) {
            const Run r = batch({"denoise", "--reference=" + path("far-piece.txt"),
                                 "--threshold=20", "--exact", "--verbose", "-o", "-", path(file)});
            if (r.code != 0)
                qFatal("%s", r.err.c_str());
            if (err)
                *err = r.err;
            return parseSignalText(r.out).samples;
        };
        std::string err;
        const std::vector<double> before = denoised("far-plain.txt", &err);
        const std::vector<double> after = denoised("far-spiked.txt");
        std::smatch m;
        QVERIFY2(std::regex_search(err, m, std::regex("\\(1 to ([0-9.]+)\\)")), err.c_str());
        const int reach = static_cast<int>(std::ceil(5.0 * std::stod(m[1].str())));
        const int kept = spike - 2 * reach;
        QVERIFY2(kept >= to + 1000, err.c_str()); // the fixture keeps the spike far enough
        QCOMPARE(int(before.size()), n);
        QCOMPARE(int(after.size()), n);
        double largest = 0.0;
        for (int i = from; i < to; ++i)
            largest = std::max(largest, std::abs(before[i]));
        QVERIFY(largest > 0.1); // the piece keeps its tone: a change would show
        for (int i = 0; i < kept; ++i)
            QVERIFY2(ref::nearRel(after[i], before[i], 1.2, 1e-9), // 1.2: the amplitude
                     qPrintable(QString("sample %1: %2, %3").arg(i).arg(after[i]).arg(before[i])));
    }

    // A logarithmic grid reads frequencies in Hz with a rate, in cycles per sample without; a band
    // the wavelet cannot reach fails that file only, and an unreadable reference stops the run.
    void logarithmicGridsAndTheirFailures() {
        writeText(dir.filePath("tone.txt"), signalText(3000, 0.2));
        const std::string tone = path("tone.txt");
        Run r = batch({"denoise", "--grid=log", "--rate=250", "--min-freq=2", "--max-freq=100",
                       "--voices=8", "--verbose", "-o", "-", tone});
        QCOMPARE(r.code, 0);
        // 100 Hz lies above scale 1's (sqrt(2) / (2 pi) cycles per sample, 56.27 Hz at 250 Hz):
        // the grid starts at scale 1 and ends on the last eighth of an octave above 2 Hz.
        const double top = std::sqrt(2.0) / (2 * M_PI) * 250;
        const int rows = static_cast<int>(std::floor(8 * std::log2(top / 2))) + 1;
        QVERIFY2(r.err.find("grid: " + std::to_string(rows) +
                            " scales, 8 per octave, from 1 to ") != std::string::npos,
                 r.err.c_str());
        QVERIFY2(r.err.find("(56.27 Hz to 2.09") != std::string::npos, r.err.c_str());
        r = batch({"denoise", "--grid=log", "--min-freq=0.01", "--verbose", "-o", "-", tone});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.find("(0.2251 cycles per sample to 0.01") != std::string::npos,
                 r.err.c_str());
        r = batch({"denoise", "--grid=log", "--min-freq=0.3", "-o", "-", tone});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.find("tone.txt: --min-freq: 0.3 cycles per sample is at or above the "
                            "highest frequency the wavelet resolves") != std::string::npos,
                 r.err.c_str());
        r = batch({"denoise", "--reference", path("absent.txt"), "-o", "-", tone});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.find("absent.txt") != std::string::npos && r.out.empty(), r.err.c_str());
        r = batch({"scalogram", "--grid=log", "--voices=4", "-o", path("tone.png"), tone});
        QCOMPARE(r.code, 0);
        QVERIFY(!QImage(dir.filePath("tone.png")).isNull());
    }

    void aFailingFileStopsNoOther() {
        writeText(dir.filePath("one.txt"), signalText(300, 0.0));
        writeText(dir.filePath("two.txt"), "1 2 three\n");
        writeText(dir.filePath("three.txt"), signalText(400, 1.0));
        const Run r = batch(
            {"denoise", path("one.txt"), path("two.txt"), path("missing.txt"), path("three.txt")});
        QCOMPARE(r.code, 1);
        QVERIFY(QFileInfo::exists(dir.filePath("one.reco.txt")));
        QVERIFY(QFileInfo::exists(dir.filePath("three.reco.txt")));
        QVERIFY(!QFileInfo::exists(dir.filePath("two.reco.txt")));
        QVERIFY2(r.err.find(path("two.txt") + ":1:5: 'three' is not a number\n") !=
                     std::string::npos,
                 r.err.c_str());
        QVERIFY2(r.err.find("tarvex-batch: " + path("missing.txt") +
                            ": File not found or can't be opened. Please try another data file.") !=
                     std::string::npos,
                 r.err.c_str());
        QCOMPARE(readAll(dir.filePath("one.reco.txt")).count('\n'), 300);
    }

    void anInputIsNeverOverwritten() {
        // "x.txt" would be written as "x.reco.txt", which is itself an input here.
        writeText(dir.filePath("x.txt"), signalText(200, 0.5));
        const std::string second = signalText(250, 0.7);
        writeText(dir.filePath("x.reco.txt"), second);
        const Run r = batch({"denoise", path("x.txt"), path("x.reco.txt")});
        QCOMPARE(r.code, 1);
        QCOMPARE(readAll(dir.filePath("x.reco.txt")), QByteArray::fromStdString(second));
        QVERIFY(QFileInfo::exists(dir.filePath("x.reco.reco.txt")));
        QCOMPARE(r.err, "tarvex-batch: " + path("x.txt") + ": File couldn't be saved to " +
                            path("x.reco.txt") + ". It is one of the input files.\n");
        QCOMPARE(QDir(dir.path()).entryList({"*.XXXXXX", "*.reco.txt.*"}, QDir::Files).size(), 0);
    }

    // Two inputs with one output name: refused before anything is written, naming both.
    void inputsSharingAnOutputNameAreRefused_data() {
        QTest::addColumn<QStringList>("inputs"); // relative to the test folder
        QTest::addColumn<bool>("intoOut");
        QTest::newRow("same name in two folders, -o")
            << QStringList{"a/run.txt", "b/run.txt"} << true;
        QTest::newRow("same stem, other extension") << QStringList{"run.txt", "run.dat"} << false;
        QTest::newRow("the same file twice") << QStringList{"run.txt", "./run.txt"} << false;
        QTest::newRow("through a link to the folder")
            << QStringList{"a/run.txt", "l/run.dat"} << false; // l -> a
        QTest::newRow("through a link, in another form")
            << QStringList{"l/../a/run.txt", "a/./run.dat"} << false;
    }
    void inputsSharingAnOutputNameAreRefused() {
        QFETCH(QStringList, inputs);
        QFETCH(bool, intoOut);
        QTemporaryDir here;
        QDir(here.path()).mkpath("a");
        QDir(here.path()).mkpath("b");
        QDir(here.path()).mkpath("out");
        QVERIFY(QFile::link("a", here.filePath("l")));
        std::vector<std::string> args{"denoise"};
        if (intoOut)
            args.insert(args.end(), {"-o", here.filePath("out").toStdString()});
        for (const QString& input : inputs) {
            writeText(here.filePath(input), signalText(100, 0.1));
            args.push_back(here.filePath(input).toStdString());
        }
        const Run r = batch(args);
        QCOMPARE(r.code, 2);
        for (const QString& input : inputs)
            QVERIFY2(r.err.find(here.filePath(input).toStdString()) != std::string::npos,
                     r.err.c_str());
        QCOMPARE(QDir(here.path()).entryList({"*.reco.txt"}, QDir::Files).size(), 0);
        QCOMPARE(QDir(here.filePath("a")).entryList({"*.reco.txt"}, QDir::Files).size(), 0);
        QCOMPARE(QDir(here.filePath("out")).entryList(QDir::Files).size(), 0);
    }

    // On a full disk the previous result stays whole and no partial file is left.
    // On a full disk the previous results, a denoised file and an image, stay whole and no
    // partial file is left.
    void aFullDiskKeepsThePreviousResults() {
        // Room for the input, the previous results and one page more: not for a new result.
        const std::string input = signalText(1000, 0.2);
        const std::string previous(6000, '7'), previousImage(3000, 'P');
        auto pages = [](size_t bytes) { return (bytes + 4095) / 4096 * 4096; };
        SmallFilesystem disk(pages(input.size()) + pages(previous.size()) +
                             pages(previousImage.size()) + 4096);
        if (!disk.mounted())
            QSKIP(qPrintable("no full disk to test on: " +
                             QString::fromStdString(disk.skipReason())));
        const QString folder = QString::fromStdString(disk.path());
        writeText(folder + "/run.txt", input);
        writeText(folder + "/run.reco.txt", previous);
        writeText(folder + "/run.png", previousImage);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"denoise", disk.path() + "/run.txt"},
              {"scalogram", "-o", disk.path() + "/run.png", disk.path() + "/run.txt"}}) {
            const Run r = batch(args);
            QCOMPARE(r.code, 1);
            const std::string target =
                args[0] == "denoise" ? disk.path() + "/run.reco.txt" : disk.path() + "/run.png";
            QCOMPARE(r.err, "tarvex-batch: " + disk.path() +
                                "/run.txt: File couldn't be saved to " + target +
                                ". No space left on device.\n");
        }
        QCOMPARE(readAll(folder + "/run.reco.txt"), QByteArray::fromStdString(previous));
        QCOMPARE(readAll(folder + "/run.png"), QByteArray::fromStdString(previousImage));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"run.png", "run.reco.txt", "run.txt"}));
    }

    // Every way of writing the options gives the same result as the canonical one.
    void optionsTakeTheirValuesEitherWay_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("--opt=value")
            << QStringList{"--threshold=20", "--min-scale=10", "--max-scale=50"};
        QTest::newRow("mixed, with --threads")
            << QStringList{"--threshold=20", "--threads",  "1", "--min-scale", "10",
                           "--max-scale=50", "--threads=3"};
        QTest::newRow("-- before the file")
            << QStringList{"--max-scale=50", "--min-scale=10", "--threshold", "20", "--"};
    }
    void optionsTakeTheirValuesEitherWay() {
        QFETCH(QStringList, options);
        writeText(dir.filePath("forms.txt"), signalText(400, 0.9));
        QDir(dir.path()).mkpath("canonical");
        QDir(dir.path()).mkpath("forms");
        QCOMPARE(batch({"denoise", "--threshold", "20", "--min-scale", "10", "--max-scale", "50",
                        "-o", path("canonical"), path("forms.txt")})
                     .code,
                 0);
        std::vector<std::string> args{"denoise", "-o", path("forms")};
        for (const QString& o : options)
            args.push_back(o.toStdString());
        args.push_back(path("forms.txt"));
        const Run r = batch(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(readAll(dir.filePath("forms/forms.reco.txt")),
                 readAll(dir.filePath("canonical/forms.reco.txt")));
    }

    // The first token that is not a number, with its line and column, as compilers report.
    void badFilesAreReportedWhereReadingStopped_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("place");
        QTest::newRow("comma decimal") << QByteArray("1 2\n3 4\n    1,5\n") << ":3:5: '1,5'";
        QTest::newRow("a word") << QByteArray("7 x\n") << ":1:3: 'x'";
        QTest::newRow("glued to a number")
            << QByteArray("1\r\n2\r\n\t2.5abc 3") << ":3:2: '2.5abc'";
        QTest::newRow("binary") << QByteArray("1\n\x01\xff 2") << ":2:1: '\\x01\\xFF'";
        QTest::newRow("beyond the double range") << QByteArray("1e400") << ":1:1: '1e400'";
    }
    void badFilesAreReportedWhereReadingStopped() {
        QFETCH(QByteArray, content);
        QFETCH(QString, place);
        writeText(dir.filePath("bad.txt"), content.toStdString());
        const Run r = batch({"denoise", path("bad.txt")});
        QCOMPARE(r.code, 1);
        QCOMPARE(QString::fromStdString(r.err),
                 dir.filePath("bad.txt") + place + " is not a number\n");
    }

    // Finite samples whose coefficients or reconstruction overflow: a failure like any analysis
    // failure, exit 1 and nothing written, in both commands.
    void valuesTooLargeFailAndWriteNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("magnitude");
        QTest::addColumn<QString>("says");
        const QString analysis = QString::fromStdString(
            fileMessage("IN", analysisFailedText("The signal's values are too large to analyse.")));
        const QString reconstruction = QString::fromStdString(
            fileMessage("IN", reconstructionFailedText(kTooLargeToReconstructReason)));
        QTest::newRow("denoise, coefficients") << "denoise" << 1e305 << analysis;
        QTest::newRow("denoise, reconstruction") << "denoise" << 1e304 << reconstruction;
        QTest::newRow("scalogram, coefficients") << "scalogram" << 1e305 << analysis;
    }
    void valuesTooLargeFailAndWriteNothing() {
        QFETCH(QString, command);
        QFETCH(double, magnitude);
        QFETCH(QString, says);
        QTemporaryDir here;
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += formatSample(magnitude * std::sin(i / 9.0)) + "\n";
        const QString input = here.filePath("large.txt");
        writeText(input, text);
        std::vector<std::string> args{command.toStdString()};
        if (command == "scalogram")
            args.insert(args.end(), {"-o", here.filePath("large.png").toStdString()});
        args.push_back(input.toStdString());
        const Run r = batch(args);
        QCOMPARE(r.code, 1);
        QCOMPARE(QString::fromStdString(r.err), says.replace("IN", input) + "\n");
        QCOMPARE(r.out, std::string());
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"large.txt"});
    }

    // A folder given with -o that cannot be examined is a usage error with the system's reason,
    // before anything is read or written; never an abort.
    void anOutputFolderThatCannotBeExaminedIsAUsageError_data() {
        QTest::addColumn<QString>("folder"); // relative to a fresh folder; see the test
        QTest::addColumn<bool>("unprivileged");
        QTest::addColumn<int>("error");
        QTest::newRow("a symbolic link loop") << "loop/x" << false << ELOOP;
        QTest::newRow("a 300-byte name") << QString(300, 'n') << false << ENAMETOOLONG;
        QTest::newRow("inside a folder without search permission")
            << "locked/sub" << true << EACCES;
        QTest::newRow("a folder without search permission") << "locked" << true << EACCES;
        QTest::newRow("-o . once the working folder is removed") << "." << false << ENOENT;
    }
    void anOutputFolderThatCannotBeExaminedIsAUsageError() {
        QFETCH(QString, folder);
        QFETCH(bool, unprivileged);
        QFETCH(int, error);
        SharedFolder here;
        writeText(here.path("in.txt"), signalText(200, 0.1));
        QFile::setPermissions(here.path("in.txt"), QFileDevice::Permissions(0x6444));
        QVERIFY(QFile::link("loop", here.path("loop")));
        QDir(here.dir.path()).mkpath("locked/sub");
        QFile::setPermissions(here.path("locked"), QFileDevice::Permissions(0x6666)); // no x
        QDir(here.dir.path()).mkpath("gone");
        // -o . from a working folder that is removed once the program is in it.
        const QString script = folder == "."
                                   ? "cd \"$2\" && rmdir \"$2\" && exec \"$0\" denoise -o . \"$1\""
                                   : "cd \"$2\" && exec \"$0\" denoise -o \"$3\" \"$1\"";
        const Run r = program(
            script,
            {here.path("in.txt"), folder == "." ? here.path("gone") : here.dir.path(), folder},
            unprivileged);
        QFile::setPermissions(here.path("locked"), QFileDevice::Permissions(0x7777));
        QCOMPARE(r.code, 2);
        const std::string expected =
            "tarvex-batch: -o " + folder.toStdString() + ": " + std::strerror(error) + "\n";
        QVERIFY2(r.err.rfind(expected, 0) == 0, r.err.c_str());
        QVERIFY(r.err.find("--help") != std::string::npos);
        QCOMPARE(r.out, std::string());
        QCOMPARE(QDir(here.dir.path()).entryList({"*.reco.txt"}, QDir::Files).size(), 0);
    }

    // Names with line breaks or terminal controls are printed escaped as the reader escapes file
    // content, on standard output and standard error alike; other UTF-8 stays readable.
    void namesArePrintedEscaped() {
        QTemporaryDir here;
        // Bytes that no encoding round trip keeps: the file is made and named through the system.
        const std::string folder = here.path().toStdString();
        const std::string odd = folder + "/we\x1b[31mird\nname\xff\xc2\x9b\xc3\xa9";
        std::ofstream(odd + ".txt") << signalText(100, 0.2);
        const std::string shown = folder + "/we\\x1B[31mird\\x0Aname\\xFF\\xC2\\x9B\xc3\xa9";
        Run r = batch({"denoise", odd + ".txt"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, shown + ".reco.txt\n");
        QVERIFY(std::ifstream(odd + ".reco.txt").good());
        {
            std::ostringstream out, err; // progress on a terminal names the file escaped too
            TerminalProgress::delayBeforeShowing = std::chrono::milliseconds(0);
            const int code = runBatch({"denoise", "-o", "-", odd + ".txt"}, out, err, true);
            TerminalProgress::delayBeforeShowing = std::chrono::seconds(1);
            QCOMPARE(code, 0);
            QVERIFY(err.str().find("\r" + shown + ".txt: reconstructing ") != std::string::npos);
            QVERIFY(err.str().find('\n') == std::string::npos);
        }

        writeText(here.filePath("bad\x07.txt"), "1 x\n");
        r = batch({"denoise", folder + "/bad\a.txt", folder + "/missing\x1b]0;owned\x07.txt"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, folder + "/bad\\x07.txt:1:3: 'x' is not a number\ntarvex-batch: " + folder +
                            "/missing\\x1B]0;owned\\x07.txt: File not found or can't be opened. "
                            "Please try another data file.\n");

        r = batch({"denoise", "--th\x1b[2Jreshold=3", "a.txt"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.rfind("tarvex-batch: unknown option --th\\x1B[2Jreshold\n", 0) == 0,
                 r.err.c_str());
    }

    // A table whose every line holds the same count of numbers is still read row by row, as the
    // window reads it, and tarvex-batch says so on standard error; the exit status stays 0.
    void aTableReadRowByRowIsWarnedAbout() {
        QTemporaryDir here;
        std::string table;
        for (int i = 0; i < 150; ++i)
            table +=
                formatSample(std::sin(i / 7.0)) + "\t" + formatSample(std::cos(i / 5.0)) + "\n";
        writeText(here.filePath("table.txt"), table);
        const std::string warning = "tarvex-batch: " + here.filePath("table.txt").toStdString() +
                                    ": warning: every line holds 2 numbers, read line by line as "
                                    "one signal; to read one column, choose it with --column\n";
        Run r = batch({"denoise", here.filePath("table.txt").toStdString()});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, warning);
        QCOMPARE(readAll(here.filePath("table.reco.txt")).count('\n'), 300);
        r = batch({"scalogram", "-o", here.filePath("table.svg").toStdString(),
                   here.filePath("table.txt").toStdString()});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, warning);
    }

    // Under an address-space or data limit (ulimit -v, -d) a signal too long for what is left is
    // refused at once with the length that fits, and the next file of the run is still done:
    // no work is started that the limit would end.
    void aSignalTooLongForTheProcessLimitIsRefused_data() {
        QTest::addColumn<QString>("limit");
        QTest::newRow("address space") << "-v";
        QTest::newRow("data") << "-d";
    }
    void aSignalTooLongForTheProcessLimitIsRefused() {
        QFETCH(QString, limit);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer maps terabytes of shadow memory, which these limits refuse");
#endif
        QTemporaryDir here;
        // Streamed on the whole signal's grid, 8,000,000 samples need more than 2 GiB (the
        // working set grows with the grid); on the grid of a short piece they would fit.
        const int n = 8000000;
        std::string text;
        text.reserve(n * 3);
        for (int i = 0; i < n; ++i)
            text += i % 2 ? "1\n" : "-1\n";
        writeText(here.filePath("long.txt"), text);
        writeText(here.filePath("short.txt"), signalText(300, 0.5));
        const uint64_t limitBytes = uint64_t(2) << 30;
        const Run r =
            program("ulimit " + limit + " 2097152 && exec \"$0\" denoise --threads=2 \"$@\"",
                    {here.filePath("long.txt"), here.filePath("short.txt")});
        QCOMPARE(r.code, 1);
        const std::regex refusal(
            "^tarvex-batch: .*long.txt: File couldn't be analysed. The signal "
            "has 8000000 samples, but the longest signal this machine has "
            "memory to analyse has ([0-9]+) samples. With --grid-length=([0-9]+) "
            "or less, it fits. Please try another data file.\n$");
        std::smatch m;
        QVERIFY2(std::regex_match(r.err, m, refusal), r.err.c_str());
        const uint64_t longest = std::stoull(m[1].str());
        QVERIFY(longest > 0 && longest < uint64_t(n));
        QVERIFY(commandBytes(MemoryPlan::denoise(0), longest) < limitBytes);
        QCOMPARE(r.out, here.filePath("short.reco.txt").toStdString() + "\n");
        QVERIFY(!QFileInfo::exists(here.filePath("long.reco.txt")));
    }

    // Every command asks the one memory budget before it takes what a limit would refuse: an
    // extract of 20,000,000 samples (a .npy of bytes, made here by hand), a scalogram of
    // 20000x20000 pixels and an endless pipe given by name are refused with a message naming what
    // fits, exit 1, and nothing is written.
    void aRunTooLargeForTheProcessLimitIsRefused_data() {
        QTest::addColumn<QString>("script"); // "$0": the program, "$1": the folder
        QTest::addColumn<QString>("says");   // the message after "tarvex-batch: FOLDER/"
        QTest::newRow("extract") << "ulimit -v 409600 && exec \"$0\" extract -o \"$1/out.txt\" "
                                    "\"$1/big.npy\""
                                 << "big.npy: File couldn't be extracted. The signal has 20000000 "
                                    "samples, but the longest signal this machine has memory to "
                                    "write as text has ([0-9]+) samples. A piece of it "
                                    "\\(--from, --to\\) may fit.";
        QTest::newRow("scalogram")
            << "ulimit -v 2097152 && exec \"$0\" scalogram --size=20000x20000 -o \"$1/out.png\" "
               "\"$1/short.txt\""
            << "short.txt: File couldn't be drawn. A scalogram of 20000x20000 pixels of this "
               "signal "
               "needs more memory than this machine has. With --size=([0-9]+)x\\1 or smaller, it "
               "fits.";
        // A pipe given by name stops being read at the longest signal that fits, as standard
        // input does, before memory runs out.
        QTest::newRow("pipe by name")
            << "mkfifo \"$1/endless\" && { yes 1.5 > \"$1/endless\" & } && ulimit -v 1048576 && "
               "exec \"$0\" denoise -o \"$1\" \"$1/endless\""
            << "endless: File couldn't be analysed. The signal has more than [0-9]+ samples, the "
               "longest signal this machine has memory to analyse. Please try another data file.";
    }
    void aRunTooLargeForTheProcessLimitIsRefused() {
        QFETCH(QString, script);
        QFETCH(QString, says);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer maps terabytes of shadow memory, which these limits refuse");
#endif
        QTemporaryDir here;
        std::string npy = "{'descr': '|i1', 'fortran_order': False, 'shape': (20000000,), }";
        npy.resize(128 - 11, ' '); // 10 bytes before the header, 1 after: 128 in all
        npy = std::string("\x93NUMPY\x01\x00", 8) + char(npy.size() + 1) + '\0' + npy + '\n';
        npy.resize(npy.size() + 20000000, '\x05');
        writeText(here.filePath("big.npy"), npy);
        writeText(here.filePath("short.txt"), signalText(300, 0.5));
        const QStringList before = QDir(here.path()).entryList(QDir::Files | QDir::System);
        const Run r = program(script, {here.path()});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, std::string());
        const std::regex refusal("^tarvex-batch: " + here.path().toStdString() + "/" +
                                 says.toStdString() + "\n$");
        std::smatch m;
        QVERIFY2(std::regex_match(r.err, m, refusal), r.err.c_str());
        if (QTest::currentDataTag() == QString("extract"))
            QVERIFY(commandBytes(MemoryPlan::extract(false), std::stoull(m[1].str())) <
                    uint64_t(400) << 20);
        QStringList after = QDir(here.path()).entryList(QDir::Files | QDir::System);
        after.removeAll("endless");
        QCOMPARE(after, before);
    }

    // A piece (--from, --to) of a recording too long to write whole is read within the same limit:
    // only its samples need to fit while reading, and the run needs only the piece.
    void aPieceOfARecordingTooLongToWriteWholeIsExtracted() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer maps terabytes of shadow memory, which these limits refuse");
#endif
        QTemporaryDir here;
        std::string npy = "{'descr': '|i1', 'fortran_order': False, 'shape': (20000000,), }";
        npy.resize(128 - 11, ' ');
        npy = std::string("\x93NUMPY\x01\x00", 8) + char(npy.size() + 1) + '\0' + npy + '\n';
        npy.resize(npy.size() + 20000000, '\x05');
        npy[npy.size() - 1] = '\x07'; // the last sample, to show the piece is the file's end
        writeText(here.filePath("big.npy"), npy);
        const Run r = program("ulimit -v 409600 && exec \"$0\" extract --from=19999998 -o "
                              "\"$1/out.txt\" \"$1/big.npy\"",
                              {here.path()});
        QVERIFY2(r.code == 0, r.err.c_str());
        QCOMPARE(readAll(here.filePath("out.txt")), QByteArray("5\n7\n"));
    }

    void versionFollowsTheConventions() {
        const Run r = batch({"--version"});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.rfind("tarvex-batch (Tarvex) " TARVEX_VERSION "\n", 0) == 0, r.out.c_str());
        QVERIFY(r.out.find("GPL-3.0-or-later") != std::string::npos);
        QVERIFY(r.err.empty());
    }

    // The real program in a pipeline: the signal from standard input, the result on standard
    // output, nothing on standard error, and the same numbers as from files.
    void standardInputAndOutputRoundTrip() {
        const std::string text = signalText(600, 0.4);
        writeText(dir.filePath("piped.txt"), text);
        QDir(dir.path()).mkpath("piped-out");
        QCOMPARE(
            batch({"denoise", "--threshold=30", "-o", path("piped-out"), path("piped.txt")}).code,
            0);
        const QByteArray expected = readAll(dir.filePath("piped-out/piped.reco.txt"));
        QVERIFY(!expected.isEmpty());
        for (const QStringList& args :
             {QStringList{"denoise", "--threshold=30", "-"},
              QStringList{"denoise", "--threshold=30", "-o", "-", dir.filePath("piped.txt")}}) {
            QProcess p;
            p.start(TARVEX_BATCH_BINARY, args);
            QVERIFY(p.waitForStarted());
            if (args.last() == "-")
                p.write(text.data(), static_cast<qint64>(text.size()));
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(p.readAllStandardError(), QByteArray());
            QCOMPARE(p.readAllStandardOutput(), expected);
        }
    }

    // Standard input skips a UTF-8 byte-order mark, as the recording readers do, whether it is a
    // pipe or a file; places in a message count from after the mark, and text shorter than a mark
    // is read as it is.
    void standardInputSkipsAByteOrderMark_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray mark("\xef\xbb\xbf");
        for (const bool file : {false, true}) {
            const char* how = file ? "file" : "pipe";
            QTest::addRow("%s with a mark", how)
                << mark + "0.5\n1.5 2.5\n"
                << file << QByteArray("0.5\n1.5\n2.5\n") << QByteArray();
            QTest::addRow("%s without", how) << QByteArray("0.5\n1.5 2.5\n") << file
                                             << QByteArray("0.5\n1.5\n2.5\n") << QByteArray();
            QTest::addRow("%s shorter than a mark", how)
                << QByteArray("7") << file << QByteArray("7\n") << QByteArray();
            QTest::addRow("%s with a mark and a word", how)
                << mark + "1\n2 x\n"
                << file << QByteArray() << QByteArray("<stdin>:2:3: 'x' is not a number\n");
        }
    }
    void standardInputSkipsAByteOrderMark() {
        QFETCH(QByteArray, input);
        QFETCH(bool, fromFile);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir here;
        const QString file = here.filePath("in.txt");
        writeText(file, input.toStdString());
        QProcess p;
        if (fromFile)
            p.setStandardInputFile(file);
        p.start(TARVEX_BATCH_BINARY, {"extract", "-o", "-", "-"});
        QVERIFY(p.waitForStarted());
        if (!fromFile)
            p.write(input);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.readAllStandardError(), err);
        QCOMPARE(p.readAllStandardOutput(), out);
        QCOMPARE(p.exitCode(), err.isEmpty() ? 0 : 1);
    }

    // A clean run of the real program prints nothing on standard error, not even the toolkit's
    // warnings about the environment of a machine without a display.
    void aCleanRunPrintsNothingOnStandardError() {
        writeText(dir.filePath("quiet.txt"), signalText(300, 0.6));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("XDG_RUNTIME_DIR");
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        for (const QStringList& args :
             {QStringList{"scalogram", "-o", dir.filePath("quiet.svg"), dir.filePath("quiet.txt")},
              QStringList{"denoise", dir.filePath("quiet.txt")}}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(TARVEX_BATCH_BINARY, args);
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(QString(p.readAllStandardError()), QString());
        }
    }

    // Progress is for a terminal only, on one line that updates and is cleared at the end; it
    // names the pass and, once a pass has run a while, the time left.
    void progressIsShownOnATerminalOnly() {
        writeText(dir.filePath("progress.txt"), signalText(200, 0.3));
        for (const bool terminal : {false, true}) {
            std::ostringstream out, err;
            TerminalProgress::delayBeforeShowing = std::chrono::milliseconds(0);
            TerminalProgress::delayBeforeEstimate = std::chrono::milliseconds(0);
            const int code =
                runBatch({"denoise", "--threshold=20", "--threads=1", path("progress.txt")}, out,
                         err, terminal); // one thread: every step reported as it ends
            TerminalProgress::delayBeforeShowing = std::chrono::seconds(1);
            TerminalProgress::delayBeforeEstimate = std::chrono::seconds(5);
            QCOMPARE(code, 0);
            const std::string e = err.str();
            if (!terminal) {
                QCOMPARE(e, std::string());
                continue;
            }
            for (const char* step :
                 {"pass 1 of 2: largest coefficient", "pass 2 of 2: reconstructing"}) {
                const std::regex shown("\r" + path("progress.txt") + ": " + step + " [0-9]+%");
                QVERIFY2(std::regex_search(e, shown), e.c_str());
            }
            QVERIFY2(std::regex_search(e, std::regex("[0-9]+%, about [0-9]+ s left")), e.c_str());
            QVERIFY(e.find('\n') == std::string::npos); // one line, updated in place
            QVERIFY(e.size() >= 4 && e.compare(e.size() - 4, 4, "\r\033[K") == 0); // cleared
        }
    }

    void usageErrorsExitWithTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no command") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{"smooth", "a.txt"} << "unknown command";
        QTest::newRow("unknown option")
            << QStringList{"denoise", "--fast", "a.txt"} << "unknown option --fast";
        QTest::newRow("percent above 100")
            << QStringList{"denoise", "--threshold", "101", "a.txt"} << "from 0 to 100";
        QTest::newRow("negative percent")
            << QStringList{"denoise", "--min-scale", "-1", "a.txt"} << "from 0 to 100";
        QTest::newRow("not a number")
            << QStringList{"denoise", "--max-scale", "half", "a.txt"} << "whole number";
        QTest::newRow("fraction") << QStringList{"denoise", "--threshold", "12.5", "a.txt"}
                                  << "whole number";
        QTest::newRow("missing value")
            << QStringList{"denoise", "a.txt", "--threshold"} << "needs a value";
        QTest::newRow("no files") << QStringList{"denoise"} << "at least one";
        QTest::newRow("reversed band")
            << QStringList{"denoise", "--min-scale", "60", "--max-scale", "40", "a.txt"}
            << "must not exceed";
        QTest::newRow("bad colour map")
            << QStringList{"scalogram", "--colormap", "jet", "-o", "a.png", "a.txt"}
            << "alpha, hue or rgb";
        QTest::newRow("bad size") << QStringList{"scalogram", "--size", "800",
                                                 "-o",        "a.png",  "a.txt"}
                                  << "WIDTHxHEIGHT";
        QTest::newRow("bad format")
            << QStringList{"scalogram", "-o", "a.jpg", "a.txt"} << ".png, .svg or .pdf";
        QTest::newRow("no output") << QStringList{"scalogram", "a.txt"} << "needs -o";
        QTest::newRow("value for a flag")
            << QStringList{"scalogram", "--contours=yes", "-o", "a.png", "a.txt"} << "no value";
        QTest::newRow("value for the cone")
            << QStringList{"scalogram", "--cone=no", "-o", "a.png", "a.txt"} << "no value";
        QTest::newRow("no threads")
            << QStringList{"denoise", "--threads=0", "a.txt"} << "from 1 to";
        QTest::newRow("stdout for two files")
            << QStringList{"denoise", "-o", "-", "a.txt", "b.txt"} << "one file only";
        QTest::newRow("grid length 0")
            << QStringList{"denoise", "--grid-length=0", "a.txt"} << "from 1 to";
        QTest::newRow("grid length not a number")
            << QStringList{"scalogram", "--grid-length=many", "-o", "a.png", "a.txt"}
            << "--grid-length 'many' is neither a number of samples";
        QTest::newRow("voices without a log grid")
            << QStringList{"denoise", "--voices=12", "a.txt"} << "add --grid=log";
        QTest::newRow("unknown grid")
            << QStringList{"denoise", "--grid=spiral", "a.txt"} << "linear or log";
        QTest::newRow("log grid and grid length")
            << QStringList{"scalogram", "--grid=log", "--grid-length=100", "-o", "a.png", "a.txt"}
            << "cannot be combined with --grid=log";
        QTest::newRow("reversed band")
            << QStringList{"denoise", "--grid=log", "--min-freq=5", "--max-freq=2", "a.txt"}
            << "below --max-freq";
        QTest::newRow("negative frequency")
            << QStringList{"denoise", "--grid=log", "--min-freq=-1", "a.txt"} << "a frequency";
        QTest::newRow("no voices")
            << QStringList{"denoise", "--grid=log", "--voices=0", "a.txt"} << "from 1 to 64";
        QTest::newRow("two thresholds")
            << QStringList{"denoise", "--threshold=5", "--threshold-value=1", "a.txt"}
            << "give one";
        QTest::newRow("negative threshold value")
            << QStringList{"denoise", "--threshold-value=-1", "a.txt"} << "0 or more";
        QTest::newRow("reference and grid length")
            << QStringList{"denoise", "--reference=p.txt", "--grid-length=10", "a.txt"}
            << "cannot be combined with --grid-length";
        QTest::newRow("reference from standard input")
            << QStringList{"denoise", "--reference=-", "a.txt"} << "not standard input";
        QTest::newRow("standard input among files")
            << QStringList{"denoise", "a.txt", "-"} << "one file only";
        QTest::newRow("every channel extracted")
            << QStringList{"extract", "--channel=all", "-o", "a.txt", "b.wav"}
            << "--channel=all goes with denoise only; extract reads one channel";
        QTest::newRow("every channel drawn")
            << QStringList{"scalogram", "--channel=all", "-o", "a.png", "b.wav"}
            << "--channel=all goes with denoise only; scalogram reads one channel";
    }
    void usageErrorsExitWithTwo() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        std::vector<std::string> a;
        for (const QString& s : args)
            a.push_back(s.toStdString());
        const Run r = batch(a);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.find(says.toStdString()) != std::string::npos, r.err.c_str());
        QVERIFY(r.err.find("--help") != std::string::npos);
    }

    void helpExplainsEveryOptionWithExamples() {
        const Run r = batch({"--help"});
        QCOMPARE(r.code, 0);
        for (const char* word :
             {"--threshold", "--min-scale", "--max-scale", "--grid-length", "--reference",
              "--threshold-value", "--verbose", "--grid=G", "--voices", "--min-freq", "--max-freq",
              "-o DIR", "--colormap", "--contours", "--cone", "--size",
              "Examples:", "tarvex-batch denoise", "tarvex-batch scalogram"})
            QVERIFY2(r.out.find(word) != std::string::npos, word);
    }

    void scalogramWritesTheRequestedImage() {
        writeText(dir.filePath("s.txt"), signalText(500, 0.1));
        Run r = batch({"scalogram", "--colormap", "hue", "--contours", "--size", "640x360", "-o",
                       path("s.png"), path("s.txt")});
        QCOMPARE(r.code, 0);
        const QImage image(dir.filePath("s.png"));
        QCOMPARE(image.size(), QSize(640, 360));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 5)
            for (int x = 0; x < image.width(); x += 5)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 100, "the scalogram looks blank");

        // Documents are titled after their input.
        for (const char* name : {"s.svg", "s.pdf"}) {
            r = batch({"scalogram", "-o", path(name), path("s.txt")});
            QCOMPARE(r.code, 0);
            const QByteArray bytes = readAll(dir.filePath(name));
            QVERIFY(bytes.size() > 1000);
            const bool svg = QByteArray(name).endsWith("svg");
            QVERIFY(bytes.startsWith(svg ? "<?xml" : "%PDF"));
            QVERIFY2(bytes.contains(svg ? QByteArray("<title>s.txt</title>") : pdfTitle("s.txt")),
                     name);
            QVERIFY(!bytes.contains("Plot Document"));
        }
        r = batch({"scalogram", "-o", path("s.png"), path("not-there.txt")});
        QCOMPARE(r.code, 1);
        QCOMPARE(QImage(dir.filePath("s.png")).size(), QSize(640, 360)); // left as it was
    }

    // A name becomes the SVG's title as text, never as markup: the document parses as XML and
    // its title reads back as the name; what XML cannot hold at all reads back as U+FFFD.
    void svgTitlesAreEscaped_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("ampersand") << "R&D.txt"
                                   << "R&D.txt";
        QTest::newRow("markup") << "<svg onload=\"x\"> & 'y'.txt"
                                << "<svg onload=\"x\"> & 'y'.txt";
        QTest::newRow("entity") << "&amp;&lt;.txt"
                                << "&amp;&lt;.txt";
        QTest::newRow("comment end and CDATA end") << "--> ]]>.txt"
                                                   << "--> ]]>.txt";
        QTest::newRow("control character") << "bell\a.txt" << QString("bell\uFFFD.txt");
    }
    void svgTitlesAreEscaped() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QTemporaryDir here;
        writeText(here.filePath(name), signalText(300, 0.2));
        const Run r =
            batch({"scalogram", "--size=320x200", "-o", here.filePath("out.svg").toStdString(),
                   here.filePath(name).toStdString()});
        QCOMPARE(r.code, 0);
        QXmlStreamReader xml(readAll(here.filePath("out.svg")));
        QStringList titles;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("title"))
                titles += xml.readElementText();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(titles, QStringList{title});
    }

    // With a rate, from --rate or the file's own, the axes read in time and hertz; without one
    // they count samples and rows, with no unit.
    void scalogramAxesReadInTimeAndHertz_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("time");
        std::string csv = "time,v\n";
        for (int i = 0; i < 600; ++i)
            csv += formatSample(i * 0.004) + "," + formatSample(std::sin(i / 9.0)) + "\n";
        const QString text = QString::fromStdString(signalText(600, 0.3));
        QTest::newRow("no rate") << QStringList() << "n.txt" << text << QString();
        QTest::newRow("--rate") << QStringList{"--rate=250"} << "r.txt" << text << "Time (s)";
        QTest::newRow("time column")
            << QStringList() << "t.csv" << QString::fromStdString(csv) << "Time (s)";
        QTest::newRow("over 10 minutes, in minutes")
            << QStringList{"--rate=0.5"} << "m.txt" << text << "Time (min)";
    }
    void scalogramAxesReadInTimeAndHertz() {
        QFETCH(QStringList, options);
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, time);
        QTemporaryDir here;
        writeText(here.filePath(name), content.toStdString());
        std::vector<std::string> args{"scalogram", "--size=600x400", "-o",
                                      here.filePath("axes.svg").toStdString()};
        for (const QString& option : options)
            args.push_back(option.toStdString());
        args.push_back(here.filePath(name).toStdString());
        QCOMPARE(batch(args).code, 0);
        QStringList texts;
        QXmlStreamReader xml(readAll(here.filePath("axes.svg")));
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("text"))
                texts += xml.readElementText().trimmed();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        const QStringList units = texts.filter(QRegularExpression("Hz|\\((s|min|h)\\)"));
        if (time.isEmpty()) {
            QVERIFY2(units.isEmpty(), qPrintable(units.join(" | ")));
            return;
        }
        QCOMPARE(units, (QStringList{"Frequency (Hz)", time}));
        // The frequency labels are numbers, several of them, between the title and "Intensity".
        const int from = texts.indexOf("Frequency (Hz)") + 1, to = texts.indexOf("Intensity");
        QVERIFY2(to - from >= 3, qPrintable(texts.join(" | ")));
        for (int i = from; i < to; ++i) {
            bool number = false;
            QLocale().toDouble(texts[i], &number);
            QVERIFY2(number, qPrintable(texts[i]));
        }
    }

    // --cone shades the ends of the coarse rows and nothing else: against the same picture
    // without it, the upper left of the canvas differs and the middle of its lower part does
    // not. Off by default.
    void theConeIsDrawnOnlyWhenAsked() {
        writeText(dir.filePath("c.txt"), signalText(2000, 0.5));
        QCOMPARE(
            batch({"scalogram", "--size=600x400", "-o", path("plain.png"), path("c.txt")}).code, 0);
        QCOMPARE(
            batch({"scalogram", "--cone", "--size=600x400", "-o", path("cone.png"), path("c.txt")})
                .code,
            0);
        const QImage plain(dir.filePath("plain.png")), cone(dir.filePath("cone.png"));
        QCOMPARE(cone.size(), plain.size());
        QVERIFY(cone.pixel(150, 32) != plain.pixel(150, 32));
        QCOMPARE(cone.pixel(300, 320), plain.pixel(300, 320));
    }

    // The export draws from its own data: the window's analysis state, as a window holds it,
    // is the same afterwards (the same buffers, not only equal values), whatever is exported.
    void scalogramLeavesTheWindowsStateAlone() {
        analyseStartUpSignal();
        coefficientImage(waveCoefs); // the extremes, as the window's plot records them
        recoData = cv::Mat(1, static_cast<int>(sgnlData.size()), CV_64F, cv::Scalar(0.25));
        const std::vector<double> signal = sgnlData, scales = scaleData;
        const std::vector<cv::Mat> rows = waveCoefs;
        const double lowest = coefMin, highest = coefMax;
        const cv::Mat reconstruction = recoData;
        QVERIFY(!rows.empty() && !reconstruction.empty());
        writeText(dir.filePath("other.txt"), signalText(700, 0.4));
        for (const char* name : {"other.png", "other.svg", "other.pdf"})
            QCOMPARE(batch({"scalogram", "--contours", "--grid-length=300", "-o", path(name),
                            path("other.txt")})
                         .code,
                     0);
        QCOMPARE(sgnlData, signal);
        QCOMPARE(scaleData, scales);
        QCOMPARE(waveCoefs.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            QCOMPARE(waveCoefs[i].data, rows[i].data);
        QCOMPARE(coefMin, lowest);
        QCOMPARE(coefMax, highest);
        QCOMPARE(recoData.data, reconstruction.data);
    }
};

QTEST_MAIN(TestBatch)
#include "test_batch.moc"
