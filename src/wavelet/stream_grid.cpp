// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream_grid.h"

#include "wavelet.h"

// Fills a linear grid from one length and count; ratio and blockRows keep their defaults of 0.
StreamGrid streamGrid(int gridLength, int count) {
    StreamGrid g;
    g.length = gridLength;
    g.scales = makeScales(gridLength, count);
    g.step = scaleGridStep(gridLength, count);
    g.gain = reconstructionGain(gridLength, count);
    return g;
}
