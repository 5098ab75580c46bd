#include "spanwriter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace morlan::qt::scope {

bool SpanWriter::begin(QPainter &painter)
{
    end();
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    // The raster engine paints a QPixmap through the QImage behind it; that
    // image is its paint device.
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_RGB32
        && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // The engine writes into the buffer it found when it began: a shared
    // image would be copied by bits(), away from that buffer.
    if (!image->isDetached())
        return false;
    const uchar *painted = image->constBits();
    uchar *bits = image->bits();
    if (!bits || bits != painted)
        return false;
    pixels = reinterpret_cast<quint32 *>(bits);
    stride = image->bytesPerLine() / 4;
    imageWidth = image->width();
    imageHeight = image->height();
    format = image->format();
    return true;
}

void SpanWriter::end()
{
    pixels = nullptr;
    imageWidth = 0;
    imageHeight = 0;
}

void SpanWriter::clearTrace()
{
    runs.clear();
    traced = 0;
    traceWhole = true;
}

void SpanWriter::eraseTrace(quint32 value)
{
    const bool wasTracing = tracing;
    tracing = false;
    for (const Run &r : std::as_const(runs)) {
        if (r.column)
            column(r.at, r.from, r.to, value);
        else
            row(r.at, r.from, r.to, value);
    }
    tracing = wasTracing;
}

void SpanWriter::addTraceBounds(int bandWidth, QVector<QRect> &bounds) const
{
    // Per band, the rectangle around its runs, as long as the runs come band
    // by band (a curve's columns left to right); a row run reaching out of
    // the band is a rectangle of its own.
    QRect current;
    int currentBand = -1;
    for (const Run &r : runs) {
        const QRect run = r.column ? QRect(QPoint(r.at, r.from), QPoint(r.at, r.to))
                                   : QRect(QPoint(r.from, r.at), QPoint(r.to, r.at));
        const int band = run.left() / bandWidth;
        if (band == run.right() / bandWidth && band == currentBand) {
            current |= run;
            continue;
        }
        if (currentBand >= 0)
            bounds.append(current);
        current = run;
        currentBand = band == run.right() / bandWidth ? band : -2;
    }
    if (currentBand != -1)
        bounds.append(current);
}

quint32 SpanWriter::valueOf(const QColor &color)
{
    for (const Known &k : std::as_const(known)) {
        if (k.format == format && k.color == color)
            return k.value;
    }
    // Let the engine convert the colour: its rounding is the reference.
    QImage probe(1, 1, format);
    probe.fill(0);
    QPainter painter(&probe);
    painter.setPen(QPen(color, 1));
    painter.drawPoint(0, 0);
    painter.end();
    const quint32 value = reinterpret_cast<const quint32 *>(probe.constBits())[0];
    if (known.size() >= 32)
        known.clear();
    known.append({color, format, value});
    return value;
}

} // namespace morlan::qt::scope
