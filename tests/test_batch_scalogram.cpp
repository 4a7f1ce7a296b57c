// SPDX-License-Identifier: GPL-3.0-or-later
// tarvex-batch's scalograms in three formats: the requested image, escaped titles, time and
// hertz axes, the cone of influence, and the window's state left alone.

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

class TestBatchScalogram : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    std::string path(const char* name) { return dir.filePath(name).toStdString(); }

private slots:
    void initTestCase() { analyseStartUpSignal(); }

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
        // The frequency labels are numbers, several of them, between the title and the colour bar's
        // "Amplitude (...)".
        const int from = texts.indexOf("Frequency (Hz)") + 1,
                  to = texts.indexOf(QRegularExpression("Amplitude.*"));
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

QTEST_MAIN(TestBatchScalogram)
#include "test_batch_scalogram.moc"
