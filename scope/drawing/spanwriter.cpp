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
    bands.assign(imageWidth / bandWidth + 1, Bounds());
}

void SpanWriter::traceBands(std::vector<QRect> &rects) const
{
    rects.resize(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        const Bounds &b = bands[i];
        rects[i] = b.left <= b.right ? QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom))
                                     : QRect();
    }
}

void SpanWriter::eraseTrace(quint32 value)
{
    // The runs were clipped to this image as they were written.
    for (const Run &r : runs) {
        if (r.column) {
            quint32 *p = pixels + qsizetype(r.from) * stride + r.at;
            for (int y = r.from; y <= r.to; ++y, p += stride)
                *p = value;
        } else {
            std::fill_n(pixels + qsizetype(r.at) * stride + r.from, r.to - r.from + 1, value);
        }
    }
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
