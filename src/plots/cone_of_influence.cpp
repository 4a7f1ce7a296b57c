// SPDX-License-Identifier: GPL-3.0-or-later
#include "cone_of_influence.h"

#include "mexican_hat.h"

#include <QPainter>
#include <QPolygonF>
#include <qwt_scale_map.h>

#include <algorithm>

ConeOfInfluence::ConeOfInfluence(int64_t samplesIn, std::vector<double> scalesIn)
    : samples(static_cast<double>(samplesIn)), scales(std::move(scalesIn)) {
    setZ(9.0); // above the spectrogram's 8
    setItemAttribute(QwtPlotItem::AutoScale, false);
}

void ConeOfInfluence::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                           const QRectF&) const {
    if (scales.empty())
        return;
    // Each side as one staircase: up the rows, out to the row's reach and back to the edge.
    QPolygonF left, right;
    left << QPointF(xMap.transform(0.0), yMap.transform(0.0));
    right << QPointF(xMap.transform(samples), yMap.transform(0.0));
    for (size_t r = 0; r < scales.size(); ++r) {
        // Halves meet in the middle rather than overlap, so the shade stays even.
        const double reach = std::min(mexicanHatReach(scales[r]), samples / 2);
        for (const double y : {static_cast<double>(r), static_cast<double>(r + 1)}) {
            left << QPointF(xMap.transform(reach), yMap.transform(y));
            right << QPointF(xMap.transform(samples - reach), yMap.transform(y));
        }
    }
    const double top = static_cast<double>(scales.size());
    left << QPointF(xMap.transform(0.0), yMap.transform(top));
    right << QPointF(xMap.transform(samples), yMap.transform(top));
    painter->save();
    painter->setPen(QPen(QColor(0, 0, 0, 160), 0, Qt::DashLine));
    painter->setBrush(QColor(64, 64, 64, 96));
    painter->drawPolygon(left);
    painter->drawPolygon(right);
    painter->restore();
}
