#ifndef SCOPE_CURVEDECIMATOR_H
#define SCOPE_CURVEDECIMATOR_H

#include "curvemapping.h"

#include <QLineF>
#include <QPointF>
#include <QVector>

class QPainter;

namespace morlan::qt::scope {

class SpanWriter;

// Turns a curve, given as its screen points, into the lines that draw it. A
// curve is defined as one drawLine per pair of consecutive points; with more
// points than pixel columns most of those lines only repaint pixels that their
// neighbours paint as well.
//
// Reduction works per device pixel column. The points that fall into one column
// one after the other are its first, last, minimum and maximum with more in
// between; the lines between them set the rows from the highest to the lowest
// of them, and one vertical line sets the same. The line that joins a column to
// the next adds the rows it sets in each of the two, where they continue those
// columns' rows without a gap. So a dense curve is drawn with about one line per
// column, whatever the number of points.
//
// Every replacement is exact: the pixels a line sets are worked out with the
// raster engine's own fixed-point rules for a one-pixel cosmetic pen (ends on a
// 1/64 pixel grid, half a pixel added at both ends, one pixel per step along
// the longer axis sampled in 16.16 fixed point). Lines that do not fit a
// column's vertical line are drawn as they are: a line whose last pixel falls
// into the next column, the dot that drawLine makes of two points that compare
// equal, lines to points that are off the device or off its whole rows, and
// lines between columns that are not neighbours.
//
// begin(), addCurve(), addLine() and end() set the same pixels without lines:
// they step each line as the raster engine does and gather the rows it sets in
// each device column into runs, which go straight into the image's pixels, one
// write per run. Only the lines the engine would clip, draw as a dot, or place
// between points off whole device rows are still drawn through the painter.
class CurveDecimator
{
public:
    // Whether reduce() keeps the picture unchanged when drawing with this
    // painter: the raster engine, an opaque solid one-pixel cosmetic pen with
    // square or round caps and no antialiasing, no clipping, full opacity, the
    // default composition mode, and a transform that scales by 1, 2 or 4.
    static bool canReduce(const QPainter &painter);

    // The lines that draw the curve through points with painter, which must
    // satisfy canReduce(). Segments with a non-finite x are left out. A curve
    // with fewer than two points per column on average, end to end, is drawn
    // with every segment.
    void reduce(const QVector<QPointF> &points, const QPainter &painter, QVector<QLineF> &lines);

    // One line per pair of consecutive points, leaving out those with a
    // non-finite x.
    static void everySegment(const QVector<QPointF> &points, QVector<QLineF> &lines);

    // Starts drawing into the pixels of the painter's image in its pen's
    // colour. False, with nothing started, unless canReduce(painter) and the
    // writer is active on the painter. Until end(), the painter must not draw.
    // Without `keepLines`, end() reports no lines: listing them costs about
    // a tenth of the drawing of a sparse curve.
    bool begin(QPainter &painter, SpanWriter &writer, bool keepLines = true);
    // One line per pair of consecutive points, leaving out those with a
    // non-finite x, as everySegment() lists them.
    void addCurve(const QVector<QPointF> &points);
    // The same for the points of a mapping, worked out one at a time; the
    // number of points drawn, up to the curve's end.
    qsizetype addCurve(const CurveMapping &curve);
    // One line on its own.
    void addLine(const QPointF &a, const QPointF &b);
    // Writes the runs still held and draws the kept lines with the painter.
    // `lines` receives lines that set the same pixels: one per run and the
    // kept ones (none unless begin() was asked to keep them).
    void end(QVector<QLineF> &lines);

    // The points on the device's fixed-point grid, kept to spare an allocation
    // per curve.
    struct Fixed
    {
        int x; // 1/64 device pixel
        int row;
        int column; // -1: takes part in no merge
    };

private:
    // A point of a curve drawn into pixels; `inside` when on the device, on a
    // whole device row, where the lines to it are stepped here.
    struct Point
    {
        QPointF logical; // the point given
        int x = 0; // 1/64 device pixel
        int row = 0;
        bool inside = false;
    };

    inline Point toPoint(const QPointF &p) const;
    inline Point toPoint(const CurveMapping &curve, qsizetype i) const;
    // addCurve() for the points pointAt(0) to pointAt(n - 1), ending before
    // the first after the first whose x lies beyond xEnd.
    template <typename PointAt> qsizetype addPoints(PointAt pointAt, qsizetype n, double xEnd);
    void segment(const Point &a, const Point &b);
    void steep(int x1, int y1, int x2, int y2);
    void flat(int x1, int y1, int x2, int y2);
    void keep(const QPointF &a, const QPointF &b);
    // Rows top to bottom of a device column set by a line.
    inline void run(int column, int top, int bottom);
    void writeColumn(int column, int top, int bottom);

    QVector<Fixed> fixed;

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
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVEDECIMATOR_H
