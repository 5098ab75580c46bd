#ifndef SCOPE_CURVEDECIMATOR_H
#define SCOPE_CURVEDECIMATOR_H

#include <QLineF>
#include <QPointF>
#include <QVector>

class QPainter;

namespace morlan::qt::scope {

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

    // The points on the device's fixed-point grid, kept to spare an allocation
    // per curve.
    struct Fixed
    {
        int x; // 1/64 device pixel
        int row;
        int column; // -1: takes part in no merge
    };

private:
    QVector<Fixed> fixed;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVEDECIMATOR_H
