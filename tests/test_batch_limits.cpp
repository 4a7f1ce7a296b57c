// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch under the process's memory limits (ulimit -v, -d) and its control group's: runs
// that would not fit are refused before they start, and pieces and lengths named as fitting are
// done.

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
#include "support/memory_group.h"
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

class TestBatchLimits : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    std::string path(const char* name) { return dir.filePath(name).toStdString(); }

private slots:
    void initTestCase() { analyseStartUpSignal(); }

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
            "or less, it fits.\n$");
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
               "longest signal this machine has memory to analyse.";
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

    // In a memory control group too small for a signal, the length the refusal names as fitting
    // is one whose run fits there: a file of exactly that length, denoised under the same limit
    // on the same grid, is done. The grid of 2500 samples takes about 141 MiB of the 156 MiB, so
    // that a few hundred thousand samples fit and the run of the named length takes seconds.
    void aLengthNamedAsFittingInAControlGroupIsDone_data() {
        QTest::addColumn<QString>("grid");
        QTest::newRow("reference piece") << "--reference=piece.txt";
        QTest::newRow("grid length") << "--grid-length=2500";
    }
    void aLengthNamedAsFittingInAControlGroupIsDone() {
        QFETCH(QString, grid);
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer's shadow memory counts against the group's limit");
#endif
        const MemoryGroup group(156ull << 20);
        if (!group.made())
            QSKIP(group.why());
        QTemporaryDir here;
        const size_t n = 8000000; // more than fit on the shortest grid: reading stops
        const auto signal = [](size_t samples) {
            std::string text;
            text.reserve(samples * 3);
            for (size_t i = 0; i < samples; ++i)
                text += i % 2 ? "1\n" : "-1\n";
            return text;
        };
        writeText(here.filePath("long.txt"), signal(n));
        writeText(here.filePath("piece.txt"), signalText(2500, 0.5));
        const QString script = group.enter() + "cd \"$1\" && exec \"$0\" denoise --threshold=0 " +
                               grid + " -o \"$1\" \"$2\"";
        const Run refused = program(script, {here.path(), "long.txt"});
        QCOMPARE(refused.code, 1);
        // Refused as it is read, or once it is read.
        const std::regex names("(?:more than ([0-9]+) samples, the longest|memory to analyse has "
                               "([0-9]+) samples)");
        std::smatch m;
        QVERIFY2(std::regex_search(refused.err, m, names), refused.err.c_str());
        const size_t longest = std::stoull(m[1].matched ? m[1].str() : m[2].str());
        QVERIFY2(longest > 0 && longest < n, refused.err.c_str());

        writeText(here.filePath("named.txt"), signal(longest));
        const Run done = program(script, {here.path(), "named.txt"});
        QVERIFY2(done.code == 0, done.err.c_str());
        QCOMPARE(readAll(here.filePath("named.reco.txt")).count('\n'), int(longest));
    }
};

QTEST_MAIN(TestBatchLimits)
#include "test_batch_limits.moc"
