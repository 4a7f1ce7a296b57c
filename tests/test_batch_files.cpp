// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch's files and streams: failures that stop nothing, inputs that are never
// overwritten, a full disk, bad input, escaped names, standard input and output.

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
#include "support/batch_runs.h"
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

class TestBatchFiles : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    std::string path(const char* name) { return dir.filePath(name).toStdString(); }

private slots:
    void initTestCase() { analyseStartUpSignal(); }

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
                            ": File not found or can't be opened.\n") != std::string::npos,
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
                            "/missing\\x1B]0;owned\\x07.txt: File not found or can't be opened.\n");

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
};

QTEST_MAIN(TestBatchFiles)
#include "test_batch_files.moc"
