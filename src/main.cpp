// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_state.h"
#include "wave_window.h"
#include "wavelet.h"

#include <QApplication>

// Prepares a test signal and its wavelet transform before building the window, then runs the event
// loop. The scales need the signal's length, the transform needs both.
int main(int argc, char** argv) {
    tuneHeapForLongSignals(); // before the toolkit starts its threads
    QApplication app(argc, argv);
    QApplication::setStyle("Windows");

    sgnlData = makeTestSignal();
    scaleData = makeScales(static_cast<int>(sgnlData.size()), 800);
    waveCoefs = waveletTransform(sgnlData, scaleData);

    WaveWindow window;
    window.resize(QSize(1280, 720));
    window.show();
    return app.exec();
}
