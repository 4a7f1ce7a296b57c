// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: the line plot above the spectrogram, each with its control panel, and the
// user actions behind the buttons (reconstruct, open a signal file, save the reconstruction).
// Every widget belongs to the window through the Qt object tree; the pointers are handles.

#include "analysis.h"
#include "available_memory.h"
#include "messages.h"
#include "signal_reader.h"

#include <QMainWindow>

#include <functional>

class LinePlot;
class Plot;
class QLabel;
class QSlider;

class WaveWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds both plots from the analysis state, which must hold a complete analysis.
    explicit WaveWindow(QWidget* parent = nullptr);

    Plot* spctPlot = nullptr;
    LinePlot* linePlot = nullptr;
    QWidget* centralWidget = nullptr;
    QWidget* control1Widget = nullptr;
    QWidget* control2Widget = nullptr;
    QWidget* linePlotWidget = nullptr;
    QWidget* spctPlotWidget = nullptr;
    QLabel* thresholdLabel = nullptr;
    QLabel* minScaleLabel = nullptr;
    QLabel* maxScaleLabel = nullptr;
    QSlider* minScaleSlider = nullptr;
    QSlider* maxScaleSlider = nullptr;
    int thresholdPercent = 0;
    int minScalePercent = 0;
    int maxScalePercent = 100;

    // The open action after its dialog: reads the file named `path`, analyses it and replaces the
    // signal, its analysis and both plots only when all of it succeeded. Only a regular file (or a
    // link to one) is read; a pipe or a device is refused without waiting on it. Failures are
    // shown in a message box and change nothing; so does cancelling the reading or the analysis
    // in its progress dialog.
    // Returns whether the signal was replaced.
    bool openSignalFile(const QString& path);

    // The save action after its dialog: writes recoData to `path` through a temporary file that
    // replaces the target only once completely written. Failures are shown in a message box.
    // Returns whether the file was written.
    bool saveReconstruction(const QString& path);

    // The analysis the open action runs; replaceable so that tests can make it fail.
    std::function<Analysis(const std::vector<double>&, const ProgressCallback&)> analyse =
        analyseSignal;

    // The reconstruction the reconstruct action runs; replaceable so that tests can make it fail.
    std::function<cv::Mat(const std::vector<double>&, const std::vector<cv::Mat>&,
                          std::vector<double>, double, double, double, const ProgressCallback&)>
        reconstruct = reconstructSignal;

    // How the open action reads: the chunk size and afterChunk, seams for tests. The action itself
    // sets the longest length it takes, the progress dialog and the refusal of anything but a
    // regular file.
    SignalReadOptions readOptions;

    // Memory the open action may use for an analysis; replaceable for tests.
    std::function<uint64_t()> availableMemory = availableMemoryBytes;

    // How long an analysis or a reconstruction runs before its progress dialog appears.
    int progressDelayMs = 500;

public slots:
    void addRec();
    void openFile();
    void saveFile();
    void slider1change(int);
    void slider2change(int);
    void sliderchange(int);

protected:
    // One local signal file dropped on the window opens as the open action does after its
    // dialog; anything else is refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showMessage(const QString& text);
    void showReconstruction();
};
