// SPDX-License-Identifier: GPL-3.0-or-later
#include "scalogram_drawing.h"

#include "amplitude_image.h"
#include "cone_of_influence.h"
#include "scalogram_axes.h"
#include "scalogram_view.h"
#include "streamed_image_data.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <qwt_plot_layout.h>
#include <qwt_plot_renderer.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_widget.h>

#include <algorithm>

namespace {

// Raster data that draws nothing and records the pixel size it is drawn at.
class RasterProbe : public QwtRasterData {
public:
    RasterProbe(QSize& drawn, const ScalogramFrame& frame) : drawn(drawn) {
        setInterval(Qt::XAxis, QwtInterval(0.0, static_cast<double>(frame.samples)));
        setInterval(Qt::YAxis, QwtInterval(0.0, static_cast<double>(frame.scales.size())));
        setInterval(Qt::ZAxis, QwtInterval(0.0, 1.0));
    }
    void initRaster(const QRectF&, const QSize& raster) override { drawn = raster; }
    double value(double, double) const override { return 0.0; }

private:
    QSize& drawn;
};

// `text` as the content of an XML element: the markup characters as entities, and the characters
// XML does not allow at all (controls other than tab and line ends, unpaired surrogates,
// U+FFFE and U+FFFF) as U+FFFD. The SVG generator writes the title and description as given.
QString xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || c.isSurrogate() ||
                   u == 0xFFFE || u == 0xFFFF) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

// `image` (taken over) drawn into the page's format; `valueTitle`, when not empty, replaces the
// colour bar's title and sets the contour levels at `contours` (the window's otherwise).
QByteArray render(QwtRasterData* image, const ScalogramFrame& frame, const ScalogramStyle& style,
                  const ScalogramPage& page, const QString& valueTitle = QString(),
                  const QList<double>& contours = {}) {
    ScalogramView view(image);
    if (!valueTitle.isEmpty()) {
        view.axisWidget(QwtPlot::yRight)->setTitle(valueTitle);
        for (QwtPlotItem* item : view.itemList(QwtPlotItem::Rtti_PlotSpectrogram))
            static_cast<QwtPlotSpectrogram*>(item)->setContourLevels(contours);
    }
    view.setColorMap(style.colorMap);
    view.showSpectrogram(true);
    view.showContour(style.contours);
    // The whole image and nothing else: autoscaling would round the axes up to tick values and
    // leave an empty band beside the image.
    view.setAxisScale(QwtPlot::xBottom, 0.0, static_cast<double>(frame.samples));
    view.setAxisScale(QwtPlot::yLeft, 0.0, static_cast<double>(frame.scales.size()));
    const int width = page.width, height = page.height;
    if (frame.rate > 0) {
        setTimeAxis(view, QwtPlot::xBottom, frame.samples, frame.rate);
        // Frequency labels at least 40 pixels apart, on the canvas the page leaves.
        view.plotLayout()->activate(&view, QRectF(0, 0, width, height));
        const double canvas = std::max(1.0, view.plotLayout()->canvasRect().height());
        const double rows = static_cast<double>(frame.scales.size());
        setFrequencyAxis(view, QwtPlot::yLeft, frame.scales, frame.rate, 40.0 * rows / canvas);
        // High frequencies at the top, as a frequency axis reads: the rows from the coarsest
        // scale at the bottom to the finest at the top; the image, contours and cone follow.
        QwtScaleDiv upward = view.axisScaleDiv(QwtPlot::yLeft);
        upward.invert();
        view.setAxisScaleDiv(QwtPlot::yLeft, upward);
    }
    if (style.cone)
        (new ConeOfInfluence(frame.samples, frame.scales))->attach(&view); // owned by the view
    view.resize(width, height);
    view.replot();

    const QRectF rect(0, 0, width, height);
    const int dpi = 96;
    QwtPlotRenderer renderer;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (page.format == "png") {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        renderer.render(&view, &painter, rect);
        painter.end();
        if (!picture.save(&buffer, "PNG"))
            return {};
    } else if (page.format == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setTitle(xmlText(page.title));
        if (!page.description.isEmpty())
            svg.setDescription(xmlText(page.description));
        svg.setResolution(dpi);
        svg.setSize(QSize(width, height));
        svg.setViewBox(rect);
        QPainter painter(&svg);
        renderer.render(&view, &painter, rect);
    } else {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(page.title);
        pdf.setResolution(dpi);
        pdf.setPageSize(QPageSize(QSizeF(width, height) * 25.4 / dpi, QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF());
        QPainter painter(&pdf);
        renderer.render(&view, &painter, rect);
    }
    return bytes;
}

} // namespace

QSize scalogramRasterSize(const ScalogramFrame& frame, const ScalogramStyle& style,
                          const ScalogramPage& page) {
    QSize drawn;
    // Contours change nothing of the layout and cost a pass over the image.
    ScalogramStyle plain = style;
    plain.contours = false;
    render(new RasterProbe(drawn, frame), frame, plain, page);
    return drawn;
}

QByteArray drawScalogram(const cv::Mat& image, double low, double high, const ScalogramFrame& frame,
                         const ScalogramStyle& style, const ScalogramPage& page) {
    auto* data = new StreamedImageData(image, frame.samples);
    data->setInterval(Qt::ZAxis, QwtInterval(low, high));
    return render(data, frame, style, page);
}

QString amplitudeTitle(const std::string& unit) {
    return QString("Amplitude (%1)")
        .arg(unit.empty() ? QString("signal's unit") : QString::fromStdString(unit));
}

QByteArray drawStreamedScalogram(const StreamedImage& streamed, const ScalogramFrame& frame,
                                 const ScalogramStyle& style, const ScalogramPage& page) {
    if (!(frame.rate > 0))
        return drawScalogram(streamed.image, 0.0, 1.0, frame, style, page);
    const AmplitudeImage amplitude = amplitudeImage(streamed, frame.scales);
    // A signal of zeros still gets a colour bar that runs somewhere.
    const double high = amplitude.max > 0 ? amplitude.max : 1.0;
    auto* data = new StreamedImageData(amplitude.image, frame.samples);
    data->setInterval(Qt::ZAxis, QwtInterval(0.0, high));
    return render(data, frame, style, page, amplitudeTitle(frame.unit),
                  {0.25 * high, 0.5 * high, 0.75 * high});
}
