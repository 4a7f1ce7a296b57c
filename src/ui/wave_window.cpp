// SPDX-License-Identifier: GPL-3.0-or-later
#include "wave_window.h"

#include "analysis_state.h"
#include "atomic_file.h"
#include "line_plot.h"
#include "plot.h"
#include "signal_file.h"
#include "signal_reader.h"
#include "wavelet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <qwt_plot_spectrogram.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// QString::arg replaces %1 and leaves the last percent sign as text, so a value of 30 ends the
// label with "30%".
const char* const kThresholdTemplate = "Threshold level set to:\t%1%";
const char* const kMinScaleTemplate = "Minimal scale set to:\t%1%";
const char* const kMaxScaleTemplate = "Maximal scale set to:\t%1%";

// A modal progress dialog that appears only when the work outlasts `delayMs`, and the callback
// that feeds it from the engine. Cancelling makes the callback ask the engine to stop.
class ProgressScope {
public:
    // The dialog lives exactly as long as this object, so the block that holds a ProgressScope
    // decides when the dialog goes away, also when an exception leaves the block.
    ProgressScope(QWidget* parent, const QString& label, int delayMs) : dialog(parent) {
        dialog.setWindowTitle("Tarvex");
        dialog.setLabelText(label);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setMinimumDuration(delayMs);
        // Left on, these two would let QProgressDialog reset and hide itself as soon as the value
        // reaches the maximum, though the work may still be running or report again.
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        // A placeholder range: the callback sets the real maximum from the total it is given at
        // each call.
        dialog.setRange(0, 1);
        dialog.setValue(0);
    }
    // The returned function holds a pointer to this object and must not be called after the
    // ProgressScope has gone. Its false travels back as AnalysisCancelled from the engine, or as
    // ParseStatus::Cancelled from the file reader.
    ProgressCallback callback() {
        return [this](int done, int total) {
            dialog.setMaximum(total);
            dialog.setValue(done); // processes events while the dialog is modal
            return !dialog.wasCanceled();
        };
    }

private:
    QProgressDialog dialog;
};

// The local file of a drag that carries exactly one local file, or an empty string.
QString droppedFile(const QMimeData* mime) {
    // Several files dropped together give an empty string, and so does a single web link: only one
    // file at a time can become the signal.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return QString();
    const QUrl url = mime->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

// Builds two panels in a vertical splitter: the line plot with the buttons and the threshold
// above, the spectrogram with the two scale sliders below. Sliders get their first values before
// they are connected, so no slot runs for them here; the percentages and the labels are therefore
// set by hand and must be kept equal to those first values.
WaveWindow::WaveWindow(QWidget* parent) : QMainWindow(parent) {
    centralWidget = new QWidget(this);
    centralWidget->setObjectName("centralWidget");
    linePlotWidget = new QWidget(centralWidget);
    linePlotWidget->setObjectName("plotWidget");
    spctPlotWidget = new QWidget(centralWidget);
    spctPlotWidget->setObjectName("plotWidget");
    // Created without a parent; it gets one when the layout that holds it is set on centralWidget.
    // The same goes for the sliders and labels made without a parent below.
    QSplitter* splitter = new QSplitter(Qt::Vertical);

    spctPlot = new Plot(spctPlotWidget);
    spctPlot->setObjectName("spctPlot");
    spctPlot->setMinimumHeight(400);
    linePlot = new LinePlot(linePlotWidget);
    linePlot->setObjectName("linePlot");
    linePlot->setMinimumHeight(200);

    control1Widget = new QWidget(linePlotWidget);
    control1Widget->setObjectName("control1Widget");
    control1Widget->setMinimumWidth(200);

    QPushButton* recButton = new QPushButton("&Reconstruct from wave spectrum", control1Widget);
    // SIGNAL and SLOT connections are matched as text at run time: after renaming a slot the code
    // still compiles, but the button does nothing.
    connect(recButton, SIGNAL(clicked()), this, SLOT(addRec()));
    QPushButton* openButton = new QPushButton("&Open signal from file", control1Widget);
    connect(openButton, SIGNAL(clicked()), this, SLOT(openFile()));

    // Items are added before the connection, so the plot keeps the map it chose itself (0).
    QComboBox* colorMapBox = new QComboBox(control1Widget);
    colorMapBox->addItem("Alpha");
    colorMapBox->addItem("Hue");
    colorMapBox->addItem("RGB");
    connect(colorMapBox, SIGNAL(currentIndexChanged(int)), spctPlot, SLOT(setColorMap(int)));

    QSlider* thresholdSlider = new QSlider(Qt::Horizontal);
    thresholdSlider->setRange(0, 100);
    thresholdSlider->setValue(0);
    thresholdPercent = 0;
    connect(thresholdSlider, SIGNAL(valueChanged(int)), this, SLOT(sliderchange(int)));

    QCheckBox* imageBox = new QCheckBox("Show spectrogram image", control1Widget);
    QCheckBox* contourBox = new QCheckBox("Show contour lines", control1Widget);
    connect(imageBox, SIGNAL(toggled(bool)), spctPlot, SLOT(showSpectrogram(bool)));
    connect(contourBox, SIGNAL(toggled(bool)), spctPlot, SLOT(showContour(bool)));
    imageBox->setChecked(true); // runs showSpectrogram(true) once
    // A new check box is already unchecked, so this emits no toggled signal and showContour is not
    // called here.
    contourBox->setChecked(false);

    QPushButton* saveButton = new QPushButton("&Save reconstructed signal to file", control1Widget);
    connect(saveButton, SIGNAL(clicked()), this, SLOT(saveFile()));

    // Compact margins and spacing keep the window's minimum height within 720 pixels, so that it
    // opens at the size asked for on a 1280 x 720 screen.
    QVBoxLayout* control1Layout = new QVBoxLayout;
    control1Layout->setAlignment(Qt::AlignTop);
    control1Layout->setContentsMargins(0, 0, 0, 0);
    control1Layout->setSpacing(1);
    control1Layout->addWidget(openButton, 0, Qt::AlignTop);
    control1Layout->addWidget(recButton, 0, Qt::AlignTop);
    control1Layout->addWidget(saveButton, 0, Qt::AlignTop);
    control1Layout->addWidget(imageBox);
    control1Layout->addWidget(contourBox);
    control1Layout->addWidget(new QLabel("Spectrogram colormap"));
    control1Layout->addWidget(colorMapBox);
    control1Layout->addWidget(new QLabel("_______________________________"));
    control1Layout->addWidget(new QLabel(" "));
    control1Layout->addWidget(new QLabel("Wavelet coefficients threshold"));
    control1Layout->addWidget(thresholdSlider);
    // sliderchange, slider1change and slider2change write to these labels, so they must exist
    // before a slider can move. The threshold slider is already connected at this point, but
    // nothing changes its value before the labels are there.
    thresholdLabel = new QLabel;
    minScaleLabel = new QLabel;
    maxScaleLabel = new QLabel;
    thresholdLabel->setText(QString(kThresholdTemplate).arg(0));
    minScaleLabel->setText(QString(kMinScaleTemplate).arg(0));
    maxScaleLabel->setText(QString(kMaxScaleTemplate).arg(100));
    control1Layout->addWidget(thresholdLabel);
    control1Layout->addWidget(minScaleLabel);
    control1Layout->addWidget(maxScaleLabel);
    control1Widget->setLayout(control1Layout);
    // Fixed in both directions, so that extra room in the upper panel goes to the line plot.
    control1Widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    control2Widget = new QWidget(spctPlotWidget);
    control2Widget->setObjectName("control2Widget");
    control2Widget->setMinimumWidth(60);
    QHBoxLayout* control2Layout = new QHBoxLayout;
    control2Layout->setAlignment(Qt::AlignTop);
    minScaleSlider = new QSlider(Qt::Vertical);
    minScaleSlider->setRange(0, 100);
    minScaleSlider->setMinimumWidth(30);
    minScaleSlider->setValue(0);
    connect(minScaleSlider, SIGNAL(valueChanged(int)), this, SLOT(slider1change(int)));
    maxScaleSlider = new QSlider(Qt::Vertical);
    maxScaleSlider->setRange(0, 100);
    maxScaleSlider->setMinimumWidth(30);
    maxScaleSlider->setValue(100);
    connect(maxScaleSlider, SIGNAL(valueChanged(int)), this, SLOT(slider2change(int)));
    // Each scale slot compares its new value with the other slider's percentage, so both need a
    // value before the first move.
    minScalePercent = 0;
    maxScalePercent = 100;
    control2Layout->addWidget(minScaleSlider);
    control2Layout->addWidget(maxScaleSlider);
    control2Widget->setLayout(control2Layout);
    control2Widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    QHBoxLayout* lineLayout = new QHBoxLayout;
    lineLayout->setContentsMargins(2, 2, 2, 2);
    lineLayout->addWidget(linePlot);
    lineLayout->addWidget(control1Widget);
    linePlotWidget->setLayout(lineLayout);
    QHBoxLayout* spctLayout = new QHBoxLayout;
    spctLayout->setContentsMargins(2, 2, 2, 2);
    spctLayout->addWidget(spctPlot);
    spctLayout->addWidget(control2Widget);
    spctPlotWidget->setLayout(spctLayout);

    splitter->addWidget(linePlotWidget);
    splitter->addWidget(spctPlotWidget);
    // Index 1 is the spectrogram's panel: when the window grows, it takes the extra height, as the
    // upper panel keeps a stretch of 0.
    splitter->setStretchFactor(1, 1);

    QHBoxLayout* centralLayout = new QHBoxLayout;
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(splitter);
    centralWidget->setLayout(centralLayout);
    setCentralWidget(centralWidget);
    // Without this the window receives no drag events, and the three handlers at the end would not
    // run.
    setAcceptDrops(true);
}

// --- Sliders --------------------------------------------------------------------------------

void WaveWindow::sliderchange(int value) {
    thresholdLabel->setText(QString(kThresholdTemplate).arg(value));
    // Only stored: moving the slider computes nothing, and the value takes effect the next time
    // addRec runs.
    thresholdPercent = value;
}

// Keeps the lower end of the band from passing the upper one by pushing the other slider along.
// With the band at 30 to 50, moving this slider to 70 stores 70 and sets the other to 70;
// slider2change then finds 70 not below 70, and the exchange ends there. Equal ends are allowed.
void WaveWindow::slider1change(int value) {
    minScaleLabel->setText(QString(kMinScaleTemplate).arg(value));
    minScalePercent = value;
    if (value > maxScalePercent)
        maxScaleSlider->setValue(value); // runs slider2change with the same value
}

// The mirror of slider1change: with the band at 30 to 50, moving the upper end to 20 pulls the
// lower slider to 20, whose slot finds 20 not above 20 and stops.
void WaveWindow::slider2change(int value) {
    maxScaleLabel->setText(QString(kMaxScaleTemplate).arg(value));
    maxScalePercent = value;
    if (value < minScalePercent)
        minScaleSlider->setValue(value);
}

// --- Reconstruction -------------------------------------------------------------------------

void WaveWindow::addRec() {
    try {
        // Turns the three percentages into a scale range and a threshold for the current analysis,
        // so the same slider positions can mean other values after another signal is opened.
        const ReconstructionWindow w = reconstructionWindow(
            scaleData, coefMin, coefMax, thresholdPercent, minScalePercent, maxScalePercent);
        ProgressScope progress(this, "Reconstructing the signal\u2026", progressDelayMs);
        // Goes into a local matrix first: if the work is cancelled, fails or gives values that are
        // not finite, recoData still holds the previous result.
        cv::Mat reco = reconstruct(sgnlData, waveCoefs, scaleData, w.minScale, w.maxScale,
                                   w.threshold, progress.callback());
        requireFiniteReconstruction(reco); // what is saved must read back
        recoData = reco;
    } catch (const AnalysisCancelled&) {
        return; // recoData and the plot stay as they were
    } catch (const ValuesTooLarge& e) {
        // Leaving the try block has already destroyed the progress dialog, so the message does not
        // open on top of it.
        showMessage(QString::fromStdString(reconstructionFailedText(e.what())));
        return;
    } catch (const std::bad_alloc&) {
        showMessage(QString::fromStdString(reconstructionFailedText(kNoMemoryReason)));
        return;
    } catch (const cv::Exception& e) {
        showMessage(QString::fromStdString(reconstructionFailedText(engineFailureReason(e))));
        return;
    }
    // Reached only on success, since each handler above returns.
    showReconstruction();
}

// Draws the signal and the reconstruction from scratch, so that repeated reconstructions do not
// pile up curves in the plot.
void WaveWindow::showReconstruction() {
    linePlot->clear();
    linePlot->setSignalCurve();
    linePlot->setRecoCurve(recoData);
    linePlot->replot();
}

// --- Opening a signal file ------------------------------------------------------------------

void WaveWindow::openFile() {
    const QString name =
        QFileDialog::getOpenFileName(this, tr("Open data"), ".", tr("Files (*.txt *.data *.dat)"));
    // The name is empty when the user dismisses the dialog.
    if (name.isEmpty())
        return;
    openSignalFile(name);
}

// Reads, checks and analyses the file into local variables, and touches the shared state and the
// plots only after all of that has succeeded. A false result therefore means that the previous
// signal is still in place; except after a cancel, the user has been shown a message.
bool WaveWindow::openSignalFile(const QString& path) {
    // Read, not mapped: a mapped file that another program truncates kills the process. Only a
    // regular file is opened, without waiting on it, and reading stops as soon as the signal is
    // known to be too long, so that neither a pipe nor an endless input holds the window.
    const uint64_t longest = longestAnalysableSignal(availableMemory());
    // Declared outside the block, which ends the reading dialog before a message or the analysis
    // dialog appears.
    ParseResult parsed;
    {
        ProgressScope progress(this, "Reading the signal\u2026", progressDelayMs);
        const ProgressCallback report = progress.callback();
        // A copy, so that the limits and the callback set here do not stay behind in readOptions.
        SignalReadOptions options = readOptions;
        options.regularFilesOnly = true;
        // The limit is 64 bits wide; where size_t is narrower, a plain cast would cut off its high
        // bits and could turn a huge limit into a small one.
        options.maxSamples =
            static_cast<size_t>(std::min<uint64_t>(longest, std::numeric_limits<size_t>::max()));
        // The dialog counts in int, which large 64-bit totals would not fit, so progress is passed
        // on in thousandths: 3000000000 of 4000000000 becomes 750 of 1000. An unknown total of 0
        // shows as 0, and a count beyond the total is held at 1000.
        options.progress = [&report](uint64_t done, uint64_t total) {
            const uint64_t perMille = total > 0 ? std::min(done, total) * 1000 / total : 0;
            return report(static_cast<int>(perMille), 1000);
        };
        parsed = readSignalFile(QFile::encodeName(path).toStdString(), options);
    }
    // There is no default case, so a status without a case of its own would go on to the analysis
    // like Ok; a new one needs a case that returns.
    switch (parsed.status) {
    case ParseStatus::Ok:
        break;
    case ParseStatus::Cancelled:
        // The user asked for the stop, so no message follows.
        return false;
    case ParseStatus::CannotRead:
        showMessage(kOpenFailureText);
        return false;
    case ParseStatus::ReadFailed:
        showMessage(QString::fromStdString(readFailedText(parsed.failureReason)));
        return false;
    case ParseStatus::OutOfMemory:
        showMessage(QString::fromStdString(readFailedText(kNoMemoryReason)));
        return false;
    case ParseStatus::TooLong:
        // Reading stopped at the limit, so the full length is not known and the text names only
        // the limit. The check after the switch knows the count and gives both.
        showMessage(QString::fromStdString(signalTooLongText(longest)));
        return false;
    case ParseStatus::InvalidToken:
    case ParseStatus::NoNumbers:
        showMessage(kInvalidFormatText);
        return false;
    }

    // "1-2-3" is one word of three numbers: the count read may still pass the longest length.
    const uint64_t n = parsed.samples.size();
    if (n > longest) {
        showMessage(QString::fromStdString(signalTooLongText(n, longest)));
        return false;
    }

    Analysis analysis;
    try {
        ProgressScope progress(this, "Analysing the signal\u2026", progressDelayMs);
        // The samples are passed without a move because installAnalysis still needs them
        // afterwards.
        analysis = analyse(parsed.samples, progress.callback());
    } catch (const AnalysisCancelled&) {
        return false;
    } catch (const ValuesTooLarge& e) {
        showMessage(QString::fromStdString(analysisFailedText(e.what())));
        return false;
    } catch (const std::bad_alloc&) {
        showMessage(QString::fromStdString(analysisFailedText(kNoMemoryReason)));
        return false;
    } catch (const cv::Exception& e) {
        showMessage(QString::fromStdString(analysisFailedText(engineFailureReason(e))));
        return false;
    }

    // Copying a cv::Mat copies its header and shares the pixels, so this is cheap and keeps the
    // image usable whatever happens to analysis in the next statement.
    const cv::Mat image = analysis.image;
    // The point of no return: the old signal is replaced here. It has to come before the
    // redrawing, because setSignalCurve is given no data by this method.
    installAnalysis(std::move(parsed.samples), std::move(analysis));

    // No reconstruction curve is added: recoData may still belong to the previous signal and would
    // not match the new one.
    linePlot->clear();
    linePlot->setSignalCurve();
    linePlot->replot();

    spctPlot->setImage(image);
    return true;
}

// --- Saving the reconstruction --------------------------------------------------------------

void WaveWindow::saveFile() {
    // Nothing has been reconstructed yet, so there is nothing to ask a file name for.
    if (recoData.cols == 0)
        return;
    const QString name =
        QFileDialog::getSaveFileName(this, tr("Save data"), ".", tr("Files (*.txt *.data)"));
    if (name.isEmpty())
        return;
    saveReconstruction(name);
}

// Formats the whole text in memory before the file is written, so that a value that cannot be
// written, or a lack of memory, is reported without touching the target file.
bool WaveWindow::saveReconstruction(const QString& path) {
    std::string text;
    try {
        const cv::Mat row = recoData; // a shared header; the buffer stays alive while we write
        // Reads the row as plain doubles, which relies on recoData being a single CV_64F row;
        // another element type would be misread without an error.
        text = formatSignalText(row.ptr<double>(0), static_cast<size_t>(row.cols));
    } catch (const std::bad_alloc&) {
        showMessage(QString::fromStdString(saveFailedText("Not enough memory.")));
        return false;
    } catch (const UnwritableValue& e) {
        showMessage(QString::fromStdString(saveFailedText(e.what())));
        return false;
    }
    // An empty reason means success; otherwise it is the text shown to the user.
    const std::string reason = writeFileAtomically(QFile::encodeName(path).toStdString(), text);
    if (!reason.empty()) {
        showMessage(QString::fromStdString(saveFailedText(reason)));
        return false;
    }
    return true;
}

// --- Drag and drop --------------------------------------------------------------------------

void WaveWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the move and drop events only after the enter event was accepted, so a drag that
    // does not carry exactly one local file is turned away here.
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Applies the same test as dragEnterEvent, so the answer does not change while the drag moves over
// the window.
void WaveWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void WaveWindow::dropEvent(QDropEvent* event) {
    // The path is taken out now because the mime data belongs to the drag and may be gone when the
    // delayed call runs; the lambda keeps its own copy.
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // The delayed call below names this window as its context, so Qt drops it if the window is
    // destroyed first.
    event->acceptProposedAction();
    // Opened once the drop has finished, so that the program the file came from is not kept
    // waiting for the end of the drag while the signal is analysed.
    QTimer::singleShot(0, this, [this, path] { openSignalFile(path); });
}

// Blocks until the user presses Ok, so callers go on, and return their result, only after the
// message has been closed.
void WaveWindow::showMessage(const QString& text) {
    QMessageBox::question(this, "Tarvex", text, QMessageBox::Ok);
}
