// SPDX-License-Identifier: GPL-3.0-or-later
// Adapters, colour maps and both plot views, headless.

#include "analysis_state.h"
#include "color_maps.h"
#include "cone_of_influence.h"
#include "data_adapters.h"
#include "gui_fixture.h"
#include "line_plot.h"
#include "plot.h"
#include "scalogram_axes.h"
#include "scalogram_drawing.h"

#include <QXmlStreamReader>
#include <QtTest>
#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <limits>
#include <map>

namespace {
// NaN compares false with every number, so a range test of the form "x < 0 || x >= n" lets it
// through. The NaN rows below catch that.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cast is unchecked, so `rtti` must be the run-time type id that belongs to T. The returned
// pointers are borrowed: the items stay attached to the plot and are gone once it is destroyed.
template <typename T> QList<T*> itemsOf(const QwtPlot& plot, int rtti) {
    QList<T*> out;
    for (QwtPlotItem* item : plot.itemList(rtti))
        out += static_cast<T*>(item);
    return out;
}

// Expected colour for a hue from 0 to 359, at the fixed saturation 150, value 200 and full opacity
// that the hue map is held to.
QRgb hueEntry(int hue) {
    return QColor::fromHsv(hue, 150, 200, 255).rgb();
}
} // namespace

// Qt Test runs the private slots in order of declaration, and a slot whose name ends in _data
// supplies the rows for the test of the same name. The tests share the global analysis state
// (sgnlData, recoData, coefMin, coefMax), which the plots read when they are built or their axes
// updated. A test that replaces the signal therefore saves it first and puts it back at its end.
class TestPlots : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The later tests count on what it leaves behind: a signal of
    // 1,000 samples and an image of 800 rows.
    void initTestCase() { analyseStartUpSignal(); }

    // --- adapters ---------------------------------------------------------------------------

    void matDataValue_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("expected");
        // Image of 3 rows x 4 columns, element (r, c) = 10 r + c + 1.
        QTest::newRow("first element") << 0.0 << 0.0 << 1.0;
        // Positions are cut to the cell that contains them: 0.999 is still column 0 and row 0.
        // Rounding would give element (1, 1), which is 12.
        QTest::newRow("truncated inside the first cell") << 0.999 << 0.999 << 1.0;
        // Column 3 and row 2, so 10 * 2 + 3 + 1 = 24.
        QTest::newRow("last element") << 3.5 << 2.5 << 24.0;
        // The first position past the end answers 0. An unchecked read would return -7 from the
        // surrounding matrix, so a missing bound cannot pass unnoticed.
        QTest::newRow("x at the column count") << 4.0 << 0.0 << 0.0;
        QTest::newRow("y at the row count") << 0.0 << 3.0 << 0.0;
        // A cast to int truncates towards zero, so -0.5 would become column 0 and give 1. The sign
        // has to be tested on the double, before the cast.
        QTest::newRow("negative x before truncation") << -0.5 << 0.0 << 0.0;
        QTest::newRow("negative y before truncation") << 0.0 << -0.5 << 0.0;
        // Converting NaN to an integer is undefined in C++, so it has to be turned away before the
        // cast as well.
        QTest::newRow("x not a number") << kNaN << 1.0 << 0.0;
        QTest::newRow("y not a number") << 1.0 << kNaN << 0.0;
    }
    void matDataValue() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, expected);
        // A view into a larger matrix, so that rows are addressed by their stride.
        cv::Mat big(5, 9, CV_64F, cv::Scalar(-7.0));
        // Columns 2 to 5 and rows 1 to 3 of the larger matrix. Its rows lie 9 doubles apart, not
        // 4, so code that took the pixels as one contiguous block would read -7 from the second
        // row on.
        cv::Mat image = big(cv::Rect(2, 1, 4, 3));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                image.at<double>(r, c) = 10 * r + c + 1;
        const QwtMatData data(image);
        QCOMPARE(data.value(x, y), expected);
    }

    void matDataIntervalsAndSharing() {
        // 800 rows by 1,000 columns: the x interval must follow the columns and the y interval the
        // rows, and the unequal sizes expose a swap.
        cv::Mat image = cv::Mat::zeros(800, 1000, CV_64F);
        const QwtMatData data(image);
        QCOMPARE(data.interval(Qt::XAxis).minValue(), 0.0);
        QCOMPARE(data.interval(Qt::XAxis).maxValue(), 1000.0);
        QCOMPARE(data.interval(Qt::YAxis).maxValue(), 800.0);
        // The image holds nothing but zeros, yet the z interval is 0 to 1: it is fixed and not
        // measured from the values.
        QCOMPARE(data.interval(Qt::ZAxis).minValue(), 0.0);
        QCOMPARE(data.interval(Qt::ZAxis).maxValue(), 1.0);
        QCOMPARE(data.image().data, image.data); // shared, not copied
    }

    void curveAdaptersAnswerInsideOnly_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("first") << 0.0 << 1.0;
        // Index 1, the sample at or before x. Rounding to the nearest sample would give 3.
        QTest::newRow("truncated") << 1.7 << 2.0;
        QTest::newRow("just below n") << 2.999 << 3.0;
        QTest::newRow("n") << 3.0 << 0.0;
        // Truncation alone would turn -0.001 into index 0 and answer 1, so the sign must be tested
        // before the cast.
        QTest::newRow("negative") << -0.001 << 0.0;
        QTest::newRow("not a number") << kNaN << 0.0;
    }
    void curveAdaptersAnswerInsideOnly() {
        QFETCH(double, x);
        QFETCH(double, expected);
        const VectorData vector({1.0, 2.0, 3.0});
        cv::Mat row = (cv::Mat_<double>(1, 3) << 1.0, 2.0, 3.0);
        const MatVectorData mat(row);
        QCOMPARE(vector.size(), size_t(3));
        QCOMPARE(mat.size(), size_t(3));
        QCOMPARE(vector.y(x), expected);
        QCOMPARE(mat.y(x), expected);
    }

    void vectorDataOverNoSamples() {
        // With no samples even x = 0 lies outside, so the answer must be 0 without a read of the
        // first element.
        const VectorData data({});
        QCOMPARE(data.size(), size_t(0));
        QCOMPARE(data.y(0.0), 0.0);
        QCOMPARE(data.y(-1.0), 0.0);
    }

    void vectorDataKeepsItsOwnCopy() {
        std::vector<double> samples = {4.0, 5.0};
        const VectorData data(samples);
        // Changes the caller's vector after construction. An adapter that kept a reference or
        // pointer to it would now answer 99.
        samples[0] = 99.0;
        QCOMPARE(data.y(0.0), 4.0);
    }

    void matVectorDataKeepsOldSamplesAfterReplacement() {
        recoData = (cv::Mat_<double>(1, 2) << 1.5, 2.5);
        const MatVectorData data(recoData);
        // Assigning to a cv::Mat makes it refer to another buffer and drops its reference to the
        // old one. The adapter's own reference-counted header must keep the two old samples alive,
        // or the reads below would touch freed memory.
        recoData = (cv::Mat_<double>(1, 5) << 9, 9, 9, 9, 9);
        QCOMPARE(data.size(), size_t(2));
        QCOMPARE(data.y(0.0), 1.5);
        QCOMPARE(data.y(1.0), 2.5);
        // Empties the global again, so that the tests that follow do not find these values in it.
        recoData = cv::Mat();
    }

    // Every sample at its own x, and no point that is not a sample: no point at x = n, no drop to
    // 0 at the end, whatever part of the signal is shown.
    void curvePointsAreTheSamples_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QRectF>("shown");
        QTest::addColumn<int>("firstSample");
        QTest::addColumn<int>("lastSample");
        QTest::newRow("1 sample") << 1 << QRectF(0.0, -1.0, 1.0, 2.0) << 0 << 0;
        QTest::newRow("2 samples") << 2 << QRectF(0.0, -1.0, 2.0, 2.0) << 0 << 1;
        QTest::newRow("5 samples") << 5 << QRectF(0.0, -1.0, 5.0, 2.0) << 0 << 4;
        // Shows x from 1.5 to 3.2. Samples 2 and 3 lie inside, and one neighbour on each side (1
        // and 4) is added so that the line runs on to the canvas edges instead of stopping short
        // of them.
        QTest::newRow("5 samples, zoomed in") << 5 << QRectF(1.5, -1.0, 1.7, 2.0) << 1 << 4;
        // Shows x from 3.5 to 12.5. Sample 4 is the only one inside, its left neighbour 3 is
        // added, and the right end is held at the last sample.
        QTest::newRow("5 samples, panned past the end")
            << 5 << QRectF(3.5, -1.0, 9.0, 2.0) << 3 << 4;
        // An empty rectangle means that no view has been set, and then the whole signal is given.
        QTest::newRow("5 samples, nothing known yet") << 5 << QRectF() << 0 << 4;
    }

    void curvePointsAreTheSamples() {
        QFETCH(int, n);
        QFETCH(QRectF, shown);
        QFETCH(int, firstSample);
        QFETCH(int, lastSample);
        std::vector<double> samples(n);
        for (int j = 0; j < n; ++j)
            samples[j] = 7.0 - j; // never 0, so a drop to 0 shows
        VectorData vector(samples);
        // This header wraps the vector's memory without copying it, so `samples` must neither be
        // resized nor destroyed while `mat` is in use.
        cv::Mat row(1, n, CV_64F, samples.data());
        MatVectorData mat(row);
        // Both adapters are driven through their common base class, so the choice of points must
        // be the same whether the samples lie in a vector or in a matrix.
        for (SignalCurveData* data :
             {static_cast<SignalCurveData*>(&vector), static_cast<SignalCurveData*>(&mat)}) {
            data->setPixelColumns(100);
            data->setRectOfInterest(shown);
            QVERIFY(!data->isDecimated());
            // Both ends count: in the zoomed case samples 1 to 4 make 4 - 1 + 1 = 4 points.
            QCOMPARE(data->size(), size_t(lastSample - firstSample + 1));
            for (size_t i = 0; i < data->size(); ++i)
                QCOMPARE(data->sample(i), QPointF(firstSample + i, samples[firstSample + i]));
        }
    }

    void longSignalsAreDrawnThroughTheExtremesOfEachColumn() {
        // The largest product below, 99,999 * 7,919, is about 7.9e8 and fits a 32-bit int. The
        // sine plus at most 0.1 keeps the plain samples between -1 and 1.1, so 25 and -9 are clear
        // extremes.
        const int n = 100000;
        std::vector<double> samples(n);
        for (int j = 0; j < n; ++j)
            samples[j] = std::sin(j * 0.001) + ((j * 7919) % 101) * 1e-3;
        samples[54321] = 25.0; // a lone spike must survive
        samples[n - 1] = -9.0; // and so must the last sample
        VectorData data(samples);
        data.setPixelColumns(100);
        data.setRectOfInterest(QRectF(-500.0, -1.0, 101000.0, 2.0)); // x from -500 to 100500
        QVERIFY(data.isDecimated());
        // Two points, the smallest and the largest sample, for each of the 100 pixel columns.
        QVERIFY(data.size() <= 200);
        // Every point is a sample at its own position, in sample order.
        std::vector<bool> drawn(n, false);
        for (size_t i = 0; i < data.size(); ++i) {
            // The position must be a whole sample index. A point set at a column's centre, or an
            // average of samples, would fail one of the comparisons below.
            const QPointF p = data.sample(i);
            const int j = static_cast<int>(p.x());
            QCOMPARE(p.x(), double(j));
            QVERIFY(j >= 0 && j < n);
            QCOMPARE(p.y(), samples[j]);
            // Strictly increasing x has two effects: the two extremes of a column come in the
            // order in which they occur in the signal, and a sample that is both smallest and
            // largest is not given twice.
            QVERIFY(i == 0 || p.x() > data.sample(i - 1).x());
            drawn[j] = true;
        }
        QVERIFY(drawn[54321]);
        QVERIFY(drawn[n - 1]);
        QCOMPARE(data.sample(0).x(), 0.0);
        // The whole signal is shown: each of the 100 runs of n / 100 samples is drawn by its
        // smallest and its largest sample.
        for (int a = 0; a < n; a += n / 100) {
            // For a = 54,000 the run covers samples 54,000 to 54,999, and its largest is the spike
            // at 54,321.
            const auto [lo, hi] =
                std::minmax_element(samples.begin() + a, samples.begin() + a + n / 100);
            QVERIFY(drawn[lo - samples.begin()]);
            QVERIFY(drawn[hi - samples.begin()]);
        }
    }

    void zoomingIntoALongSignalShowsEverySample() {
        std::vector<double> samples(100000);
        for (size_t j = 0; j < samples.size(); ++j)
            samples[j] = std::sin(j * 0.01);
        VectorData data(samples);
        data.setPixelColumns(100);
        // The view holds 151 samples, 500 to 650. With a neighbour on each side that makes 153
        // points, fewer than the 200 that two extremes in each of 100 columns could take, so
        // nothing is gained by thinning them.
        data.setRectOfInterest(QRectF(500.0, -1.0, 150.0, 2.0));
        QVERIFY(!data.isDecimated());
        QCOMPARE(data.size(), size_t(153)); // 500 to 650, and one more on each side
        QCOMPARE(data.sample(0), QPointF(499.0, samples[499]));
        QCOMPARE(data.sample(152), QPointF(651.0, samples[651]));
    }

    // --- colour maps ------------------------------------------------------------------------

    void hueMap_data() {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<double>("value");
        QTest::addColumn<uint>("expected");
        QTest::newRow("minimum") << 0.0 << 1.0 << 0.0 << uint(hueEntry(0));
        QTest::newRow("below") << 0.0 << 1.0 << -3.0 << uint(hueEntry(0));
        // The scale ends at hue 359. Hue 360 would be the same red as hue 0, and the maximum would
        // look like the minimum.
        QTest::newRow("maximum") << 0.0 << 1.0 << 1.0 << uint(hueEntry(359));
        QTest::newRow("above") << 0.0 << 1.0 << 7.0 << uint(hueEntry(359));
        QTest::newRow("middle rounds 179.5 up") << 0.0 << 1.0 << 0.5 << uint(hueEntry(180));
        // 0.25 * 359 = 89.75, which rounds to 90; truncation would give 89.
        QTest::newRow("a quarter of 359") << 0.0 << 1.0 << 0.25 << uint(hueEntry(90));
        QTest::newRow("other interval") << 10.0 << 20.0 << 15.0 << uint(hueEntry(180));
        // 0 is a fully transparent pixel, not black, because its alpha byte is 0 too. The map
        // gives it where no hue can be worked out: for NaN, and for an interval that is reversed
        // or has no width, where the division by the width has no meaning.
        QTest::newRow("not a number") << 0.0 << 1.0 << kNaN << 0u;
        QTest::newRow("reversed interval") << 1.0 << 0.0 << 0.5 << 0u;
        QTest::newRow("empty interval") << 0.5 << 0.5 << 0.5 << 0u;
    }
    void hueMap() {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(double, value);
        QFETCH(uint, expected);
        const HueColorMap map;
        QCOMPARE(map.format(), QwtColorMap::RGB);
        QCOMPARE(uint(map.rgb(QwtInterval(lo, hi), value)), expected);
        // Colour indices have a use only in maps of the Indexed format. This one is an RGB map, so
        // it answers 0.
        QCOMPARE(int(map.colorIndex(QwtInterval(lo, hi), value)), 0);
    }

    void hueMapRefusesIntervalsWithExcludedBordersAndNoWidth() {
        const HueColorMap map;
        // Qwt counts an interval with an excluded border as valid only if its minimum is strictly
        // below its maximum, so this one is invalid. The next one has a width, and its excluded
        // borders leave the colour at 0.5 unchanged.
        QCOMPARE(uint(map.rgb(QwtInterval(0.5, 0.5, QwtInterval::ExcludeMaximum), 0.5)), 0u);
        QCOMPARE(uint(map.rgb(QwtInterval(0.0, 1.0, QwtInterval::ExcludeBorders), 0.5)),
                 uint(hueEntry(180)));
    }

    void fixedMapsHaveTheirColours() {
        const AlphaColorMap alpha;
        QCOMPARE(alpha.color(), QColor("SteelBlue"));
        const LinearColorMapRGB rgb;
        const LinearColorMapIndexed indexed;
        QCOMPARE(rgb.format(), QwtColorMap::RGB);
        QCOMPARE(indexed.format(), QwtColorMap::Indexed);
        const QVector<double> stops = {0.0, 0.1, 0.6, 0.95, 1.0};
        // The list holds the two ends, 0 and 1, besides the three stops between them. The colours
        // below are read exactly at stops, where no interpolation enters.
        QCOMPARE(rgb.colorStops(), stops);
        QCOMPARE(indexed.colorStops(), stops);
        const QwtInterval unit(0.0, 1.0);
        QCOMPARE(QColor(rgb.rgb(unit, 0.0)), QColor(Qt::darkCyan));
        QCOMPARE(QColor(rgb.rgb(unit, 0.6)), QColor(Qt::green));
        QCOMPARE(QColor(rgb.rgb(unit, 1.0)), QColor(Qt::red));
    }

    // --- spectrogram plot -------------------------------------------------------------------

    void plotIsBuiltFromTheAnalysisState() {
        // Clears the extremes first, so that the check after construction proves that the
        // constructor itself fills them in.
        coefMin = coefMax = 0.0;
        Plot plot;
        QVERIFY(coefMin < 0.0 && coefMax > 0.0);
        const QwtRasterData* data = plot.spectrogramItem->data();
        QCOMPARE(data->interval(Qt::XAxis).maxValue(), 1000.0);
        QCOMPARE(data->interval(Qt::YAxis).maxValue(), 800.0);
        QCOMPARE(plot.spectrogramItem->contourLevels().size(), 10);
        QCOMPARE(plot.spectrogramItem->contourLevels().first(), 0.5);
        QCOMPARE(plot.spectrogramItem->contourLevels().last(), 9.5);
        QCOMPARE(plot.axisWidget(QwtPlot::yRight)->title().text(), QString("Intensity"));
        QVERIFY(plot.axisWidget(QwtPlot::yRight)->isColorBarEnabled());
        QVERIFY(plot.axisEnabled(QwtPlot::yRight));
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yRight).lowerBound(), 0.0);
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yRight).upperBound(), 1.0);
        // In Qwt a thread count of 0 stands for the system's ideal number of threads, not for
        // rendering without threads.
        QCOMPARE(plot.spectrogramItem->renderThreadCount(), 0u);
        QCOMPARE(plot.spectrogramItem->cachePolicy(), QwtPlotRasterItem::PaintCache);
        QVERIFY(dynamic_cast<const AlphaColorMap*>(plot.spectrogramItem->colorMap()));
        QCOMPARE(plot.colorMapIndex, 0);
        QCOMPARE(plot.imageAlpha, 255);

        // The left axis reserves at least the width of this text in its own font, so the canvas
        // keeps its left edge while zooming changes the labels, as long as they are no wider.
        const QFontMetrics fm(plot.axisWidget(QwtPlot::yLeft)->font());
        QCOMPARE(plot.axisScaleDraw(QwtPlot::yLeft)->minimumExtent(),
                 double(fm.horizontalAdvance("100.00")));
    }

    void zoomerAndPannerUseTheirButtons() {
        Plot plot;
        MyZoomer* zoomer = plot.canvas()->findChild<MyZoomer*>();
        QVERIFY(zoomer);
        QCOMPARE(zoomer->trackerMode(), QwtPicker::AlwaysOn);
        // QwtPlotZoomer goes back to the base view on MouseSelect2 and one step out on
        // MouseSelect3. Both use the right button, so only the Ctrl modifier tells them apart.
        const auto& patterns = zoomer->mousePattern();
        QCOMPARE(patterns[QwtEventPattern::MouseSelect2].button, Qt::RightButton);
        QCOMPARE(patterns[QwtEventPattern::MouseSelect2].modifiers,
                 Qt::KeyboardModifiers(Qt::ControlModifier));
        QCOMPARE(patterns[QwtEventPattern::MouseSelect3].button, Qt::RightButton);
        QCOMPARE(patterns[QwtEventPattern::MouseSelect3].modifiers,
                 Qt::KeyboardModifiers(Qt::NoModifier));
        QCOMPARE(zoomer->trackerPen().color(), QColor(Qt::darkBlue));
        QCOMPARE(zoomer->rubberBandPen().color(), QColor(Qt::darkBlue));

        QwtPlotPanner* panner = plot.canvas()->findChild<QwtPlotPanner*>();
        QVERIFY(panner);
        // The right axis belongs to the colour bar. If panning moved it, the bar would no longer
        // show the range of the image's colours.
        QVERIFY(!panner->isAxisEnabled(QwtPlot::yRight));
        QVERIFY(panner->isAxisEnabled(QwtPlot::xBottom));
        QVERIFY(panner->isAxisEnabled(QwtPlot::yLeft));
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        panner->getMouseButton(button, modifiers);
        QCOMPARE(button, Qt::MiddleButton);
    }

    void trackerTextHasTranslucentWhiteBackground() {
        Plot plot;
        MyZoomer* zoomer = plot.canvas()->findChild<MyZoomer*>();
        // Called directly with a position in plot coordinates, so no mouse event is needed. The
        // alpha of 200 out of 255 lets some of the image show through behind the text.
        const QwtText text = zoomer->trackerTextF(QPointF(12.5, 300.25));
        QCOMPARE(text.backgroundBrush().color(), QColor(255, 255, 255, 200));
        QVERIFY(!text.text().isEmpty());
    }

    void rendersTheImageOnWorkerThreads() {
        // The spectrogram renders its image in parts on several threads; the result must be the
        // colour map over the whole canvas, the same every time.
        Plot plot;
        plot.resize(800, 500);
        // The default map has a single colour, so the count of colours below needs the hue map.
        plot.setColorMap(1);
        plot.showContour(true);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // Renders again now that the window has its final size. The second replot must then
        // reproduce the same picture pixel by pixel, whichever thread finishes first.
        plot.replot();
        const QImage first = plot.canvas()->grab().toImage();
        plot.replot();
        const QImage second = plot.canvas()->grab().toImage();
        QCOMPARE(first, second);
        QSet<QRgb> colours;
        // Samples one pixel in seven each way and leaves out 10 pixels at the borders, so that the
        // canvas frame adds no colours to the count.
        for (int y = 10; y < first.height() - 10; y += 7)
            for (int x = 10; x < first.width() - 10; x += 7)
                colours.insert(first.pixel(x, y));
        QVERIFY2(colours.size() > 50, "the canvas shows no spread of hues");
    }

    void setColorMap_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("mapClass");
        QTest::addColumn<int>("itemAlpha");
        // The alpha map expresses the value through transparency itself, so the item stays at 255
        // and the requested 100 is only remembered.
        QTest::newRow("0 alpha") << 0 << "AlphaColorMap" << 255;
        QTest::newRow("1 hue") << 1 << "HueColorMap" << 100;
        QTest::newRow("2 rgb") << 2 << "LinearColorMapRGB" << 100;
        QTest::newRow("3 indexed") << 3 << "LinearColorMapIndexed" << 100;
        // Indices outside 0 to 3 fall back to the RGB map, but colorMapIndex still keeps the
        // number as it was given.
        QTest::newRow("7 rgb") << 7 << "LinearColorMapRGB" << 100;
        QTest::newRow("-1 rgb") << -1 << "LinearColorMapRGB" << 100;
    }
    void setColorMap() {
        QFETCH(int, index);
        QFETCH(QString, mapClass);
        QFETCH(int, itemAlpha);
        Plot plot;
        // Set while the plot still has its initial alpha map, so this value is only stored;
        // setColorMap must apply it when it changes to another map.
        plot.setAlpha(100);
        plot.setColorMap(index);
        QCOMPARE(plot.colorMapIndex, index);
        QCOMPARE(plot.imageAlpha, 100);
        QCOMPARE(plot.spectrogramItem->alpha(), itemAlpha);
        const QwtColorMap* itemMap = plot.spectrogramItem->colorMap();
        const QwtColorMap* barMap = plot.axisWidget(QwtPlot::yRight)->colorMap();
        // The spectrogram and the scale widget each delete the colour map they were given, so a
        // shared instance would be deleted twice.
        QVERIFY(itemMap != barMap); // one instance for each owner
        for (const QwtColorMap* map : {itemMap, barMap}) {
            // Stays empty if no class matches, so an unexpected map fails the comparison instead
            // of passing silently.
            QString name;
            if (dynamic_cast<const HueColorMap*>(map))
                name = "HueColorMap";
            else if (dynamic_cast<const AlphaColorMap*>(map))
                name = "AlphaColorMap";
            else if (dynamic_cast<const LinearColorMapIndexed*>(map))
                name = "LinearColorMapIndexed";
            else if (dynamic_cast<const LinearColorMapRGB*>(map))
                name = "LinearColorMapRGB";
            QCOMPARE(name, mapClass);
        }
    }

    // The requested alpha outlives the changes of map: 100 is held back under the alpha map,
    // applied with the hue map, replaced by 50 at once while that map is active, and held back
    // again on return to the alpha map.
    void setAlphaWaitsUnderTheAlphaMap() {
        Plot plot;
        plot.setAlpha(100);
        QCOMPARE(plot.spectrogramItem->alpha(), 255);
        plot.setColorMap(1);
        QCOMPARE(plot.spectrogramItem->alpha(), 100);
        plot.setAlpha(50);
        QCOMPARE(plot.spectrogramItem->alpha(), 50);
        plot.setColorMap(0);
        QCOMPARE(plot.spectrogramItem->alpha(), 255);
        QCOMPARE(plot.imageAlpha, 50);
    }

    void contourPenFollowsTheImage() {
        Plot plot;
        plot.showSpectrogram(true);
        plot.showContour(true);
        QVERIFY(plot.spectrogramItem->testDisplayMode(QwtPlotSpectrogram::ContourMode));
        QCOMPARE(plot.spectrogramItem->defaultContourPen().style(), Qt::SolidLine);
        QCOMPARE(plot.spectrogramItem->defaultContourPen().color(), QColor(Qt::black));
        plot.showSpectrogram(false);
        QVERIFY(!plot.spectrogramItem->testDisplayMode(QwtPlotSpectrogram::ImageMode));
        // With a pen of style NoPen, Qwt draws each contour line in the colour the map gives its
        // level. Lines without an image therefore still show their values, while black lines are
        // kept for drawing over the image.
        QCOMPARE(plot.spectrogramItem->defaultContourPen().style(), Qt::NoPen);
        plot.showContour(false);
        QVERIFY(!plot.spectrogramItem->testDisplayMode(QwtPlotSpectrogram::ContourMode));
    }

    // --- scalogram drawn into files --------------------------------------------------------

    // The SVG's title and description hold any text as text: the document parses and both read
    // back as given.
    void svgTitleAndDescriptionAreText() {
        ScalogramPage page;
        page.format = "svg";
        page.width = 200;
        page.height = 120;
        page.title = "a<b> & 'c' \"d\".txt";
        // The text closes its own element, opens another and holds a CDATA end mark. The final
        // &lt; must come back as those four characters, so an ampersand has to be escaped even
        // where it already looks like an escape.
        page.description = "</desc><script>x</script> ]]> &lt;";
        // 50 samples and 4 scales, matching the 50 columns and 4 rows of the image below.
        const ScalogramFrame frame{50, {1.0, 2.0, 3.0, 4.0}};
        const cv::Mat image(4, 50, CV_64F, cv::Scalar(0.5));
        QXmlStreamReader xml(drawScalogram(image, 0.0, 1.0, frame, ScalogramStyle(), page));
        QString title, description;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            // readElementText raises an error if it meets a child element, so a <b> left unescaped
            // in the title fails the test as well.
            if (xml.name() == QLatin1String("title"))
                title = xml.readElementText();
            else if (xml.name() == QLatin1String("desc"))
                description = xml.readElementText();
        }
        // The loop also ends at the first parse error, so the error has to be checked before the
        // two texts are compared.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(title, page.title);
        QCOMPARE(description, page.description);
    }

    // Each frequency label stands where the rows' kernels peak at it: between the two rows whose
    // frequencies, sqrt(2) / (2 pi s) times the rate, enclose it, for the window's linear grid
    // and for a grid of constant ratio, where a decade spans the same rows everywhere.
    void frequencyAxisLabelsTheRowsFrequencies_data() {
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<double>("rate");
        QTest::newRow("linear grid, 250 Hz") << false << 250.0;
        QTest::newRow("linear grid, 44.1 kHz") << false << 44100.0;
        QTest::newRow("16 rows per octave, 1 kHz") << true << 1000.0;
    }
    void frequencyAxisLabelsTheRowsFrequencies() {
        QFETCH(bool, logarithmic);
        QFETCH(double, rate);
        std::vector<double> scales;
        // The logarithmic grid has 16 rows an octave over 160 rows, so scales from 1 to about 981.
        // At 1 kHz its frequencies run from about 225 Hz down to 0.23 Hz, which takes in the 2, 20
        // and 200 Hz looked up below.
        if (logarithmic)
            for (int r = 0; r < 160; ++r)
                scales.push_back(std::pow(2.0, r / 16.0));
        else
            scales = makeScales(30000, 800);
        QwtPlot plot;
        // The last argument is the least distance between two labels, in rows; the loop below
        // holds the ticks to it.
        setFrequencyAxis(plot, QwtPlot::yLeft, scales, rate, 12.0);
        const QwtScaleDiv div = plot.axisScaleDiv(QwtPlot::yLeft);
        QCOMPARE(div.lowerBound(), 0.0);
        QCOMPARE(div.upperBound(), double(scales.size()));
        QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text(), QString("Frequency (Hz)"));
        const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
        QVERIFY(ticks.size() >= 4);
        const double factor = std::sqrt(2.0) / (2.0 * M_PI);
        std::map<double, double> positionOf; // frequency -> tick position
        for (int i = 0; i < ticks.size(); ++i) {
            if (i > 0)
                QVERIFY(ticks[i] - ticks[i - 1] >= 12.0);
            const QString text = plot.axisScaleDraw(QwtPlot::yLeft)->label(ticks[i]).text();
            bool number = false;
            const double f = QLocale().toDouble(text, &number);
            QVERIFY2(number, qPrintable(text));
            // Row r has its centre at r + 0.5. A tick at 40.2 is 39.7 in row numbers and lies
            // between rows 39 and 40. A tick exactly on a centre gives the same row twice, and the
            // label must then equal that row's frequency to within the tolerance.
            const int below = static_cast<int>(std::floor(ticks[i] - 0.5));
            const int above = static_cast<int>(std::ceil(ticks[i] - 0.5));
            QVERIFY(below >= 0 && above < int(scales.size()));
            const double tolerance = 1e-12 * f;
            // Scales grow with the row number and frequencies fall, so the lower row gives the
            // upper limit and the higher row the lower one.
            QVERIFY2(f <= factor * rate / scales[below] + tolerance &&
                         f >= factor * rate / scales[above] - tolerance,
                     qPrintable(text));
            positionOf[f] = ticks[i];
        }
        if (!logarithmic)
            return;
        // 2, 20 and 200 Hz (among the labels at this spacing) a decade apart: the same rows.
        QVERIFY(positionOf.count(2.0) && positionOf.count(20.0) && positionOf.count(200.0));
        // 16 * log2(10) is about 53.15 rows. The lower frequency belongs to the larger scale and
        // so to the higher position, which is why 20 Hz is subtracted from 2 Hz and not the
        // reverse.
        const double decade = 16.0 * std::log2(10.0);
        QCOMPARE(positionOf[2.0] - positionOf[20.0], decade);
        QCOMPARE(positionOf[20.0] - positionOf[200.0], decade);
    }

    // The cone of influence shades, at the row of scale s, the first and the last min(5 s, N / 2)
    // sample positions: the kernel's reach on either side of its centre. Drawn at one pixel a
    // sample and ten a row, each row's shade must end within two pixels (the dashed edge's and
    // the rounding's width) of that closed form on both sides, for scales whose reach is a few
    // samples, most of the signal, and more than half of it (the halves meet, not overlap).
    void theConeOfInfluenceReachesFiveScalesIntoEachRow() {
        const int n = 1000, rowHeight = 10;
        // The reaches run from 5 samples at scale 1 to 495 at scale 99, which leaves a narrow gap
        // in the middle. From 100.5 on, five scales exceed 500 and the reach is held at half the
        // signal.
        const std::vector<double> scales = {1, 3, 8, 20, 45, 80, 99, 100.5, 150, 400};
        const int rows = static_cast<int>(scales.size());
        QImage image(n, rows * rowHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QwtScaleMap xMap, yMap;
        xMap.setPaintInterval(0, n);
        xMap.setScaleInterval(0, n);
        // The paint interval is reversed because image y grows downwards: row 0, the finest scale,
        // lies at the bottom. The centre of row 0 falls on y = 95 of 100.
        yMap.setPaintInterval(image.height(), 0);
        yMap.setScaleInterval(0, rows);
        {
            QPainter painter(&image);
            // The painter lives only in this block, so painting has ended before the pixels are
            // read.
            ConeOfInfluence(n, scales).draw(&painter, xMap, yMap, QRectF(image.rect()));
        }
        const QRgb white = QColor(Qt::white).rgb();
        const QRgb shade = image.pixel(0, image.height() - 1); // inside the finest row's reach
        QVERIFY(shade != white);
        for (int r = 0; r < rows; ++r) {
            const int y = static_cast<int>(yMap.transform(r + 0.5));
            const int reach = static_cast<int>(std::min(5.0 * scales[r], n / 2.0));
            const auto at = [&](int x) { return image.pixel(x, y); };
            const QString where =
                QString("row %1 (scale %2), reach %3").arg(r).arg(scales[r]).arg(reach);
            // The right side mirrors the left about the middle. For scale 8 the reach is 40:
            // pixels 38 and 961 must be shaded, and 42 and 957 white.
            QVERIFY2(at(reach - 2) == shade && at(n - 1 - (reach - 2)) == shade, qPrintable(where));
            // Scale 99 still takes this branch, with white expected at 497 and 502. At a reach of
            // 500 no white is left, and an overlap of the two translucent halves would show as a
            // second, darker shade.
            if (reach + 2 < n / 2)
                QVERIFY2(at(reach + 2) == white && at(n - 1 - (reach + 2)) == white,
                         qPrintable(where));
            else // both halves end in the middle, side by side, with one shade
                QVERIFY2(at(n / 2 - 2) == shade && at(n / 2 + 1) == shade, qPrintable(where));
        }
    }

    // --- line plot --------------------------------------------------------------------------

    void linePlotShowsTheSignal() {
        LinePlot plot;
        plot.updateAxes();
        QCOMPARE(plot.title().text(), QString("Source & reconstructed signals"));
        QCOMPARE(plot.axisTitle(QwtPlot::xBottom).text(), QString("x-->"));
        QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text(), QString("y-->"));
        QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
        // The axis ends at the number of samples, 1,000, and not at the last sample's position,
        // 999.
        QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 1000.0);
        const auto [lo, hi] = std::minmax_element(sgnlData.begin(), sgnlData.end());
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), *lo);
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), *hi);

        const QList<QwtPlotCurve*> curves =
            itemsOf<QwtPlotCurve>(plot, QwtPlotItem::Rtti_PlotCurve);
        QCOMPARE(curves.size(), 1);
        QCOMPARE(curves[0], plot.sgnlCurve);
        QCOMPARE(curves[0]->title().text(), QString("sgnl"));
        QCOMPARE(curves[0]->pen().color(), QColor(Qt::red));
        QCOMPARE(curves[0]->dataSize(), size_t(1000));
        QVERIFY(curves[0]->testLegendAttribute(QwtPlotCurve::LegendShowLine));
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        // A fresh plot has only the source curve; the pointer to the reconstruction's curve stays
        // null until there is one.
        QCOMPARE(plot.recoCurve, nullptr);
        QVERIFY(qobject_cast<QwtLegend*>(plot.legend()));

        QwtPlotCanvas* canvas = qobject_cast<QwtPlotCanvas*>(plot.canvas());
        QVERIFY(canvas);
        QCOMPARE(canvas->borderRadius(), 15.0);
    }

    void constantSignalGetsAReadableRange_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // A constant signal gets a tenth of its magnitude on either side: 2.5 - 0.25 and 2.5 +
        // 0.25. For -40 the margin must come from the absolute value, or the bounds would change
        // places. A tenth of zero is no range at all, so zero gets a fixed 0.5.
        QTest::newRow("positive") << 2.5 << 2.25 << 2.75;
        QTest::newRow("negative") << -40.0 << -44.0 << -36.0;
        QTest::newRow("zero") << 0.0 << -0.5 << 0.5;
    }
    void constantSignalGetsAReadableRange() {
        QFETCH(double, value);
        QFETCH(double, lo);
        QFETCH(double, hi);
        // A full copy, since the global signal is replaced for this test and the later ones need
        // the original back.
        const std::vector<double> saved = sgnlData;
        sgnlData = std::vector<double>(50, value);
        LinePlot plot;
        plot.updateAxes();
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), lo);
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), hi);
        QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 50.0);
        sgnlData = saved;
    }

    void lateNotANumberNeverBecomesAnExtreme() {
        const std::vector<double> saved = sgnlData;
        // Comparisons with NaN are false, so a search that starts from 1.0 passes over it and
        // still finds -2 and 3 behind it.
        sgnlData = {1.0, kNaN, -2.0, 3.0};
        LinePlot plot;
        plot.updateAxes();
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), -2.0);
        QCOMPARE(plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 3.0);
        sgnlData = saved;
    }

    void backgroundGradientFollowsTheHeight() {
        LinePlot plot;
        plot.resize(600, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.resize(600, 300);
        // Lets the resize event reach the plot. Its handler sets the gradient anew, so without
        // this the palette could still hold the one for a height of 400.
        QCoreApplication::processEvents();
        const QBrush brush = plot.palette().brush(QPalette::Active, QPalette::Window);
        // gradient() returns null for a plain brush, so this check must come before the cast and
        // the reads through it.
        QVERIFY(brush.gradient());
        const QLinearGradient* g = static_cast<const QLinearGradient*>(brush.gradient());
        // The gradient ends on the last pixel row: 300 - 1 = 299.
        QCOMPARE(g->finalStop().y(), 299.0);
        QCOMPARE(g->stops().first().second, QColor(Qt::white));
        QCOMPARE(g->stops().at(1).first, 0.7);
        QCOMPARE(g->stops().at(1).second, QColor(165, 193, 228));
    }
};

// Creates the application object that the widgets need and runs the slots. The moc output has to
// be included after it because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TestPlots)
#include "test_plots.moc"
