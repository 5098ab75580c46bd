#ifndef SCOPE_SPANWRITER_H
#define SCOPE_SPANWRITER_H

#include <QColor>
#include <QImage>
#include <QRect>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

class QPainter;

namespace morlan::qt::scope {

// Writes runs of pixels of one opaque colour straight into the image a raster
// QPainter paints on, as the engine's one-pixel cosmetic pen would set them,
// without the engine's per-pixel span handling. Runs are clipped to the image.
//
// Only for images of 32 bits a pixel whose pixels the engine writes as they
// are (RGB32 and premultiplied ARGB32): on other devices begin() fails and the
// caller draws through the painter.
//
// While tracing, the writer also keeps the runs it writes, so that a later
// paint of the same image can put the background back over exactly those
// pixels (eraseTrace()) instead of filling the whole image. The trace spans
// paints: begin() and end() leave it alone.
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

    // The pixel at device (x, y), which must lie on the image.
    quint32 pixel(int x, int y) const { return pixels[qsizetype(y) * stride + x]; }

    // Rows top to bottom of device column x, and columns left to right of
    // device row y.
    void column(int x, int top, int bottom, quint32 value)
    {
        if (x < 0 || x >= imageWidth)
            return;
        top = std::max(top, 0);
        bottom = std::min(bottom, imageHeight - 1);
        if (tracing && top <= bottom)
            noteColumn(x, top, bottom);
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
        if (tracing && left <= right)
            note({left, y, right, y});
        quint32 *p = pixels + qsizetype(y) * stride;
        for (int x = left; x <= right; ++x)
            p[x] = value;
    }

    // Whether the runs written are kept in the trace.
    void setTracing(bool enable) { tracing = enable; }
    // Starts an empty trace, which holds every pixel drawn since until
    // something is drawn otherwise (missTrace()), for an image of the size
    // begin() found.
    void clearTrace();
    // Pixels were set beside the writer, through the painter, while tracing.
    void missTrace() { traceWhole = false; }
    bool traceIsWhole() const { return traceWhole; }
    qint64 tracedPixels() const { return traced; }
    // Writes `value` over every run of the trace, which is left as it was.
    void eraseTrace(quint32 value);
    // Where the traced pixels are, in a few rectangles: in each band of
    // bandWidth device columns from the left, the smallest rectangle around
    // those in the band (null where there are none).
    static constexpr int bandWidth = 64;
    void traceBands(std::vector<QRect> &rects) const;
    // Closer: within each band, the rectangle around each stretch of runs
    // that follow one another there (one curve's columns), appended.
    void addTraceRects(std::vector<QRect> &rects) const;

private:
    // The pixels traced, as rectangles: a column's run, grown to the right
    // while the next columns' runs cover the same rows (a flat line), or a
    // row's.
    struct Run
    {
        int left;
        int top;
        int right;
        int bottom;
    };
    void noteColumn(int x, int top, int bottom)
    {
        traced += bottom - top + 1;
        if (!runs.empty()) {
            Run &last = runs.back();
            if (last.right + 1 == x && last.top == top && last.bottom == bottom) {
                last.right = x;
                return;
            }
        }
        runs.push_back({x, top, x, bottom});
    }
    void note(const Run &run)
    {
        runs.push_back(run);
        traced += run.right - run.left + 1;
    }

    quint32 *pixels = nullptr;
    qsizetype stride = 0; // in pixels
    int imageWidth = 0;
    int imageHeight = 0;
    QImage::Format format = QImage::Format_Invalid;
    bool tracing = false;
    bool traceWhole = false;
    qint64 traced = 0;
    std::vector<Run> runs;
    int bandCount = 0;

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
