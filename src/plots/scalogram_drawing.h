// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A scalogram drawn as the window's spectrogram view draws it, into the bytes of a PNG, SVG or
// PDF file, from data given as arguments: nothing of the program-wide analysis state is read or
// written. The image is best computed at the width it is drawn at: scalogramRasterSize gives it
// before the image exists. Needs a QApplication (any platform, "offscreen" included); runs on
// the GUI thread.

#include "streaming.h"

#include <opencv2/core.hpp>

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// What the picture stands for: its extent and how its axes read. Without a rate the axes count
// sample positions and row indices, the finest scale at the bottom; with one they read time and
// frequency (scalogram_axes.h), the highest frequency (the finest scale) at the top.
struct ScalogramFrame {
    int64_t samples = 0;        // N >= 1: the x axis runs over [0, N] samples
    std::vector<double> scales; // the rows' scales, ascending (R >= 1 rows)
    double rate = 0.0;          // samples per second; 0 when unknown
    std::string unit{};         // the signal's unit ("mV"), for the amplitude view; "" when unknown
};

struct ScalogramStyle {
    int colorMap = 0; // as ScalogramView::setColorMap: 0 alpha, 1 hue, else linear RGB
    bool contours = false;
    bool cone = false; // shade the cone of influence (cone_of_influence.h)
};

// The file: format "png", "svg" or "pdf"; width x height pixels (SVG and PDF at 96 dots per
// inch, each at least 1); the document's title (SVG and PDF) and description (SVG; empty: Qt's
// "Generated with Qt"). Any text: an SVG holds it escaped, characters that XML cannot hold at
// all replaced by U+FFFD, so that the document always parses and reads back as given.
struct ScalogramPage {
    std::string format = "png";
    int width = 1200, height = 600;
    QString title;
    QString description;
};

// The pixel size of the canvas the image is drawn on in drawScalogram with the same frame,
// style and page: an image of that many columns loses nothing and holds nothing unseen.
QSize scalogramRasterSize(const ScalogramFrame& frame, const ScalogramStyle& style,
                          const ScalogramPage& page);

// The file's bytes: `image` (R x C CV_64F, 1 <= C <= N, row r for frame.scales[r], column c for
// the samples columnStart(c) .. columnStart(c + 1) - 1 as streaming.h spreads N samples over C
// columns; shared, not changed) with values from `low` to `high` spread over the colour map and
// the colour bar (0 and 1 for a normalised image), low < high. Empty when a PNG could not be
// encoded. Throws std::bad_alloc when the memory runs out.
QByteArray drawScalogram(const cv::Mat& image, double low, double high, const ScalogramFrame& frame,
                         const ScalogramStyle& style, const ScalogramPage& page);

// The picture both front ends export from a streamed image (streaming.h; not changed) over
// frame.scales. Without a rate: the window's picture, the normalised image from 0 to 1 under
// the colour bar "Intensity", as drawScalogram(streamed.image, 0, 1, ...). With a rate: the
// amplitude view (amplitude_image.h), a tone of amplitude A reading A on the row labelled with
// its frequency, from 0 to the largest amplitude under the colour bar "Amplitude (UNIT)" (or
// "Amplitude (signal's unit)"), with contour lines at a quarter, a half and three quarters of
// it. Errors as drawScalogram's.
QByteArray drawStreamedScalogram(const StreamedImage& streamed, const ScalogramFrame& frame,
                                 const ScalogramStyle& style, const ScalogramPage& page);

// The colour bar's title of the amplitude view for a signal in `unit` ("" when unknown).
QString amplitudeTitle(const std::string& unit);
