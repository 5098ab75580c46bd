/*
 * Finds the pixel buffer a raster painter is writing to, and keeps the books on the runs written
 * into it. A paint goes from begin(), which fetches buffer, stride and format, through the inline
 * writers of the header to end(), while the list of runs outlives both. The next paint calls
 * begin() again before eraseTrace(), which writes through the pointer found there, and
 * clearTrace() after it, which sizes the bands from the current image width.
 */
#include "spanwriter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace morlan::qt::scope {

bool SpanWriter::begin(QPainter &painter)
{
    // Every early return below thus leaves the writer inactive, not on the last painter's pixels.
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
    // constBits() never detaches and bits() may, so equal pointers show that no copy was made.
    const uchar *painted = image->constBits();
    uchar *bits = image->bits();
    if (!bits || bits != painted)
        return false;
    pixels = reinterpret_cast<quint32 *>(bits);
    // Rows are stepped by the image's own line length, which need not equal its width.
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
    // Column 99 of a 100 pixel wide image falls in band 1, so two bands are needed; a width of
    // exactly 128 gives three, the last staying null.
    bandCount = imageWidth / bandWidth + 1;
}

void SpanWriter::traceBands(std::vector<QRect> &rects) const
{
    rects.assign(size_t(bandCount), QRect());
    for (const Run &r : runs) {
        // A run from column 60 to 130 is split into 60-63, 64-127 and 128-130.
        for (int band = r.left / bandWidth; band <= r.right / bandWidth; ++band) {
            const QRect part(QPoint(std::max(r.left, band * bandWidth), r.top),
                QPoint(std::min(r.right, band * bandWidth + bandWidth - 1), r.bottom));
            QRect &b = rects[size_t(band)];
            if (b.isNull()) {
                b = part;
                continue;
            }
            b.setCoords(std::min(b.left(), part.left()), std::min(b.top(), part.top()),
                std::max(b.right(), part.right()), std::max(b.bottom(), part.bottom()));
        }
    }
}

void SpanWriter::addTraceRects(std::vector<QRect> &rects) const
{
    QRect current;
    int currentBand = -1;
    for (const Run &r : runs) {
        for (int band = r.left / bandWidth; band <= r.right / bandWidth; ++band) {
            const int left = std::max(r.left, band * bandWidth);
            const int right = std::min(r.right, band * bandWidth + bandWidth - 1);
            // Only a run in the same band as the piece before it extends the rectangle; a band
            // returned to later starts another one, which may overlap the first.
            if (band == currentBand) {
                current.setCoords(std::min(current.left(), left), std::min(current.top(), r.top),
                    std::max(current.right(), right), std::max(current.bottom(), r.bottom));
                continue;
            }
            if (currentBand >= 0)
                rects.push_back(current);
            current.setCoords(left, r.top, right, r.bottom);
            currentBand = band;
        }
    }
    if (currentBand >= 0)
        rects.push_back(current);
}

void SpanWriter::eraseTrace(quint32 value)
{
    // The runs were clipped to this image as they were written.
    for (const Run &r : runs) {
        if (r.left == r.right) {
            quint32 *p = pixels + qsizetype(r.top) * stride + r.left;
            for (int y = r.top; y <= r.bottom; ++y, p += stride)
                *p = value;
            continue;
        }
        for (int y = r.top; y <= r.bottom; ++y)
            std::fill_n(pixels + qsizetype(y) * stride + r.left, r.right - r.left + 1, value);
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
    // Both formats hold 32 bits a pixel, so the single pixel drawn here reads back as one whole
    // value.
    probe.fill(0);
    QPainter painter(&probe);
    painter.setPen(QPen(color, 1));
    painter.drawPoint(0, 0);
    painter.end();
    const quint32 value = reinterpret_cast<const quint32 *>(probe.constBits())[0];
    // Dropping all entries bounds the linear search above; a colour still in use is simply probed
    // again.
    if (known.size() >= 32)
        known.clear();
    known.append({color, format, value});
    return value;
}

} // namespace morlan::qt::scope
