#ifndef SCOPE_SPANWRITER_H
#define SCOPE_SPANWRITER_H

#include <QColor>
#include <QImage>
#include <QVarLengthArray>

#include <algorithm>

class QPainter;

namespace morlan::qt::scope {

// Writes runs of pixels of one opaque colour straight into the image a raster
// QPainter paints on, as the engine's one-pixel cosmetic pen would set them,
// without the engine's per-pixel span handling. Runs are clipped to the image.
//
// Only for images of 32 bits a pixel whose pixels the engine writes as they
// are (RGB32 and premultiplied ARGB32): on other devices begin() fails and the
// caller draws through the painter.
class SpanWriter
{
public:
    // False when the painter's pixels cannot be written directly. The painter
    // must stay active, and its image untouched by anything else, until end().
    bool begin(QPainter &painter);
    void end();
    bool isActive() const { return pixels != nullptr; }

    // The image's size in device pixels.
    int width() const { return imageWidth; }
    int height() const { return imageHeight; }

    // The value the raster engine writes for an opaque solid colour into this
    // image's format, as drawing it finds it (kept, per colour).
    quint32 valueOf(const QColor &color);

    // Rows top to bottom of device column x, and columns left to right of
    // device row y.
    void column(int x, int top, int bottom, quint32 value)
    {
        if (x < 0 || x >= imageWidth)
            return;
        top = std::max(top, 0);
        bottom = std::min(bottom, imageHeight - 1);
        quint32 *p = pixels + qsizetype(top) * stride + x;
        for (int y = top; y <= bottom; ++y, p += stride)
            *p = value;
    }
    void row(int y, int left, int right, quint32 value)
    {
        if (y < 0 || y >= imageHeight)
            return;
        left = std::max(left, 0);
        right = std::min(right, imageWidth - 1);
        quint32 *p = pixels + qsizetype(y) * stride;
        for (int x = left; x <= right; ++x)
            p[x] = value;
    }

private:
    quint32 *pixels = nullptr;
    qsizetype stride = 0; // in pixels
    int imageWidth = 0;
    int imageHeight = 0;
    QImage::Format format = QImage::Format_Invalid;

    struct Known
    {
        QColor color;
        QImage::Format format;
        quint32 value;
    };
    QVarLengthArray<Known, 8> known;
};

} // namespace morlan::qt::scope

#endif // SCOPE_SPANWRITER_H
