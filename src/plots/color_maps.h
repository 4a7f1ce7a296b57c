// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The four colour maps of the spectrogram and its colour bar, and the selection by index that the
// colour-map combo box drives. Every map is fully configured by its default constructor and has
// no setters; rgb() may run on several render threads at once and only reads.

#include <qwt_color_map.h>

// Hue running once around the colour circle, 0 degrees at the interval minimum to 359 at the
// maximum, at HSV saturation 150 and value 200 (Qt's 0..255 scale). Colours come from a table
// of 360 opaque entries built at construction.
class HueColorMap : public QwtColorMap {
public:
    HueColorMap();

    // Transparent black (0) for a value that is not a number or an interval that is empty or
    // reversed; the hue-0 entry at or below the minimum, the hue-359 entry at or above the maximum.
    QRgb rgb(const QwtInterval& interval, double value) const override;

    // Indexed colours are not supported: always 0.
    unsigned char colorIndex(const QwtInterval& interval, double value) const override;

private:
    int startHue = 0;
    int endHue = 359;
    int saturation = 150;
    int hsvValue = 200;
    QRgb hueTable[360];
    QRgb belowColor;
    QRgb aboveColor;
};

// "SteelBlue" with the opacity following the value.
class AlphaColorMap : public QwtAlphaColorMap {
public:
    AlphaColorMap();
};

// darkCyan, cyan at 0.1, green at 0.6, yellow at 0.95, red; true colour.
class LinearColorMapRGB : public QwtLinearColorMap {
public:
    LinearColorMapRGB();
};

// The same stops as LinearColorMapRGB, rendered through an 8-bit colour table.
class LinearColorMapIndexed : public QwtLinearColorMap {
public:
    LinearColorMapIndexed();
};

// Lightness rising steadily with the value, from a dark blue-black through purple, red and orange
// to a pale yellow: every step of the value is a visible step of lightness, which survives
// printing in grey and most colour blindness; true colour. The exported scalogram's map for
// amplitudes (the window does not offer it).
class HeatColorMap : public QwtLinearColorMap {
public:
    HeatColorMap();
};

// A new map for a colour-map index: 1 hue, 3 indexed linear, 0 alpha, 4 heat, anything else the
// linear RGB map. The caller owns the result.
QwtColorMap* createColorMap(int index);
