// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and its actions, headless: widget tree and texts, sliders, reconstruction,
// opening and saving, with dialogs and message boxes driven from timers.

#include "analysis_state.h"
#include "data_adapters.h"
#include "gui_fixture.h"
#include "line_plot.h"
#include "plot.h"
#include "signal_file.h"
#include "support/small_filesystem.h"
#include "wave_window.h"
#include "wavelet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_plot_zoomer.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Timers still waiting for a modal widget; a test's cleanup stops them, so that none outlives
// the test whose locals it may refer to.
QList<QPointer<QTimer>> pendingTimers;

// A timer that already destroyed itself through deleteLater leaves a null QPointer in the list,
// and deleting null does nothing, so stale entries need no filtering. Deleting a live timer stops
// it and drops the action it holds.
void stopPendingTimers() {
    for (const QPointer<QTimer>& t : pendingTimers)
        delete t.data();
    pendingTimers.clear();
}

// Waits for the next modal widget of type T, hands it to `act` and stops; gives up after 10 s.
template <typename T> void whenModal(std::function<void(T*)> act) {
    // The timer has no parent. It goes away either through deleteLater when it acts or gives up,
    // or through stopPendingTimers.
    auto* timer = new QTimer;
    pendingTimers += timer;
    // The lambda runs long after this function has returned, so the clock is held by a shared
    // pointer that the lambda copies; a local captured by reference would dangle.
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
        // A modal widget of another type is passed over and polling goes on. Two waits for
        // different types can therefore be pending at once, as in
        // cancellingTheReadingChangesNothing. The poll works while a dialog blocks its caller,
        // because the dialog's own event loop delivers the timeouts.
        if (T* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // The timer is stopped before `act` runs, since `act` may start an event loop of its
            // own in which another timeout would act a second time. deleteLater is used because a
            // direct delete would destroy this lambda while it is still executing.
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (deadline->elapsed() > 10000) {
            // Giving up is silent. The test notices it only through whatever `act` would have
            // recorded, so callers check a flag or a recorded text afterwards.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// Types `path` into the dialog's file name field and accepts, as a user would. (selectFile
// depends on the dialog's asynchronous file model having caught up with the folder.)
void chooseFile(QFileDialog* d, const QString& path) {
    // "fileNameEdit" is the object name of the line edit in Qt's own file dialog. A dialog without
    // such a child takes the selectFile path instead.
    QLineEdit* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (edit)
        edit->setText(path);
    else
        d->selectFile(path);
    static_cast<QDialog*>(d)->accept(); // QFileDialog::accept, through the public base
}

// The values are copied out of the box, because the box may be gone by the time the test looks at
// them. If no box appeared, the defaults stay and `seen` is false.
struct SeenMessage {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool seen = false;
};

// Closes the next message box with its OK button and records what it showed.
std::shared_ptr<SeenMessage> expectMessage() {
    // The record is shared between the waiting lambda and the test. Call this before the action
    // that shows the box: a modal box blocks that action until the click below, so a wait set up
    // afterwards would come too late.
    auto seen = std::make_shared<SeenMessage>();
    whenModal<QMessageBox>([seen](QMessageBox* box) {
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->buttons().size();
        // The click ends the box's event loop and lets the blocked action return. The box must
        // have an Ok button, since button() returns null for one that was not added.
        box->button(QMessageBox::Ok)->click();
    });
    return seen;
}

// Opening with WriteOnly truncates, so tests can reuse a name such as "long.txt" in the shared
// folder. The file is closed when `f` leaves scope, so its content is complete before the path is
// used. A failed write aborts the whole run instead of failing a single test.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write test file");
    return path;
}

// The list has one title for each attached curve, so a comparison with {"sgnl", "reco"} also fails
// when a replaced curve was left attached.
QStringList curveTitles(const QwtPlot& plot) {
    QStringList titles;
    for (QwtPlotItem* item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
        titles += item->title().text();
    return titles;
}

// What a failed action must leave exactly as it was.
struct Snapshot {
    // The window and the global analysis must already be filled, because front() needs at least
    // one coefficient row. Take the snapshot after all preparations and just before the action
    // that must fail.
    explicit Snapshot(WaveWindow& w)
        : signal(sgnlData), scales(scaleData), firstRow(waveCoefs.front().data),
          rows(waveCoefs.size()), lo(coefMin), hi(coefMax), reco(recoData.data),
          raster(w.spctPlot->spectrogramItem->data()), items(w.linePlot->itemList()),
          recoCurve(w.linePlot->recoCurve) {}
    // A failing QCOMPARE returns from this function only: the test is marked as failed, but the
    // lines after the call still run. Buffers and plot items are compared by address, so replacing
    // one by another with equal values also counts as a change.
    void expectUnchanged(WaveWindow& w) const {
        QCOMPARE(sgnlData, signal);
        QCOMPARE(scaleData, scales);
        QCOMPARE(waveCoefs.size(), rows);
        QCOMPARE(waveCoefs.front().data, firstRow);
        QCOMPARE(coefMin, lo);
        QCOMPARE(coefMax, hi);
        QCOMPARE(recoData.data, reco);
        QCOMPARE(w.spctPlot->spectrogramItem->data(), raster);
        QCOMPARE(w.linePlot->itemList(), items);
        QCOMPARE(w.linePlot->recoCurve, recoCurve);
    }
    std::vector<double> signal, scales;
    // Only the address is kept and compared, never the data behind it. The same holds for `reco`,
    // `raster` and `recoCurve`.
    const uchar* firstRow;
    size_t rows;
    double lo, hi;
    const uchar* reco;
    const QwtRasterData* raster;
    QwtPlotItemList items;
    QwtPlotCurve* recoCurve;
};

} // namespace

// Qt Test finds the private slots through the meta-object system. It runs initTestCase once, then
// init and cleanup around each test function and each of its data rows; a slot ending in _data
// supplies the rows for the slot of the same name. The analysis lives in globals, so the tests are
// independent only because init puts all of it back. The temporary folder, in contrast, is shared,
// and files written by one test stay for the following ones.
class TestWindow : public QObject {
    Q_OBJECT

    std::vector<double> startSignal, startScales;
    // Copying cv::Mat copies the header and shares the buffer, so saving and restoring these rows
    // costs little. It also means that a test writing into a row of waveCoefs in place would
    // change the start state of the tests after it.
    std::vector<cv::Mat> startCoefs;
    std::unique_ptr<WaveWindow> window;
    QTemporaryDir dir;

    // The text must match exactly, with the ampersand that marks the mnemonic. The result is null
    // when no button has it.
    QPushButton* button(const QString& text) {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // The first slider below control1Widget is the threshold slider, because the two scale sliders
    // sit in control2Widget. The result is null if the panel has none.
    QSlider* thresholdSlider() {
        for (QSlider* s : window->control1Widget->findChildren<QSlider*>())
            return s;
        return nullptr;
    }
    // The upper bound lies one beyond the last scale, so that scale takes part whether the engine
    // treats its bound as inclusive or not. With a lower bound and a threshold of zero, nothing is
    // left out.
    cv::Mat fullReconstruction() {
        return reconstructSignal(sgnlData, waveCoefs, scaleData, 0.0, scaleData.back() + 1.0, 0.0);
    }

private slots:
    void initTestCase() {
        // The start-up signal is analysed once here and the results are kept, so init can restore
        // them for every test without running the transform again.
        analyseStartUpSignal();
        startSignal = sgnlData;
        startScales = scaleData;
        startCoefs = waveCoefs;
        QVERIFY(dir.isValid());
    }

    // The globals have to be restored before the window is constructed, because the window builds
    // its plots from them.
    void init() {
        sgnlData = startSignal;
        scaleData = startScales;
        waveCoefs = startCoefs;
        // Zeroing the range lets startsWithImageAlphaMapAndSignalOnly show that constructing the
        // window computes it: a negative minimum and a positive maximum cannot be left over from
        // an earlier test.
        coefMin = coefMax = 0.0;
        recoData = cv::Mat();
        window = std::make_unique<WaveWindow>();
        window->resize(1280, 720);
    }
    // This runs after a failed test too, where a QVERIFY may have returned early and left waits
    // pending. The timers go first, so none can fire while the window is being destroyed.
    void cleanup() {
        stopPendingTimers();
        window.reset();
    }

    // --- the widget tree ----------------------------------------------------------------

    void treeHasItsObjectNamesAndLayouts() {
        QCOMPARE(window->centralWidget->objectName(), QString("centralWidget"));
        // The call is qualified because WaveWindow has a member of the same name, which hides
        // QMainWindow's function. The check ties the two together.
        QCOMPARE(window->QMainWindow::centralWidget(), window->centralWidget);
        // Both plot containers carry the same object name, so the tests tell them apart through
        // the window's members and not by name.
        QCOMPARE(window->findChildren<QWidget*>("plotWidget").size(), 2);
        QCOMPARE(window->spctPlot->objectName(), QString("spctPlot"));
        QCOMPARE(window->linePlot->objectName(), QString("linePlot"));
        QCOMPARE(window->control1Widget->objectName(), QString("control1Widget"));
        QCOMPARE(window->control2Widget->objectName(), QString("control2Widget"));
        QCOMPARE(window->spctPlot->minimumHeight(), 400);
        QCOMPARE(window->linePlot->minimumHeight(), 200);
        QCOMPARE(window->control1Widget->minimumWidth(), 200);
        QCOMPARE(window->control2Widget->minimumWidth(), 60);
        QCOMPARE(window->control1Widget->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(window->control1Widget->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(window->control2Widget->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(window->control2Widget->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QVERIFY(window->windowTitle().isEmpty());

        QSplitter* splitter = window->centralWidget->findChild<QSplitter*>();
        QVERIFY(splitter);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QCOMPARE(splitter->count(), 2);
        QCOMPARE(splitter->widget(0), window->linePlotWidget);
        QCOMPARE(splitter->widget(1), window->spctPlotWidget);
        // With stretch factors of 0 and 1, additional height goes to the spectrogram while the
        // line plot keeps its own.
        QCOMPARE(splitter->widget(0)->sizePolicy().verticalStretch(), 0);
        QCOMPARE(splitter->widget(1)->sizePolicy().verticalStretch(), 1);
        QCOMPARE(window->linePlotWidget->layout()->itemAt(0)->widget(), window->linePlot);
        QCOMPARE(window->linePlotWidget->layout()->itemAt(1)->widget(), window->control1Widget);
        QCOMPARE(window->spctPlotWidget->layout()->itemAt(0)->widget(), window->spctPlot);
        QCOMPARE(window->spctPlotWidget->layout()->itemAt(1)->widget(), window->control2Widget);

        QLayout* scales = window->control2Widget->layout();
        QCOMPARE(scales->count(), 2);
        QCOMPARE(scales->itemAt(0)->widget(), window->minScaleSlider);
        QCOMPARE(scales->itemAt(1)->widget(), window->maxScaleSlider);
        for (QSlider* s : {window->minScaleSlider, window->maxScaleSlider}) {
            QCOMPARE(s->orientation(), Qt::Vertical);
            QCOMPARE(s->minimum(), 0);
            QCOMPARE(s->maximum(), 100);
            QCOMPARE(s->minimumWidth(), 30);
        }
        QCOMPARE(window->minScaleSlider->value(), 0);
        QCOMPARE(window->maxScaleSlider->value(), 100);
    }

    void controlPanelHasItsTextsInOrder() {
        QLayout* layout = window->control1Widget->layout();
        QCOMPARE(layout->count(), 14);
        QCOMPARE(layout->alignment(), Qt::Alignment(Qt::AlignTop));
        // The index in this list is the position in the layout. Positions 6 and 10 hold the combo
        // box and the threshold slider, which are neither buttons nor labels and get checks of
        // their own below. A widget added to the panel shifts all later positions, including the
        // two fixed indices.
        const QStringList expected = {"&Open signal from file",
                                      "&Reconstruct from wave spectrum",
                                      "&Save reconstructed signal to file",
                                      "Show spectrogram image",
                                      "Show contour lines",
                                      "Spectrogram colormap",
                                      "",
                                      "_______________________________",
                                      " ",
                                      "Wavelet coefficients threshold",
                                      "",
                                      "Threshold level set to:\t0%",
                                      "Minimal scale set to:\t0%",
                                      "Maximal scale set to:\t100%"};
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            QString text;
            // QAbstractButton covers the push buttons and the check boxes alike, so one cast reads
            // the texts of both.
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            QCOMPARE(text, expected[i]);
            if (i < 3)
                QCOMPARE(layout->itemAt(i)->alignment(), Qt::Alignment(Qt::AlignTop));
        }
        auto* combo = qobject_cast<QComboBox*>(layout->itemAt(6)->widget());
        QVERIFY(combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QString("Alpha"));
        QCOMPARE(combo->itemText(1), QString("Hue"));
        QCOMPARE(combo->itemText(2), QString("RGB"));
        QCOMPARE(combo->currentIndex(), 0);
        QSlider* threshold = qobject_cast<QSlider*>(layout->itemAt(10)->widget());
        QVERIFY(threshold);
        QCOMPARE(threshold->orientation(), Qt::Horizontal);
        QCOMPARE(threshold->maximum(), 100);
        QCOMPARE(threshold->value(), 0);
    }

    void startsWithImageAlphaMapAndSignalOnly() {
        QCOMPARE(window->thresholdPercent, 0);
        QCOMPARE(window->minScalePercent, 0);
        QCOMPARE(window->maxScalePercent, 100);
        auto boxes = window->control1Widget->findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 2);
        // The check boxes come in the order of their creation: index 0 switches the image and
        // index 1 the contour lines. controlsDriveTheSpectrogram relies on the same order.
        QVERIFY(boxes[0]->isChecked());
        QVERIFY(!boxes[1]->isChecked());
        QwtPlotSpectrogram* item = window->spctPlot->spectrogramItem;
        QVERIFY(item->testDisplayMode(QwtPlotSpectrogram::ImageMode));
        QVERIFY(!item->testDisplayMode(QwtPlotSpectrogram::ContourMode));
        QCOMPARE(item->defaultContourPen().color(), QColor(Qt::black));
        QCOMPARE(window->spctPlot->colorMapIndex, 0);
        QCOMPARE(curveTitles(*window->linePlot), QStringList{"sgnl"});
        QCOMPARE(window->linePlot->itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        QVERIFY(coefMin < 0.0 && coefMax > 0.0);
        QVERIFY(recoData.empty());
    }

    void controlsDriveTheSpectrogram() {
        auto* combo = window->control1Widget->findChild<QComboBox*>();
        combo->setCurrentIndex(1);
        QCOMPARE(window->spctPlot->colorMapIndex, 1);
        auto boxes = window->control1Widget->findChildren<QCheckBox*>();
        // Contours are switched on while the image is still shown, and the image is then switched
        // off, so each box is seen to change its own display mode.
        boxes[1]->setChecked(true);
        QVERIFY(
            window->spctPlot->spectrogramItem->testDisplayMode(QwtPlotSpectrogram::ContourMode));
        boxes[0]->setChecked(false);
        QVERIFY(!window->spctPlot->spectrogramItem->testDisplayMode(QwtPlotSpectrogram::ImageMode));
    }

    void mnemonicsPressTheirButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("Alt+R") << int(Qt::Key_R) << "&Reconstruct from wave spectrum";
        QTest::newRow("Alt+O") << int(Qt::Key_O) << "&Open signal from file";
        QTest::newRow("Alt+S") << int(Qt::Key_S) << "&Save reconstructed signal to file";
    }
    void mnemonicsPressTheirButtons() {
        QFETCH(int, key);
        QFETCH(QString, text);
        // Qt delivers shortcuts only to the active window, so the key press has to wait until the
        // window is shown and activated.
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QSignalSpy spy(button(text), &QPushButton::clicked);
        auto dialogSeen = std::make_shared<bool>(false);
        // The wait is set up before the key press because Alt+O opens a modal dialog that would
        // otherwise block the test. Rejecting it leaves the signal as it was.
        whenModal<QFileDialog>([dialogSeen](QFileDialog* d) {
            *dialogSeen = true;
            d->reject();
        });
        QTest::keyClick(window.get(), Qt::Key(key), Qt::AltModifier);
        // A mnemonic presses the button with a short animation and `clicked` follows from the
        // event loop, so the count is polled instead of read at once.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(*dialogSeen, key == Qt::Key_O); // Save shows no dialog before a reconstruction
    }

    // --- sliders ------------------------------------------------------------------------

    void slidersDragEachOtherAlong() {
        // The spy counts two changes of the maximum: 100 to 40 by the test, then 40 to 70 when the
        // minimum moves to 70 and pushes it along. A third would mean that the sliders answer each
        // other back and forth.
        QSignalSpy maxSpy(window->maxScaleSlider, &QSlider::valueChanged);
        window->maxScaleSlider->setValue(40);
        window->minScaleSlider->setValue(70);
        QCOMPARE(window->maxScaleSlider->value(), 70);
        QCOMPARE(window->maxScalePercent, 70);
        QCOMPARE(window->minScalePercent, 70);
        QCOMPARE(maxSpy.count(), 2);
        QCOMPARE(window->maxScaleLabel->text(), QString("Maximal scale set to:\t70%"));
        QCOMPARE(window->minScaleLabel->text(), QString("Minimal scale set to:\t70%"));

        // The other direction: the maximum drops to 20, below the minimum of 70, and pulls the
        // minimum down to 20 together with its percentage and label.
        window->maxScaleSlider->setValue(20);
        QCOMPARE(window->minScaleSlider->value(), 20);
        QCOMPARE(window->minScalePercent, 20);
        QCOMPARE(window->minScaleLabel->text(), QString("Minimal scale set to:\t20%"));

        thresholdSlider()->setValue(35);
        QCOMPARE(window->thresholdPercent, 35);
        QCOMPARE(window->thresholdLabel->text(), QString("Threshold level set to:\t35%"));
        QVERIFY(recoData.empty()); // moving a slider never reconstructs
    }

    // --- reconstruction -----------------------------------------------------------------

    void reconstructAtStartUsesEverything() {
        window->addRec();
        QCOMPARE(recoData.cols, 1000);
        // QCOMPARE allows doubles a relative tolerance, but against 0.0 none is left. The largest
        // difference must be exactly zero, so both reconstructions have to agree in every sample.
        QCOMPARE(cv::norm(recoData, fullReconstruction(), cv::NORM_INF), 0.0);
        QCOMPARE(curveTitles(*window->linePlot), (QStringList{"sgnl", "reco"}));
        QVERIFY(window->linePlot->recoCurve);
        QCOMPARE(window->linePlot->recoCurve->title().text(), QString("reco"));
        QCOMPARE(window->linePlot->recoCurve->pen().color(), QColor(Qt::blue));
        QCOMPARE(window->linePlot->recoCurve->dataSize(), size_t(1000));
        // The curve shares the buffer of recoData.
        QCOMPARE(window->linePlot->recoCurve->sample(0).y(), recoData.at<double>(0, 0));
    }

    void reconstructBands_data() {
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("firstScale"); // -1: none
        QTest::addColumn<int>("lastScale");
        // The rows rest on 800 scales. A percentage p maps to index 800 * p / 100, with the lower
        // end included and the upper end excluded: 10 and 50 give 80 up to but not including 400,
        // so the last scale is 399. Equal percentages give an empty band, except at 100, where the
        // largest scale, index 799, remains.
        QTest::newRow("equal below 100 is empty") << 30 << 30 << -1 << -1;
        QTest::newRow("both 0 is empty") << 0 << 0 << -1 << -1;
        QTest::newRow("both 100 is the largest scale") << 100 << 100 << 799 << 799;
        QTest::newRow("a band") << 10 << 50 << 80 << 399;
    }
    void reconstructBands() {
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(int, firstScale);
        QFETCH(int, lastScale);
        // The sliders start at 0 and 100, and `lo` never exceeds `hi` in the rows, so neither
        // setValue drags the other slider along.
        window->maxScaleSlider->setValue(hi);
        window->minScaleSlider->setValue(lo);
        window->addRec();
        QCOMPARE(recoData.cols, 1000);
        // An empty band still yields a reconstruction of full length, but one made of zeros only;
        // it is not an empty matrix.
        if (firstScale < 0) {
            QCOMPARE(cv::norm(recoData, cv::NORM_INF), 0.0);
            return;
        }
        // The same band through the engine with bounds that fall between grid scales.
        const double below =
            firstScale == 0 ? 0.0 : (scaleData[firstScale - 1] + scaleData[firstScale]) / 2;
        const double above =
            lastScale == 799 ? 1e9 : (scaleData[lastScale] + scaleData[lastScale + 1]) / 2;
        const cv::Mat expected =
            reconstructSignal(sgnlData, waveCoefs, scaleData, below, above, 0.0);
        // Without this check two all-zero results would agree and the comparison below would prove
        // nothing.
        QVERIFY(cv::norm(expected, cv::NORM_INF) > 0.0);
        QCOMPARE(cv::norm(recoData, expected, cv::NORM_INF), 0.0);
    }

    void thresholdIsRelativeToTheLargestMagnitude() {
        thresholdSlider()->setValue(20);
        window->addRec();
        // The threshold is a share of the largest magnitude of either sign. With a range of -3 to
        // 2, for example, the largest is 3 and 20 percent gives 0.6.
        const double largest = std::max(std::abs(coefMin), std::abs(coefMax));
        const cv::Mat expected = reconstructSignal(sgnlData, waveCoefs, scaleData, 0.0,
                                                   scaleData.back() + 1.0, largest * 20 / 100.0);
        QCOMPARE(cv::norm(recoData, expected, cv::NORM_INF), 0.0);
        // At 100 percent the threshold equals the largest magnitude itself. A result that is not
        // zero shows that a coefficient exactly at the threshold is kept.
        thresholdSlider()->setValue(100);
        window->addRec();
        QVERIFY(cv::norm(recoData, cv::NORM_INF) > 0.0);
    }

    void repeatedReconstructionsLeaveOneOfEach() {
        // The axes are brought up to date before they are recorded, so that the later comparison
        // sees only what the reconstructions changed and not an update that was still pending.
        window->linePlot->updateAxes();
        const QwtScaleDiv xBefore = window->linePlot->axisScaleDiv(QwtPlot::xBottom);
        const QwtScaleDiv yBefore = window->linePlot->axisScaleDiv(QwtPlot::yLeft);
        for (int i = 0; i < 3; ++i)
            window->addRec();
        QCOMPARE(curveTitles(*window->linePlot), (QStringList{"sgnl", "reco"}));
        QCOMPARE(window->linePlot->itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        auto* legend = qobject_cast<QwtLegend*>(window->linePlot->legend());
        QVERIFY(legend);
        // Objects passed to deleteLater live until an event loop handles the request, and none
        // runs here. Without this line, labels of curves already removed would still be found as
        // children and counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // removed entries
        QStringList entries;
        for (QwtLegendLabel* label : legend->contentsWidget()->findChildren<QwtLegendLabel*>())
            entries += label->text().text();
        entries.sort();
        QCOMPARE(entries, (QStringList{"reco", "sgnl"}));
        window->linePlot->updateAxes();
        QCOMPARE(window->linePlot->axisScaleDiv(QwtPlot::xBottom), xBefore);
        QCOMPARE(window->linePlot->axisScaleDiv(QwtPlot::yLeft), yBefore);
    }

    // --- opening a signal file ----------------------------------------------------------

    void openReplacesSignalAnalysisAndPlots() {
        window->addRec();
        // This header shares the buffer of recoData and keeps it alive, so an equal address
        // further down means the same reconstruction and not a new matrix that happens to reuse
        // the memory.
        const cv::Mat previousReco = recoData;
        window->maxScaleSlider->setValue(60);
        QwtPlotZoomer* zoomer = window->spctPlot->canvas()->findChild<QwtPlotZoomer*>();
        const QRectF base = zoomer->zoomBase();

        // The text mixes spaces, a tab, both kinds of line end and an exponent. All of them
        // separate or form numbers as expected, and 6.5e-1 is read as 0.65.
        const QString path = writeFile(dir, "three.txt", "1 2 3\n4\t5\r\n6.5e-1\n");
        QVERIFY(window->openSignalFile(path));
        QCOMPARE(sgnlData, (std::vector<double>{1, 2, 3, 4, 5, 0.65}));
        QCOMPARE(scaleData, makeScales(6, 800));
        QCOMPARE(waveCoefs.size(), size_t(800));
        QCOMPARE(waveCoefs[0].cols, 6);
        // The expected coefficients and their range are computed again directly from the engine,
        // so the window is compared with an independent run.
        const std::vector<cv::Mat> expected = waveletTransform(sgnlData, scaleData);
        double lo = 0, hi = 0;
        coefficientImage(expected, lo, hi);
        QCOMPARE(coefMin, lo);
        QCOMPARE(coefMax, hi);
        const QwtRasterData* raster = window->spctPlot->spectrogramItem->data();
        QCOMPARE(raster->interval(Qt::XAxis).maxValue(), 6.0);
        QCOMPARE(raster->interval(Qt::YAxis).maxValue(), 800.0);
        QCOMPARE(raster->interval(Qt::ZAxis).maxValue(), 1.0);

        // Opening removes the "reco" curve, because it belongs to the signal before, but recoData
        // itself stays with its 1000 values and can still be saved.
        QCOMPARE(curveTitles(*window->linePlot), QStringList{"sgnl"});
        QCOMPARE(window->linePlot->recoCurve, nullptr);
        QCOMPARE(window->linePlot->sgnlCurve->dataSize(), size_t(6));
        QCOMPARE(recoData.data, previousReco.data); // the previous reconstruction stays
        QCOMPARE(recoData.cols, 1000);
        QCOMPARE(window->maxScaleSlider->value(), 60);
        QCOMPARE(window->maxScalePercent, 60);
        // The zoom base recorded before opening must differ from the new one, or the next
        // comparison would also hold for a window that never updates it.
        QVERIFY(base != QRectF(0, 0, 6, 800));
        QCOMPARE(zoomer->zoomBase(), QRectF(0, 0, 6, 800)); // the new image, whole
        QCOMPARE(window->spctPlot->axisScaleDiv(QwtPlot::yRight).upperBound(), 1.0);
    }

    // After a zoom out the axes stay fixed at the zoom base: an image of another size must still
    // be shown whole and become the base, while one of the same size keeps the user's zoom.
    void openShowsAnotherLengthWholeAndKeepsTheZoomForTheSame() {
        Plot* plot = window->spctPlot;
        QwtPlotZoomer* zoomer = plot->canvas()->findChild<QwtPlotZoomer*>();
        // Zooming into a rectangle pushes it on the zoomer's stack, and going back one step
        // returns to the base. The axes then have fixed scales, which is the state this test needs
        // before it opens the longer file.
        zoomer->zoom(QRectF(100, 100, 200, 200));
        zoomer->zoom(-1); // a right click
        QByteArray longer;
        for (int i = 0; i < 3000; ++i)
            longer += QByteArray::number(std::sin(i / 50.0)) + '\n';
        QVERIFY(window->openSignalFile(writeFile(dir, "longer.txt", longer)));
        const QRectF whole(0, 0, 3000, 800);
        QCOMPARE(zoomer->zoomBase(), whole);
        QCOMPARE(zoomer->zoomRect(), whole);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 3000.0);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 800.0);

        // The second file has the same 3000 samples, so its image has the same extent. The zoomed
        // rectangle from 500 to 1500 must survive, and the x axis must still start at 500.
        zoomer->zoom(QRectF(500, 100, 1000, 300));
        QVERIFY(window->openSignalFile(writeFile(dir, "same.txt", longer)));
        QCOMPARE(zoomer->zoomRect(), QRectF(500, 100, 1000, 300));
        QCOMPARE(zoomer->zoomBase(), whole);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 500.0);
    }

    void openTakesNamesOutsideTheLocalEncoding() {
        // The name mixes an accented Latin letter with Japanese characters. The content has no
        // line end, so the last number has to be taken at the end of the file.
        const QString path =
            writeFile(dir, QString::fromUtf8("sign\u00e1l-\u30c7\u30fc\u30bf.dat"), "7 8 9");
        QVERIFY(window->openSignalFile(path));
        QCOMPARE(sgnlData, (std::vector<double>{7, 8, 9}));
    }

    // Every failure to open shows its text and changes nothing; none waits on the file (a pipe
    // without a writer is refused at once: the window reads regular files only).
    void openFailuresChangeNothing_data() {
        QTest::addColumn<QByteArray>("content"); // empty name: no file at all
        QTest::addColumn<QString>("text");
        QTest::newRow("missing file") << QByteArray() << QString(kOpenFailureText);
        QTest::newRow("header word") << QByteArray("value\n1\n2\n") << QString(kInvalidFormatText);
        QTest::newRow("comma decimal") << QByteArray("1,5\n") << QString(kInvalidFormatText);
        // The literal is split after the mark because a hexadecimal escape takes every hex digit
        // that follows it; written in one piece, the digit 1 would become part of the last escape.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "1 2")
                                         << QString(kInvalidFormatText);
        // 1e400 is well formed but exceeds the largest double, about 1.8e308. It has to be refused
        // as invalid instead of being read as infinity.
        QTest::newRow("beyond double range")
            << QByteArray("1 1e400") << QString(kInvalidFormatText);
        QTest::newRow("empty file") << QByteArray("") << QString(kInvalidFormatText);
        QTest::newRow("white space only") << QByteArray(" \n\t\n") << QString(kInvalidFormatText);
        QTest::newRow("endless device") << QByteArray() << QString(kOpenFailureText);
        QTest::newRow("folder") << QByteArray() << QString(kOpenFailureText);
        QTest::newRow("named pipe without a writer") << QByteArray() << QString(kOpenFailureText);
        // The process's own memory file can be opened, but a read at its start hits an address
        // that is not mapped and fails with EIO. That gives a read error without a faulty disk.
        QTest::newRow("read error")
            << QByteArray() << QString::fromStdString(readFailedText(std::strerror(EIO)));
        QTest::newRow("out of memory while reading")
            << QByteArray("1 2 3") << QString::fromStdString(readFailedText(kNoMemoryReason));
        QTest::newRow("rewritten while read")
            << QByteArray(8192, '1')
            << QString::fromStdString(readFailedText("The file changed while it was read."));
    }
    void openFailuresChangeNothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        window->addRec();
        const Snapshot before(*window);
        const QString tag = QTest::currentDataTag();
        // The row's name selects the path. Rows without a special path get a regular file with the
        // row's content; the pipe row replaces the path again further down.
        QString path = tag == "missing file"     ? dir.filePath("no-such-file.txt")
                       : tag == "endless device" ? QString("/dev/zero")
                       : tag == "folder"         ? dir.path()
                       : tag == "read error"     ? QString("/proc/self/mem")
                                                 : writeFile(dir, "case.txt", content);
        std::atomic<bool> stop{false};
        std::thread releaser;
        if (tag == "named pipe without a writer") {
            path = dir.filePath("pipe");
            QFile::remove(path);
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            // Should the open wait for a writer, one comes after two seconds and the test fails
            // instead of hanging.
            releaser = std::thread([path, &stop] {
                for (int i = 0; i < 200 && !stop; ++i)
                    QThread::msleep(10);
                // Opening a pipe for writing with O_NONBLOCK fails at once when no reader is
                // there, so the thread ends by itself in the expected case. If the window does
                // wait in its own open, this writer releases it.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            });
        }
        // The hook throws between chunks, which imitates an allocation failure in the middle of
        // reading without using up memory.
        if (tag == "out of memory while reading")
            window->readOptions.afterChunk = [](size_t) { throw std::bad_alloc(); };
        if (tag == "rewritten while read") {
            // The file gets an old modification time first, so the rewrite moves the time by a
            // wide margin even where time stamps are coarse. The size stays at 8192 bytes and
            // cannot give the change away.
            const struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
            QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0) == 0);
            window->readOptions.chunkBytes = 4096;
            // With chunks of 4096 bytes the 8192 bytes take two, and the rewrite comes after the
            // first. ReadWrite does not truncate, so the file never becomes shorter on the way.
            // `f` closes before the hook returns, so the new bytes are in the file when reading
            // goes on.
            window->readOptions.afterChunk = [path](size_t bytes) {
                QFile f(path); // rewritten in place, same size
                if (bytes == 4096 && f.open(QIODevice::ReadWrite))
                    f.write(QByteArray(8192, '2'));
            };
        }
        auto seen = expectMessage();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!window->openSignalFile(path));
        const qint64 elapsed = clock.elapsed();
        stop = true;
        if (releaser.joinable())
            releaser.join();
        QVERIFY(seen->seen);
        // The limit lies below the two seconds after which the helper thread would release a
        // waiting open, so an open that blocks on the pipe fails here even though it returned in
        // the end.
        QVERIFY2(elapsed < 1000, qPrintable(QString("took %1 ms").arg(elapsed)));
        QCOMPARE(seen->title, QString("Tarvex"));
        QCOMPARE(seen->text, text);
        QCOMPARE(seen->icon, QMessageBox::Question);
        QCOMPARE(seen->buttons, 1);
        before.expectUnchanged(*window);
    }

    void openRefusesASignalTooLongForMemory() {
        const Snapshot before(*window);
        // The pretended memory covers five samples and half of what a single one needs, so five
        // fit and the six in the file do not.
        window->availableMemory = [] { return analysisBytes(5) + analysisBytes(1) / 2; };
        const QString path = writeFile(dir, "six.txt", "1 2 3 4 5 6");
        auto seen = expectMessage();
        QVERIFY(!window->openSignalFile(path));
        QCOMPARE(seen->title, QString("Tarvex"));
        // The message must name both the length of the signal and the longest possible one. The
        // leading spaces keep a longer number such as "16 samples" from matching.
        QVERIFY2(seen->text.contains(" 6 samples") && seen->text.contains(" 5 samples"),
                 qPrintable(seen->text));
        before.expectUnchanged(*window);
    }

    // A signal too long for memory is refused as soon as reading has passed the longest length,
    // not after reading all of it.
    void openRefusesATooLongSignalEarly() {
        window->addRec();
        const Snapshot before(*window);
        window->availableMemory = [] { return analysisBytes(5) + analysisBytes(1) / 2; };
        window->readOptions.chunkBytes = 4096;
        auto read = std::make_shared<size_t>(0);
        // The hook records how far reading got. Each line has 5 bytes, so the first 4096 bytes
        // already hold more than 800 numbers while only five fit. Reading must end there, although
        // the file has 500000 bytes.
        window->readOptions.afterChunk = [read](size_t bytes) { *read = bytes; };
        QByteArray text;
        for (int i = 0; i < 100000; ++i)
            text += "0.25\n";
        const QString path = writeFile(dir, "long.txt", text);
        auto seen = expectMessage();
        QVERIFY(!window->openSignalFile(path));
        // The text names only the limit: reading stopped early, so the full length of the signal
        // is not known.
        QCOMPARE(seen->text, QString::fromStdString(signalTooLongText(5)));
        QCOMPARE(*read, size_t(4096));
        before.expectUnchanged(*window);
    }

    // Failures of the engine in plain words: no source path, line or library text in the box.
    void openFailureDuringAnalysisChangesNothing_data() {
        QTest::addColumn<int>("failure"); // 0: std::bad_alloc, else the matrix library's code
        QTest::addColumn<QString>("reason");
        QTest::newRow("out of memory") << 0 << QString(kNoMemoryReason);
        QTest::newRow("matrix library out of memory")
            << int(cv::Error::StsNoMem) << QString(kNoMemoryReason);
        QTest::newRow("matrix library assertion")
            << int(cv::Error::StsAssert) << "An internal error stopped the computation.";
    }
    void openFailureDuringAnalysisChangesNothing() {
        QFETCH(int, failure);
        QFETCH(QString, reason);
        window->addRec();
        const Snapshot before(*window);
        // The window calls its analysis through this replaceable function, so a failure can be
        // injected without a signal that provokes one. CV_Error throws a cv::Exception carrying
        // the given code, and the box is expected to show the plain reason for it, not the
        // exception's own text.
        window->analyse = [failure](const std::vector<double>& s,
                                    const ProgressCallback& progress) -> Analysis {
            Analysis partial =
                analyseSignal(s, progress); // fails after the work, as a late failure would
            if (failure == 0)
                throw std::bad_alloc();
            CV_Error(failure, "injected failure");
        };
        const QString path = writeFile(dir, "fine.txt", "1 2 3 4");
        auto seen = expectMessage();
        QVERIFY(!window->openSignalFile(path));
        QCOMPARE(seen->title, QString("Tarvex"));
        QCOMPARE(seen->text, QString::fromStdString(analysisFailedText(reason.toStdString())));
        before.expectUnchanged(*window);
    }

    void reconstructionFailuresKeepThePreviousOne_data() {
        // The rows are the same, because both actions must turn the same engine failures into the
        // same reasons; only the text around the reason differs.
        openFailureDuringAnalysisChangesNothing_data();
    }
    void reconstructionFailuresKeepThePreviousOne() {
        QFETCH(int, failure);
        QFETCH(QString, reason);
        // The first reconstruction runs with the real engine, so that there is a previous one to
        // keep. The failing function is put in place only afterwards.
        window->addRec();
        const Snapshot before(*window);
        window->reconstruct = [failure](const std::vector<double>&, const std::vector<cv::Mat>&,
                                        std::vector<double>, double, double, double,
                                        const ProgressCallback&) -> cv::Mat {
            if (failure == 0)
                throw std::bad_alloc();
            CV_Error(failure, "injected failure");
        };
        auto seen = expectMessage();
        window->addRec();
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QString("Tarvex"));
        QCOMPARE(seen->text,
                 QString::fromStdString(reconstructionFailedText(reason.toStdString())));
        before.expectUnchanged(*window);
    }

    // Finite samples so large that the analysis overflows: the analysis-failure box with the
    // reason, and nothing changes. A signal whose coefficients stay finite but whose
    // reconstruction overflows opens, and its reconstruction is refused with the
    // reconstruction-failure box, the previous reconstruction kept.
    void valuesTooLargeAreRefused_data() {
        QTest::addColumn<double>("magnitude");
        QTest::addColumn<int>("shape"); // 0: constant, 1: a sine of that amplitude, 2: one sample
        QTest::addColumn<bool>("opens");
        // The samples are finite and below the largest double, about 1.8e308, so each of them is
        // read without complaint. The failure must come from the computation, unlike the 1e400 row
        // of openFailuresChangeNothing_data.
        QTest::newRow("a whole signal near 1e306") << 1e306 << 0 << false;
        QTest::newRow("one sample of 1e306 among ones") << 1e306 << 2 << false;
        QTest::newRow("a sine of amplitude 1e305") << 1e305 << 1 << false;
        QTest::newRow("a sine of amplitude 1e304: its reconstruction overflows")
            << 1e304 << 1 << true;
    }
    void valuesTooLargeAreRefused() {
        QFETCH(double, magnitude);
        QFETCH(int, shape);
        QFETCH(bool, opens);
        std::string text;
        // The text has 300 samples. Shape 0 repeats the magnitude, shape 1 scales a sine by it,
        // and any other shape puts it at index 100 among ones.
        for (int i = 0; i < 300; ++i)
            text += formatSample(shape == 0   ? magnitude
                                 : shape == 1 ? magnitude * std::sin(i / 9.0)
                                              : (i == 100 ? magnitude : 1.0)) +
                    "\n";
        const QString path = writeFile(dir, "large.txt", QByteArray::fromStdString(text));
        window->addRec();
        if (!opens) {
            const Snapshot before(*window);
            auto seen = expectMessage();
            QVERIFY(!window->openSignalFile(path));
            QVERIFY(seen->seen);
            QCOMPARE(seen->title, QString("Tarvex"));
            QCOMPARE(seen->text, QString::fromStdString(analysisFailedText(
                                     "The signal's values are too large to analyse.")));
            before.expectUnchanged(*window);
            return;
        }
        QVERIFY(window->openSignalFile(path));
        // The snapshot is taken after opening, which rightly changes the signal and the plots.
        // What must survive the refused reconstruction is the new analysis together with the
        // recoData left from before the opening.
        const Snapshot before(*window);
        auto seen = expectMessage();
        window->addRec();
        QVERIFY(seen->seen);
        QCOMPARE(seen->text,
                 QString::fromStdString(reconstructionFailedText(kTooLargeToReconstructReason)));
        before.expectUnchanged(*window);
    }

    // A reconstruction that is not a number is never written: the save-failure box names the
    // line, and no file appears.
    void saveRefusesValuesThatCannotBeReadBack() {
        recoData = cv::Mat(1, 4, CV_64F, cv::Scalar(0.5));
        recoData.at<double>(0, 2) = std::numeric_limits<double>::quiet_NaN();
        const QString path = dir.filePath("nan.txt");
        auto seen = expectMessage();
        QVERIFY(!window->saveReconstruction(path));
        QVERIFY(seen->seen);
        QCOMPARE(seen->text,
                 QString::fromStdString(saveFailedText("Line 3 would not hold a finite number.")));
        QVERIFY(!QFileInfo::exists(path));
    }

    void openThroughTheRealDialog() {
        const QString path = writeFile(dir, "dialog.txt", "3 1 4 1 5");
        auto seen = std::make_shared<QStringList>();
        // openFile blocks in the dialog until this action accepts it, so the wait has to be
        // registered first. Title and filters are read before accepting, while the dialog still
        // exists.
        whenModal<QFileDialog>([path, seen](QFileDialog* d) {
            *seen << d->windowTitle() << d->nameFilters();
            chooseFile(d, path);
        });
        window->openFile();
        QCOMPARE(*seen, (QStringList{"Open data", "Files (*.txt *.data *.dat)"}));
        QCOMPARE(sgnlData, (std::vector<double>{3, 1, 4, 1, 5}));

        const Snapshot before(*window);
        whenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
        window->openFile();
        before.expectUnchanged(*window);
    }

    // --- progress and cancel -----------------------------------------------------------

    void cancellingAnOpenChangesNothing() {
        std::string text;
        // The signal is long enough for the analysis to be still running when the 20 ms poll finds
        // the progress dialog. With a much shorter one the work could end before Cancel is
        // pressed.
        for (int i = 0; i < 20000; ++i)
            text += formatSample(std::sin(i * 0.01)) + "\n";
        const QString path = writeFile(dir, "long.txt", QByteArray::fromStdString(text));
        window->addRec();
        const Snapshot before(*window);
        // Without a delay the dialog appears at once. With the normal delay, work that finishes
        // quickly would never show it.
        window->progressDelayMs = 0;
        auto seen = std::make_shared<QString>();
        whenModal<QProgressDialog>([seen](QProgressDialog* d) {
            *seen = d->labelText();
            d->cancel();
        });
        QVERIFY(!window->openSignalFile(path));
        QCOMPARE(*seen, QString("Analysing the signal\u2026"));
        before.expectUnchanged(*window);
    }

    // Reading a long file shows the progress dialog too, and its Cancel stops the reading.
    void cancellingTheReadingChangesNothing() {
        QByteArray text;
        for (int i = 0; i < 100000; ++i)
            text += "0.25\n";
        const QString path = writeFile(dir, "slow.txt", text);
        window->addRec();
        const Snapshot before(*window);
        window->progressDelayMs = 0;
        window->readOptions.chunkBytes = 4096; // 123 chunks of a slow disk
        // The pauses add up to about a quarter of a second over the whole file, enough for the 20
        // ms poll to find the dialog while reading is still going on.
        window->readOptions.afterChunk = [](size_t) { QThread::msleep(2); };
        auto seen = std::make_shared<QString>();
        whenModal<QProgressDialog>([seen](QProgressDialog* d) {
            *seen = d->labelText();
            d->cancel();
        });
        // This second wait looks for a message box and must find none, since cancelling is no
        // failure to report. It is still pending when the test ends, and cleanup removes it.
        auto message = expectMessage();
        QVERIFY(!window->openSignalFile(path));
        QCOMPARE(*seen, QString("Reading the signal\u2026"));
        QVERIFY(!message->seen);
        before.expectUnchanged(*window);
    }

    void cancellingAReconstructionChangesNothing() {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += formatSample(std::sin(i * 0.01)) + "\n";
        QVERIFY(
            window->openSignalFile(writeFile(dir, "long.txt", QByteArray::fromStdString(text))));
        window->addRec();
        const Snapshot before(*window);
        // The slider moves after the snapshot, which does not cover slider positions. The last
        // check shows that cancelling keeps the chosen 50 although the reconstruction for it was
        // dropped.
        window->maxScaleSlider->setValue(50);
        window->progressDelayMs = 0;
        auto seen = std::make_shared<bool>(false);
        whenModal<QProgressDialog>([seen](QProgressDialog* d) {
            *seen = true;
            d->cancel();
        });
        window->addRec();
        QVERIFY(*seen);
        before.expectUnchanged(*window);
        QCOMPARE(window->maxScaleSlider->value(), 50);
    }

    void shortWorkShowsNoProgressDialog() {
        auto seen = std::make_shared<bool>(false);
        // A dialog that did appear is cancelled, so the test reports it through the flag and is
        // not left waiting for it.
        whenModal<QProgressDialog>([seen](QProgressDialog* d) {
            *seen = true;
            d->cancel();
        });
        window->addRec();
        QVERIFY(window->openSignalFile(writeFile(dir, "short.txt", "1 2 3 4 5")));
        QTest::qWait(600); // past the dialog's delay
        QVERIFY(!*seen);
        QCOMPARE(recoData.cols, 1000);
    }

    // --- drag and drop ------------------------------------------------------------------

    void dropOfOneFileOpensItAsTheOpenActionDoes() {
        const QString path = writeFile(dir, "dropped.txt", "2 7 1 8 2 8");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // The events are built by hand and sent straight to the window, so no real drag by the
        // window system is needed. Accepting the enter event is what tells a drag source that a
        // drop is possible.
        QCoreApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE(sgnlData, (std::vector<double>{2, 7, 1, 8, 2, 8})); // opened after the drop
        QCOMPARE(scaleData, makeScales(6, 800));
        QCOMPARE(window->spctPlot->spectrogramItem->data()->interval(Qt::XAxis).maxValue(), 6.0);
    }

    void dropOfAnInvalidFileShowsTheMessageAndChangesNothing() {
        const Snapshot before(*window);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(writeFile(dir, "bad.txt", "one two"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted()); // a file is accepted until it is read
        // The box comes from the event loop after the drop has returned, so the wait is set up
        // before the drop and the result is polled.
        auto seen = expectMessage();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        QTRY_VERIFY(seen->seen);
        QCOMPARE(seen->text, QString(kInvalidFormatText));
        before.expectUnchanged(*window);
    }

    void dragsOfAnythingElseAreRefused_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << 0;
        QTest::newRow("two files") << 1;
        QTest::newRow("a web address") << 2;
    }
    void dragsOfAnythingElseAreRefused() {
        QFETCH(int, kind);
        QMimeData mime;
        if (kind == 0)
            mime.setText("1 2 3");
        else if (kind == 1)
            mime.setUrls({QUrl::fromLocalFile(dir.filePath("a.txt")),
                          QUrl::fromLocalFile(dir.filePath("b.txt"))});
        else
            mime.setUrls({QUrl("https://example.org/signal.txt")});
        const Snapshot before(*window);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QVERIFY(!enter.isAccepted());
        // A drop is sent even though the drag was refused, so the drop handler is seen to refuse
        // the data itself and not to depend on the earlier event.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        QVERIFY(!drop.isAccepted());
        // A valid drop opens its file only after the event has returned. The short wait gives a
        // wrongly accepted one the chance to do so before the state is compared.
        QTest::qWait(50);
        before.expectUnchanged(*window);
    }

    // --- saving the reconstruction ------------------------------------------------------

    void saveBeforeAnyReconstructionDoesNothing() {
        auto dialogSeen = std::make_shared<bool>(false);
        whenModal<QFileDialog>([dialogSeen](QFileDialog* d) {
            *dialogSeen = true;
            d->reject();
        });
        window->saveFile();
        // The wait also catches a dialog that would open only after saveFile has returned.
        QTest::qWait(100);
        QVERIFY(!*dialogSeen);
    }

    void saveWritesOneValuePerLineAndReadsBack() {
        window->addRec();
        // The target exists beforehand, so the checks below also show that saving replaces the old
        // content and does not append to it.
        const QString path = writeFile(dir, "out.txt", "old content that is longer than nothing\n");
        QVERIFY(window->saveReconstruction(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.count('\n'), 1000);
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(!bytes.contains("\n\n"));
        QVERIFY(!bytes.contains("old"));
        // The text ends with a line end, so the split gives 1001 parts with an empty last one; the
        // loop reads the first 1000.
        const QList<QByteArray> lines = bytes.split('\n');
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(lines[i].toStdString(), formatSample(recoData.at<double>(0, i)));

        QVERIFY(window->openSignalFile(path));
        QCOMPARE(sgnlData.size(), size_t(1000));
        QCOMPARE(sgnlData[10], std::strtod(lines[10].constData(), nullptr));
    }

    void saveAfterOpeningWritesThePreviousReconstruction() {
        window->addRec();
        // The new signal has 3 samples but recoData keeps its 1000 values, so 1000 lines in the
        // saved file show that saving takes the reconstruction and not the open signal.
        QVERIFY(window->openSignalFile(writeFile(dir, "short.txt", "1 2 3")));
        const QString path = dir.filePath("previous.txt");
        QVERIFY(window->saveReconstruction(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), 1000);
    }

    void saveFailuresAreReportedAndKeepTheTarget_data() {
        QTest::addColumn<QString>("path");
        // Creating files below /proc fails for every user, root included.
        QTest::newRow("folder that is not writable") << "/proc/tarvex-save-test.txt";
        QTest::newRow("missing folder") << "MISSING/sub/out.txt";
        QTest::newRow("target is a folder") << "ISFOLDER";
        QTest::newRow("target is a named pipe") << "ISPIPE";
    }
    void saveFailuresAreReportedAndKeepTheTarget() {
        QFETCH(QString, path);
        // The placeholders from the rows are turned into paths inside the temporary folder. The
        // folder or pipe is created here, and the missing parent folder is deliberately left out.
        if (path == "MISSING/sub/out.txt")
            path = dir.filePath("missing/sub/out.txt");
        if (path == "ISFOLDER") {
            path = dir.filePath("afolder");
            QDir().mkpath(path);
        }
        if (path == "ISPIPE") {
            path = dir.filePath("apipe");
            QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        }
        window->addRec();
        auto seen = expectMessage();
        QVERIFY(!window->saveReconstruction(path));
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QString("Tarvex"));
        QVERIFY2(seen->text.startsWith("File couldn't be saved."), qPrintable(seen->text));
        // No regular file may stand at the target. For the folder and the pipe this also shows
        // that saving did not put a file in their place.
        QVERIFY(!QFileInfo(path).isFile());
    }

    // A file the user made read-only is not replaced after the file dialog's "Replace?": the
    // save reports "Permission denied" and the file stays. Root may write any file, so when run
    // as root this test runs itself again with another user's rights.
    void saveRefusesAReadOnlyFile() {
        if (geteuid() == 0) {
            auto runAsOtherUser = [](const QStringList& args) {
                QProcess self;
                // setpriv changes the user and group, drops the additional groups and then runs
                // this test program with the given arguments.
                self.start("setpriv",
                           QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                       QCoreApplication::applicationFilePath()} +
                               args);
                const bool finished = self.waitForFinished(60000);
                const QByteArray out = self.readAllStandardOutput() + self.readAllStandardError();
                return std::make_pair(finished && self.exitCode() == 0, out);
            };
            // Listing the test functions runs none of them. It only finds out whether the other
            // user can start this program at all, so a missing setpriv or an unreadable build
            // folder leads to a skip and not to a failure.
            const auto [listed, listing] = runAsOtherUser({"-functions"});
            if (!listed)
                QSKIP(qPrintable("another user cannot run this test program here: " + listing));
            const auto [passed, out] = runAsOtherUser({"saveRefusesAReadOnlyFile"});
            QVERIFY2(passed, out.constData());
            // Qt Test also exits with 0 when a test was skipped, so the exit code is not enough
            // and the PASS line is required.
            QVERIFY2(out.contains("PASS   : TestWindow::saveRefusesAReadOnlyFile()"),
                     out.constData());
            return;
        }
        // A folder of its own is used because the last check lists it completely, and the shared
        // folder may hold files from other tests.
        QTemporaryDir own;
        QVERIFY(own.isValid());
        const QString path = writeFile(own, "reco.txt", "keep\n");
        // Only the file loses its write permission; the folder stays writable. Replacing a file by
        // renaming another over it needs rights on the folder alone, so the refusal has to come
        // from looking at the file itself.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        window->addRec();
        auto seen = expectMessage();
        QVERIFY(!window->saveReconstruction(path));
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, QString::fromStdString(saveFailedText(std::strerror(EACCES))));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep\n"));
        // Hidden files are listed too, so a temporary file left behind under a name with a leading
        // dot would be noticed.
        QCOMPARE(QDir(own.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"reco.txt"});
    }

    // A full disk: the failure is reported, the file saved over stays byte for byte, and a new
    // name leaves no file.
    void saveOnAFullDiskKeepsTheOldFile() {
        SmallFilesystem disk(16 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable("no full disk to test on: " +
                             QString::fromStdString(disk.skipReason())));
        const QString folder = QString::fromStdString(disk.path());
        const QByteArray old(8839, '5');
        const QString path = folder + "/reco.txt";
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
        existing.close();
        // At 15 bytes a line the 20000 values need 300000 bytes, far more than the 16384 the disk
        // was created with, so the write runs out of space however much of it the old file
        // occupies.
        recoData = cv::Mat(1, 20000, CV_64F, cv::Scalar(0.123456789)); // 15 bytes a line
        // The first pass saves over the existing file, the second under a new name. The listing at
        // the end covers both: only the old file may remain, with neither "new.txt" nor a
        // temporary file beside it.
        for (const QString& target : {path, folder + "/new.txt"}) {
            auto seen = expectMessage();
            QVERIFY(!window->saveReconstruction(target));
            QVERIFY(seen->seen);
            QCOMPARE(seen->title, QString("Tarvex"));
            QCOMPARE(seen->text, QString::fromStdString(saveFailedText(std::strerror(ENOSPC))));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"reco.txt"});
    }

    void saveThroughTheRealDialog() {
        window->addRec();
        const QString path = dir.filePath("via-dialog.txt");
        auto seen = std::make_shared<QStringList>();
        whenModal<QFileDialog>([path, seen](QFileDialog* d) {
            *seen << d->windowTitle() << d->nameFilters();
            chooseFile(d, path);
        });
        window->saveFile();
        QCOMPARE(*seen, (QStringList{"Save data", "Files (*.txt *.data)"}));
        QVERIFY(QFileInfo(path).isFile());

        const QString cancelled = dir.filePath("cancelled.txt");
        // A name is chosen before the dialog is rejected, so the missing file shows that Cancel
        // counts and not merely that no name was given.
        whenModal<QFileDialog>([cancelled](QFileDialog* d) {
            d->selectFile(cancelled);
            d->reject();
        });
        window->saveFile();
        QVERIFY(!QFileInfo::exists(cancelled));
    }
};

// The macro supplies main with a QApplication, which the widgets need, and runs the test class.
// The generated meta-object code is included after it because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
