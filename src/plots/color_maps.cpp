// SPDX-License-Identifier: GPL-3.0-or-later
#include "color_maps.h"

#include <QColor>
#include <QtGlobal>

#include <cmath>

// Supplies colour maps to Qwt. The hue map does its colour conversion once, filling a table here,
// so that rgb() only has to turn a value into an index. The other maps just hand colours and stops
// to their Qwt base classes, which do the mapping, and createColorMap picks a class by index.
HueColorMap::HueColorMap() : QwtColorMap(QwtColorMap::RGB) {
    for (int h = 0; h < 360; ++h)
        hueTable[h] = QColor::fromHsv(h, saturation, hsvValue, 255).rgb();
    belowColor = hueTable[startHue % 360];
    aboveColor = hueTable[endHue % 360];
}

QRgb HueColorMap::rgb(const QwtInterval& interval, double value) const {
    // Tested first: comparisons with NaN are false, so it would slip past the range checks below.
    if (std::isnan(value))
        return 0u;
    if (!interval.isValid())
        return 0u;
    const double width = interval.maxValue() - interval.minValue();
    // An interval with equal ends can still be valid, and would divide by zero below.
    if (width <= 0.0)
        return 0u;
    if (value <= interval.minValue())
        return belowColor;
    if (value >= interval.maxValue())
        return aboveColor;

    const double ratio = (value - interval.minValue()) / width;
    // For the interval 0 to 10, value 2.5 gives ratio 0.25, then 89.75, rounded to hue 90.
    int hue = startHue + qRound(ratio * (endHue - startHue));
    if (hue > 359) {
        hue -= 360;
        if (hue > 359)
            hue = hue % 360;
    }
    return hueTable[hue];
}

unsigned char HueColorMap::colorIndex(const QwtInterval&, double) const {
    return 0;
}

AlphaColorMap::AlphaColorMap() {
    QColor c;
    c.setNamedColor("SteelBlue");
    setColor(c);
}

namespace {
// Shared by both linear maps, so their stops cannot drift apart.
void addStops(QwtLinearColorMap& map) {
    map.addColorStop(0.1, Qt::cyan);
    map.addColorStop(0.6, Qt::green);
    map.addColorStop(0.95, Qt::yellow);
}
} // namespace

LinearColorMapRGB::LinearColorMapRGB()
    : QwtLinearColorMap(Qt::darkCyan, Qt::red, QwtColorMap::RGB) {
    addStops(*this);
}

LinearColorMapIndexed::LinearColorMapIndexed()
    : QwtLinearColorMap(Qt::darkCyan, Qt::red, QwtColorMap::Indexed) {
    addStops(*this);
}

HeatColorMap::HeatColorMap()
    : QwtLinearColorMap(QColor(10, 10, 40), QColor(252, 248, 190), QwtColorMap::RGB) {
    // Relative luminances 0.004, 0.04, 0.13, 0.27, 0.49, 0.92: rising at every stop.
    addColorStop(0.25, QColor(80, 25, 115));
    addColorStop(0.5, QColor(185, 50, 90));
    addColorStop(0.7, QColor(235, 100, 45));
    addColorStop(0.85, QColor(248, 170, 40));
}

QwtColorMap* createColorMap(int index) {
    if (index == 4)
        return new HeatColorMap;
    if (index == 1)
        return new HueColorMap;
    if (index == 3)
        return new LinearColorMapIndexed;
    if (index == 0)
        return new AlphaColorMap;
    return new LinearColorMapRGB;
}
