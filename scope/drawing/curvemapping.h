#ifndef SCOPE_CURVEMAPPING_H
#define SCOPE_CURVEMAPPING_H

#include <QPointF>
#include <QVector>
#include <QtGlobal>
#include <QtNumeric>

#include <cmath>

namespace morlan::qt::scope {

// Where the samples of one curve lie on the screen: x from the sample's x by
// an origin and a scale, the row from its value, clamped to the plot. A point
// is worked out when it is asked for, so that a long curve can be drawn
// without a list of its points.
struct CurveMapping
{
    // The samples in the order drawn: `count` of them from `first`, `step`
    // (1 or -1) apart.
    const QPointF *first = nullptr;
    qsizetype count = 0;
    qsizetype step = 1;
    // x on the screen: xOrigin + (x - xFrom) * xScale.
    double xOrigin = 0.0;
    double xFrom = 0.0;
    double xScale = 1.0;
    // The row of a value: row() with these.
    double yOffset = 0.0;
    double yScale = 1.0;
    int centerY = 0;
    int top = 0;
    int bottom = 0;
    // The curve ends before the first point after its first whose x lies
    // beyond this.
    double xEnd = qInf();

    // centerY - (value + yOffset) * yScale, truncated, within top..bottom;
    // bottom for NaN. Clamped before the conversion: a double beyond int
    // range must not be converted, and for every other value this matches
    // truncating first.
    static int row(double value, double yOffset, double yScale, int centerY, int top, int bottom)
    {
        const double y = centerY - (value + yOffset) * yScale;
        if (std::isnan(y))
            return bottom;
        return int(qBound(double(top), y, double(bottom)));
    }

    QPointF at(qsizetype i) const { return map(first[i * step]); }
    // Where a sample lies.
    QPointF map(const QPointF &sample) const
    {
        return QPointF(xOrigin + (sample.x() - xFrom) * xScale,
            row(sample.y(), yOffset, yScale, centerY, top, bottom));
    }

    // The points drawn, up to the curve's end.
    void points(QVector<QPointF> &out) const;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVEMAPPING_H
