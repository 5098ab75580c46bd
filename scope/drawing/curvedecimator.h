#ifndef SCOPE_CURVEDECIMATOR_H
#define SCOPE_CURVEDECIMATOR_H

#include "curvemapping.h"

#include <QLineF>
#include <QPointF>
#include <QVector>

class QPainter;

namespace morlan::qt::scope {

class CurveCache;
class SpanWriter;

// Draws a curve straight into the pixels of the image a raster QPainter
// paints on, setting exactly the pixels that one drawLine per pair of
// consecutive points would set. It steps each line as the raster engine does
// and gathers the rows it sets in each device column into runs, which go into
// the image one write per run; so a dense curve costs about one write per
// column, whatever the number of points. Only the lines the engine would clip,
// draw as a dot, or place between points off whole device rows are still drawn
// through the painter.
//
// The pixels a line sets are worked out with the raster engine's own
// fixed-point rules for a one-pixel cosmetic pen (ends on a 1/64 pixel grid,
// half a pixel added at both ends, one pixel per step along the longer axis
// sampled in 16.16 fixed point). Where the image cannot be written directly,
// LineReducer draws the same pixels with fewer lines through the painter.
class CurveDecimator
{
public:
    // Whether the pixels of lines drawn with this painter can be worked out
    // exactly: the raster engine, an opaque solid one-pixel cosmetic pen with
    // square or round caps and no antialiasing, no clipping, full opacity, the
    // default composition mode, and a transform that scales by 1, 2 or 4.
    static bool canReduce(const QPainter &painter);
    // The same at any scale: whether lines can be stepped into pixels here.
    static bool canStep(const QPainter &painter);

    // Starts drawing into the pixels of the painter's image in its pen's
    // colour. False, with nothing started, unless canStep(painter) and the
    // writer is active on the painter. Until end(), the painter must not draw.
    // Without `keepLines`, end() reports no lines: listing them costs about
    // a tenth of the drawing of a sparse curve.
    bool begin(QPainter &painter, SpanWriter &writer, bool keepLines = true);
    // One line per pair of consecutive points, leaving out those with a
    // non-finite x.
    void addCurve(const QVector<QPointF> &points);
    void addCurve(const QPointF *points, qsizetype count);
    // The same for the points of a mapping, worked out one at a time, from
    // the line that ends at point `from` on; the number of points drawn (from
    // the first), up to the curve's end.
    qsizetype addCurve(const CurveMapping &curve, qsizetype from = 0);
    // Until record(nullptr), what is drawn is also kept in `cache`, and the
    // runs held are written first (so that the cache holds them all).
    void record(CurveCache *cache);
    // Draws what a cache kept, as it was drawn.
    void replay(const CurveCache &cache);
    // One line on its own.
    void addLine(const QPointF &a, const QPointF &b);
    // Whether the lines to and from a point are gathered here into runs
    // without stepping (on the device, on a whole device row).
    bool steps(const QPointF &p) const
    {
        // As toPoint() decides it.
        const double x = p.x() * scale;
        const double y = p.y() * scale;
        return x >= 0.0 && x < stepWidth && y >= 0.0 && y < stepHeight && y == double(int(y));
    }
    // Writes the runs still held and draws the kept lines with the painter.
    // `lines` receives lines that set the same pixels: one per run and the
    // kept ones (none unless begin() was asked to keep them). They are in
    // logical coordinates, which only a scale of 1, 2 or 4 maps back to the
    // same device pixels exactly.
    void end(QVector<QLineF> &lines);

private:
    // A point of a curve drawn into pixels; `onDevice` when the lines to it
    // are stepped here, `inside` when also on a whole device row, where they
    // are gathered into runs without stepping.
    struct Point
    {
        QPointF logical; // the point given
        int x = 0; // 1/64 device pixel
        int y = 0;
        int row = 0;
        bool onDevice = false;
        bool inside = false;
    };

    inline Point toPoint(const QPointF &p) const;
    // At a whole scale only.
    inline Point toPoint(const CurveMapping &curve, qsizetype i) const;
    // addCurve() for the points pointAt(0) to pointAt(n - 1), ending before
    // the first after the first whose x lies beyond xEnd.
    // `whole` at a whole scale, where only points on whole device rows are
    // gathered into runs.
    template <bool whole, typename PointAt>
    qsizetype addPoints(PointAt pointAt, qsizetype n, double xEnd);
    void segment(const Point &a, const Point &b);
    void between(const Point &a, const Point &b);
    void steep(int x1, int y1, int x2, int y2);
    void flat(int x1, int y1, int x2, int y2);
    void keep(const QPointF &a, const QPointF &b);
    // Rows top to bottom of a device column set by a line.
    inline void run(int column, int top, int bottom);
    void writeColumn(int column, int top, int bottom);
    void writeRow(int row, int left, int right);
    // Writes the runs held.
    void flush();

    QPainter *painter = nullptr;
    SpanWriter *writer = nullptr;
    double scale = 1.0;
    int wholeScale = 1;
    double inverseScale = 1.0;
    double stepWidth = 0.0; // the device area whose lines are stepped here
    double stepHeight = 0.0;
    int deviceWidth = 0;
    int deviceHeight = 0;
    quint32 value = 0;
    bool keepLines = true;
    // Per device column, the rows set and not written yet (top > bottom:
    // none), and the range of columns that hold any.
    QVector<int> columnTop;
    QVector<int> columnBottom;
    int *tops = nullptr; // their data, without a detach check per access
    int *bottoms = nullptr;
    int firstColumn = 0;
    int lastColumn = -1;
    QVector<QLineF> kept;
    QVector<QLineF> drawn;
    CurveCache *recording = nullptr;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVEDECIMATOR_H
