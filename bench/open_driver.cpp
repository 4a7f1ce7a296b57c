// SPDX-License-Identifier: GPL-3.0-or-later
// Opens one signal file through the window's open action, headless, and reports how long it
// took and what the window showed; for measuring the whole open path on long signals with
// /usr/bin/time -v:
//
//   QT_QPA_PLATFORM=offscreen /usr/bin/time -v build/bench/open_driver FILE

#include "analysis_state.h"
#include "wave_window.h"
#include "wavelet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    tuneHeapForLongSignals(); // as the program does
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_driver FILE\n");
        return 2;
    }
    sgnlData = makeTestSignal();
    scaleData = makeScales(static_cast<int>(sgnlData.size()), 800);
    waveCoefs = waveletTransform(sgnlData, scaleData);
    WaveWindow window;
    window.resize(1280, 720);
    window.show();
    QApplication::processEvents();

    // Reports and dismisses any message box the action shows.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("message: %s\n", box->text().toLocal8Bit().constData());
            box->button(QMessageBox::Ok)->click();
        }
    });
    dismiss.start(50);

    const auto t0 = std::chrono::steady_clock::now();
    const bool opened = window.openSignalFile(QString::fromLocal8Bit(argv[1]));
    QApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s %zu samples in %.2f s\n", opened ? "opened" : "refused", sgnlData.size(),
                seconds);
    return opened ? 0 : 1;
}
