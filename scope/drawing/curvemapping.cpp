#include "curvemapping.h"

namespace morlan::qt::scope {

void CurveMapping::points(QVector<QPointF> &out) const
{
    // Written through a pointer into room made first: appending point by
    // point costs more than the mapping.
    out.resize(count);
    QPointF *p = out.data();
    qsizetype n = 0;
    for (; n < count; ++n) {
        const QPointF point = at(n);
        if (n > 0 && point.x() > xEnd)
            break;
        p[n] = point;
    }
    out.resize(n);
}

} // namespace morlan::qt::scope
