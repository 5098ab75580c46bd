#ifndef SCOPE_CURVECACHE_H
#define SCOPE_CURVECACHE_H

#include "curvemapping.h"

#include <QLineF>
#include <QSize>
#include <QVector>

namespace morlan::qt::scope {

// What CurveDecimator wrote for the first `count` points of a curve, as runs
// of device pixels and the lines it left to the painter, so that the next
// redraw of the same curve writes them again and steps only the points that
// came since. Every run of a curve has the curve's colour, so the pixels a
// curve sets are the union of its runs and lines, in whatever order and
// however split: kept and continued, they are the pixels of one pass.
//
// It holds for a curve drawn forward (a sweep) with the same mapping (origin,
// scales, the plot's rows, the end), the same picture size and scale, and a
// store that lost no sample since (SampleStore::generation()), and continues
// after its last point. One drawn backward from its newest point (roll mode)
// moves as a whole with every point added: it is not kept.
class CurveCache
{
public:
    struct Run
    {
        int at; // the column or row
        int from; // the rows or columns, inclusive
        int to;
    };

    // Whether this holds a drawing of the curve's first covered() points.
    bool continues(const CurveMapping &curve, quint64 generation, const QSize &device,
        double scale) const;
    // The points covered: the next pass steps the lines from the last of
    // them on.
    qsizetype covered() const { return count; }
    // The points drawn where the drawing ended at a point beyond the curve's
    // end (later points add nothing); -1 while it has not.
    qsizetype endedAt() const { return end; }

    // Starts over for this curve.
    void reset(const CurveMapping &curve, quint64 generation, const QSize &device, double scale);
    // The drawing now covers the first `points` points; `drawn` < points when
    // it ended at point `drawn`.
    void cover(qsizetype points, qsizetype drawn);
    void forget() { valid = false; }

    // What was written: runs of device columns and rows, and the lines drawn
    // through the painter.
    QVector<Run> columns;
    QVector<Run> rows;
    QVector<QLineF> kept;

private:
    bool valid = false;
    CurveMapping mapping;
    quint64 storeGeneration = 0;
    QSize deviceSize;
    double deviceScale = 1.0;
    qsizetype count = 0;
    qsizetype end = -1;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVECACHE_H
