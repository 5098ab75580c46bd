#ifndef SCOPE_LINEREDUCER_H
#define SCOPE_LINEREDUCER_H

#include <QLineF>
#include <QPointF>
#include <QVector>

class QPainter;

namespace morlan::qt::scope {

// The curve drawing's fallback for paint devices whose pixels cannot be
// written directly: turns a curve, given as its screen points, into the lines
// that QPainter draws. A curve is defined as one drawLine per pair of
// consecutive points; with more points than pixel columns most of those lines
// only repaint pixels that their neighbours paint as well.
//
// Reduction works per device pixel column. The points that fall into one column
// one after the other are its first, last, minimum and maximum with more in
// between; the lines between them set the rows from the highest to the lowest
// of them, and one vertical line sets the same. The line that joins a column to
// the next adds the rows it sets in each of the two, where they continue those
// columns' rows without a gap. So a dense curve is drawn with about one line per
// column, whatever the number of points.
//
// Every replacement is exact, by the raster engine's rules that CurveDecimator
// describes. Lines that do not fit a column's vertical line are drawn as they
// are: a line whose last pixel falls into the next column, the dot that
// drawLine makes of two points that compare equal, lines to points that are
// off the device or off its whole rows, and lines between columns that are not
// neighbours.
class LineReducer
{
public:
    // The lines that draw the curve through points with painter, which must
    // satisfy CurveDecimator::canReduce(). Segments with a non-finite x are
    // left out. A curve with fewer than two points per column on average, end
    // to end, is drawn with every segment.
    void reduce(const QVector<QPointF> &points, const QPainter &painter, QVector<QLineF> &lines);

    // One line per pair of consecutive points, leaving out those with a
    // non-finite x.
    static void everySegment(const QVector<QPointF> &points, QVector<QLineF> &lines);

    // A point on the device's fixed-point grid.
    struct Fixed
    {
        int x; // 1/64 device pixel
        int row;
        int column; // -1: takes part in no merge
    };

private:
    // The points of the last curve, kept to spare an allocation per curve.
    QVector<Fixed> fixed;
};

} // namespace morlan::qt::scope

#endif // SCOPE_LINEREDUCER_H
