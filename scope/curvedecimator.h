#ifndef SCOPE_CURVEDECIMATOR_H
#define SCOPE_CURVEDECIMATOR_H

#include <QLineF>
#include <QPointF>
#include <QVector>

class QPainter;

namespace morlan::qt::scope {

// Turns a curve, given as its screen points, into the lines that draw it. A
// curve is defined as one drawLine per pair of consecutive points; with many
// points per pixel column most of those lines only repaint pixels that their
// neighbours paint as well.
//
// Reduction works per device pixel column: where three or more consecutive
// points fall into one column, the lines between them are replaced by a single
// vertical line from the highest to the lowest pixel they set, and the lines
// that join the column to its neighbours are kept as they are. That is the
// first, last, minimum and maximum of each column, with the three lines
// between them merged into one. The replacement is made only where it sets the
// very same pixels, judged with the raster engine's own fixed-point rules for
// a one-pixel cosmetic pen: a column keeps all its lines when one of them
// reaches into the next column (a line slanting down to the right that ends
// close to the column's right edge), when two of its points coincide (such a
// line is drawn as a dot), or when its points do not lie on whole device rows.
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
    // with fewer than four points per column on average, end to end, is drawn
    // with every segment.
    static void reduce(
        const QVector<QPointF> &points, const QPainter &painter, QVector<QLineF> &lines);

    // One line per pair of consecutive points, leaving out those with a
    // non-finite x.
    static void everySegment(const QVector<QPointF> &points, QVector<QLineF> &lines);
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVEDECIMATOR_H
