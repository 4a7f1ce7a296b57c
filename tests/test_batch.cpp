// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch: the same results as the window, the reference's threshold, grids, options,
// usage errors, help and progress.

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

// Each test writes small signal files, passes a command line to batch() or to the built program,
// and checks the exit code, standard output and standard error it gets back. The expected results
// come from the window's own saved file, from a second run with equivalent options, or from text
// written in the test. The tests share one temporary folder, dir, so they use different file names
// to keep out of each other's way. A slot ending in _data fills a table, and Qt Test then runs the
// slot of the same name once per row.
class TestBatch : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Turns a name inside the test folder into the std::string that command lines are built from,
    // while the Qt calls use dir.filePath() directly. The file need not exist.
    std::string path(const char* name) { return dir.filePath(name).toStdString(); }

private slots:
    // Qt Test calls this slot once, before the first test.
    void initTestCase() { analyseStartUpSignal(); }

    // With --reference naming the file itself, the piece's grid and threshold are the file's:
    // the same bytes, also past 1000 samples where the fine scales come in.
    void denoiseWritesExactlyWhatTheWindowSaves_data() {
        // QFETCH finds a column by its name and type, so a column renamed or retyped here must
        // change in the test below as well.
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<bool>("reference");
        QTest::newRow("defaults") << 700 << 0 << 0 << 100 << false;
        QTest::newRow("band and threshold") << 700 << 20 << 10 << 50 << false;
        // Both ends of the band lie at 100 and the threshold equals the largest coefficient
        // itself, so this row covers the limit of all three settings at once.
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
        // Each row rewrites same.txt with its own length, and the window and the batch run then
        // read that same file.
        writeText(dir.filePath("same.txt"), signalText(samples, 0.3));

        WaveWindow window;
        QVERIFY(window.openSignalFile(dir.filePath("same.txt")));
        for (QSlider* s : window.control1Widget->findChildren<QSlider*>())
            s->setValue(threshold);
        window.maxScaleSlider->setValue(hi);
        window.minScaleSlider->setValue(lo);
        window.addRec();
        QVERIFY(window.saveReconstruction(dir.filePath("from-window.txt")));

        // From the second row on the folder is already there and mkdir returns false, so its
        // result is not checked.
        QDir(dir.path()).mkdir("out");
        // All three settings are passed even in the row called defaults, so the window's sliders
        // and the command line hold the same numbers in every row.
        std::vector<std::string> args{
            "denoise",          "--threshold",   std::to_string(threshold), "--min-scale",
            std::to_string(lo), "--max-scale",   std::to_string(hi),        "-o",
            path("out"),        path("same.txt")};
        if (reference)
            args.push_back("--reference=" + path("same.txt"));
        const Run r = batch(args);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.empty());
        // The output name is the input's name with .reco before the extension, placed in the -o
        // folder. The comparison is byte for byte, so a difference in number formatting fails as
        // surely as one in the samples.
        QCOMPARE(readAll(dir.filePath("out/same.reco.txt")),
                 readAll(dir.filePath("from-window.txt")));
    }

    // --verbose names the grid and the absolute threshold; that threshold given back with
    // --threshold-value on the piece's grid gives the same result as --reference.
    void theReferencesThresholdIsPrintedAndCarriesOver() {
        // The two lengths differ on purpose: a grid reported for 900 samples can only come from
        // the piece, not from the 6000 samples being denoised.
        writeText(dir.filePath("piece.txt"), signalText(900, 0.5));
        writeText(dir.filePath("long.txt"), signalText(6000, 0.1));
        QDir(dir.path()).mkdir("carried");
        // With -o - the samples go to r.out, while the --verbose lines go to r.err and can be
        // matched on their own.
        const Run r = batch({"denoise", "--reference", path("piece.txt"), "--threshold=25",
                             "--max-scale=40", "--verbose", "-o", "-", path("long.txt")});
        QCOMPARE(r.code, 0);
        std::smatch m;
        // The single group captures the absolute threshold. A dot does not match a line break
        // here, so each .* stays within its line. The match object points into r.err, so r must
        // outlive m.
        QVERIFY2(std::regex_search(r.err, m,
                                   std::regex(": grid: 800 scales, the window's for 900 samples "
                                              "\\(1 to [0-9.]+\\)\n.*long.txt: threshold: "
                                              "([0-9.e-]+) \\(25 % of the largest coefficient "
                                              "magnitude of .*piece.txt\\)\n$")),
                 r.err.c_str());
        // The captured digits are handed back unchanged, so the outputs agree only if the printed
        // threshold is precise enough to zero the same coefficients. --grid-length=900 takes the
        // place of the piece's length.
        const Run v = batch({"denoise", "--grid-length=900", "--threshold-value", m[1].str(),
                             "--max-scale=40", "-o", "-", path("long.txt")});
        QCOMPARE(v.code, 0);
        QCOMPARE(v.out, r.out);
        // A threshold of 0 % of anything keeps every coefficient, as --threshold-value=0 does.
        const Run zero =
            batch({"denoise", "--threshold-value=0", "--verbose", "-o", "-", path("long.txt")});
        QVERIFY2(zero.err.find("threshold: 0 (--threshold-value)") != std::string::npos,
                 zero.err.c_str());
        // The run compared with gives no threshold option at all, so this also pins the default to
        // 0 %.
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
        // The piece is samples 1000 to 1899, 900 in all, and the spike covers samples 6000 to 6049
        // of the 8000.
        const int n = 8000, from = 1000, to = 1900, spike = 6000;
        for (int i = 0; i < n; ++i) {
            // Each sample is formatted once and the same text goes to all the files, so the piece
            // and the two long signals agree to the last digit.
            const std::string v = formatSample(std::sin(i / 9.0) + 0.2 * std::cos(i * 1.3)) + "\n";
            if (i >= from && i < to)
                piece << v;
            plain << v;
            // The spike replaces samples instead of adding to them. The signal stays within 1.2,
            // so 40 is more than 33 times its amplitude and would dominate any percentage of the
            // file's own maximum.
            spiked << (i >= spike && i < spike + 50 ? std::string("40\n") : v);
        }
        writeText(dir.filePath("far-piece.txt"), piece.str());
        writeText(dir.filePath("far-plain.txt"), plain.str());
        writeText(dir.filePath("far-spiked.txt"), spiked.str());
        // Returns the denoised samples and, if asked, the verbose text. A failed run ends in
        // qFatal because QVERIFY leaves with a bare return, which a lambda returning a vector
        // cannot contain.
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
        // The verbose grid line gives the largest scale, from which the reach is worked out, so
        // the test follows the grid instead of fixing a number.
        QVERIFY2(std::regex_search(err, m, std::regex("\\(1 to ([0-9.]+)\\)")), err.c_str());
        // The kernel is taken to reach five scales to each side, rounded up. A largest scale of
        // 100 would give a reach of 500 and leave samples 0 to 4999 to compare.
        const int reach = static_cast<int>(std::ceil(5.0 * std::stod(m[1].str())));
        const int kept = spike - 2 * reach;
        // kept must be at least 2900, which holds while the reach is at most 1550, that is, a
        // largest scale up to 310. Moving the spike or lengthening the piece changes this margin.
        QVERIFY2(kept >= to + 1000, err.c_str()); // the fixture keeps the spike far enough
        // The loops below index both results up to kept, so the sizes have to be checked first.
        QCOMPARE(int(before.size()), n);
        QCOMPARE(int(after.size()), n);
        double largest = 0.0;
        // Two results that were zero everywhere would also agree, so the piece's own stretch is
        // checked for remaining signal before the comparison.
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
        // The top is 56.27 Hz and log2(56.27 / 2) is about 4.814, so 8 voices give floor(38.51) +
        // 1 = 39 rows. The last one lies 38 eighths of an octave below the top, at about 2.09 Hz,
        // as the second check expects.
        const int rows = static_cast<int>(std::floor(8 * std::log2(top / 2))) + 1;
        QVERIFY2(r.err.find("grid: " + std::to_string(rows) +
                            " scales, 8 per octave, from 1 to ") != std::string::npos,
                 r.err.c_str());
        QVERIFY2(r.err.find("(56.27 Hz to 2.09") != std::string::npos, r.err.c_str());
        // Without --rate the top is sqrt(2) / (2 pi) = 0.2251 cycles per sample, the same limit as
        // above before multiplying by 250.
        r = batch({"denoise", "--grid=log", "--min-freq=0.01", "--verbose", "-o", "-", tone});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.find("(0.2251 cycles per sample to 0.01") != std::string::npos,
                 r.err.c_str());
        // 0.3 is above the 0.2251 limit, so no scale is left. This counts as a failure of the
        // file, with exit code 1, while the missing reference below ends the run with 2.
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
        // QImage is null when the file is missing or cannot be decoded, so this checks for a real
        // image and not just a file.
        QVERIFY(!QImage(dir.filePath("tone.png")).isNull());
    }

    // Every way of writing the options gives the same result as the canonical one.
    void optionsTakeTheirValuesEitherWay_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("--opt=value")
            << QStringList{"--threshold=20", "--min-scale=10", "--max-scale=50"};
        // --threads is given twice, once in each form, so a repeated option must be accepted. The
        // thread count must not change the result either.
        QTest::newRow("mixed, with --threads")
            << QStringList{"--threshold=20", "--threads",  "1", "--min-scale", "10",
                           "--max-scale=50", "--threads=3"};
        // The options also come in reverse order. The row ends with --, after which everything
        // counts as a file name.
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
        // -o goes before the row's options and the input after them. In the row ending with --, an
        // -o placed later would be read as a file name.
        std::vector<std::string> args{"denoise", "-o", path("forms")};
        for (const QString& o : options)
            args.push_back(o.toStdString());
        args.push_back(path("forms.txt"));
        const Run r = batch(args);
        QCOMPARE(r.code, 0);
        QCOMPARE(readAll(dir.filePath("forms/forms.reco.txt")),
                 readAll(dir.filePath("canonical/forms.reco.txt")));
    }

    void versionFollowsTheConventions() {
        const Run r = batch({"--version"});
        QCOMPARE(r.code, 0);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        // TARVEX_VERSION is a string literal joined to its neighbours at compile time.
        QVERIFY2(r.out.rfind("tarvex-batch (Tarvex) " TARVEX_VERSION "\n", 0) == 0, r.out.c_str());
        QVERIFY(r.out.find("GPL-3.0-or-later") != std::string::npos);
        QVERIFY(r.err.empty());
    }

    // A clean run of the real program prints nothing on standard error, not even the toolkit's
    // warnings about the environment of a machine without a display.
    void aCleanRunPrintsNothingOnStandardError() {
        writeText(dir.filePath("quiet.txt"), signalText(300, 0.6));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variables are removed from a copy that goes to the child process alone, so a desktop
        // machine runs this test as one without a display would.
        env.remove("XDG_RUNTIME_DIR");
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        for (const QStringList& args :
             {QStringList{"scalogram", "-o", dir.filePath("quiet.svg"), dir.filePath("quiet.txt")},
              QStringList{"denoise", dir.filePath("quiet.txt")}}) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(TARVEX_BATCH_BINARY, args);
            // False is returned after 60 seconds or if the program could not be started, so a hang
            // fails the test instead of blocking it.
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
            // The delays are static and shared by the whole process. At zero, even a run of 200
            // samples shows its progress and an estimate.
            TerminalProgress::delayBeforeShowing = std::chrono::milliseconds(0);
            TerminalProgress::delayBeforeEstimate = std::chrono::milliseconds(0);
            const int code =
                runBatch({"denoise", "--threshold=20", "--threads=1", path("progress.txt")}, out,
                         err, terminal); // one thread: every step reported as it ends
            // The delays are set back before the first check, because a failing QCOMPARE returns
            // at once and would leave them at zero for later tests.
            TerminalProgress::delayBeforeShowing = std::chrono::seconds(1);
            TerminalProgress::delayBeforeEstimate = std::chrono::seconds(5);
            QCOMPARE(code, 0);
            const std::string e = err.str();
            if (!terminal) {
                QCOMPARE(e, std::string());
                continue;
            }
            // A threshold in percent needs the largest coefficient before anything can be zeroed,
            // hence two passes, and each must report under its own name.
            for (const char* step :
                 {"pass 1 of 2: largest coefficient", "pass 2 of 2: reconstructing"}) {
                // The carriage return takes the cursor back to the start of the line, so each
                // update overwrites the one before.
                const std::regex shown("\r" + path("progress.txt") + ": " + step + " [0-9]+%");
                QVERIFY2(std::regex_search(e, shown), e.c_str());
            }
            QVERIFY2(std::regex_search(e, std::regex("[0-9]+%, about [0-9]+ s left")), e.c_str());
            QVERIFY(e.find('\n') == std::string::npos); // one line, updated in place
            // The last four characters are the carriage return, escape, [ and K, which erase the
            // line. The size is tested first because the subtraction would wrap around on a
            // shorter string.
            QVERIFY(e.size() >= 4 && e.compare(e.size() - 4, 4, "\r\033[K") == 0); // cleared
        }
    }

    // Each row holds the arguments and a fragment of the message they must cause. No test creates
    // these files: a run that went on to open a.txt would fail with exit code 1, not 2.
    void usageErrorsExitWithTwo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no command") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{"smooth", "a.txt"} << "unknown command";
        QTest::newRow("unknown option")
            << QStringList{"denoise", "--fast", "a.txt"} << "unknown option --fast";
        QTest::newRow("percent above 100")
            << QStringList{"denoise", "--threshold", "101", "a.txt"} << "from 0 to 100";
        // The token after an option is taken as its value even when it starts with a dash, so -1
        // is refused for its range and not as an unknown option.
        QTest::newRow("negative percent")
            << QStringList{"denoise", "--min-scale", "-1", "a.txt"} << "from 0 to 100";
        QTest::newRow("not a number")
            << QStringList{"denoise", "--max-scale", "half", "a.txt"} << "whole number";
        // The band's ends are whole percents; the threshold may be any fraction.
        QTest::newRow("fractional band")
            << QStringList{"denoise", "--min-scale", "12.5", "a.txt"} << "whole number";
        // C's strtod reads nan as a number, so this row makes sure that it is still refused as a
        // threshold.
        QTest::newRow("threshold not a number")
            << QStringList{"denoise", "--threshold", "nan", "a.txt"}
            << "(such as 20 or 2.5) or auto";
        // The option is the last argument, so there is no token left to be its value.
        QTest::newRow("missing value")
            << QStringList{"denoise", "a.txt", "--threshold"} << "needs a value";
        QTest::newRow("no files") << QStringList{"denoise"} << "at least one";
        QTest::newRow("reversed band")
            << QStringList{"denoise", "--min-scale", "60", "--max-scale", "40", "a.txt"}
            << "must not exceed";
        QTest::newRow("bad colour map")
            << QStringList{"scalogram", "--colormap", "jet", "-o", "a.png", "a.txt"}
            << "alpha, hue, rgb or heat";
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
        // Two results in one stream could not be told apart, so - as output goes with a single
        // input.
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
        // A grid length sets the window's linear grid, while the logarithmic one is set by its
        // voices and frequencies, so giving both is contradictory.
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
        // Each of the two options chooses the grid, one by the piece's length and the other by a
        // number.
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
        // Whatever the mistake, the message must also point to --help.
        QVERIFY(r.err.find("--help") != std::string::npos);
    }

    void helpExplainsEveryOptionWithExamples() {
        const Run r = batch({"--help"});
        QCOMPARE(r.code, 0);
        // These are plain substring searches, so -o DIR and --grid=G must appear with exactly
        // these placeholders. A failure prints the missing word.
        for (const char* word :
             {"--threshold", "--min-scale", "--max-scale", "--grid-length", "--reference",
              "--threshold-value", "--verbose", "--grid=G", "--voices", "--min-freq", "--max-freq",
              "-o DIR", "--colormap", "--contours", "--cone", "--size",
              "Examples:", "tarvex-batch denoise", "tarvex-batch scalogram"})
            QVERIFY2(r.out.find(word) != std::string::npos, word);
    }
};

// Generates main(), including the application object that the window and its sliders need. The
// class is defined in a .cpp file, so the moc output for Q_OBJECT has to be included after it.
QTEST_MAIN(TestBatch)
#include "test_batch.moc"
