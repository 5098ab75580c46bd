/*
 * Keeps the topmost and bottommost covered device row for each band of 16 device columns, and
 * turns two such records into one widget region. Nothing is recorded until reset() sets the size;
 * after that the add methods only widen a band's span, so rows between two separate runs count as
 * covered too. unitedWith() reads both records and changes neither.
 */
#include "curveextent.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace morlan::qt::scope {

void CurveExtent::reset(int width, int height)
{
    deviceWidth = width;
    deviceHeight = height;
    const int bands = (width >> bandShift) + 1;
    // An empty band holds top > bottom, so the first min and max replace both values without a
    // special case.
    tops.fill(INT_MAX, bands);
    bottoms.fill(INT_MIN, bands);
    valid = true;
}

void CurveExtent::addColumn(int column, int top, int bottom)
{
    if (column < 0 || column >= deviceWidth)
        return;
    const int band = column >> bandShift;
    tops[band] = std::min(tops[band], top);
    bottoms[band] = std::max(bottoms[band], bottom);
}

void CurveExtent::addRow(int row, int left, int right)
{
    left = std::max(left, 0);
    right = std::min(right, deviceWidth - 1);
    // Comparing bands alone is not enough: at width 98, a row from 100 to 105 is clamped to right
    // = 97, and both ends fall in band 6.
    for (int band = left >> bandShift; band <= (right >> bandShift) && left <= right; ++band) {
        tops[band] = std::min(tops[band], row);
        bottoms[band] = std::max(bottoms[band], row);
    }
}

void CurveExtent::addRect(const QRectF &device)
{
    // Widened by a pixel each way, for the engine's rounding of line ends.
    const double left = std::max(std::floor(device.left()) - 1, 0.0);
    const double right = std::min(std::ceil(device.right()) + 1, double(deviceWidth - 1));
    const double top = std::max(std::floor(device.top()) - 1, 0.0);
    const double bottom = std::min(std::ceil(device.bottom()) + 1, double(deviceHeight - 1));
    // Negated so that NaN, which fails every comparison, also lands here.
    if (!(left <= right && top <= bottom)) {
        // Not a number: anywhere.
        if (std::isnan(left + right + top + bottom))
            invalidate();
        return;
    }
    for (int band = int(left) >> bandShift; band <= (int(right) >> bandShift); ++band) {
        tops[band] = std::min(tops[band], int(top));
        bottoms[band] = std::max(bottoms[band], int(bottom));
    }
}

bool CurveExtent::unitedWith(const CurveExtent &other, double ratio, QRegion *region) const
{
    if (!valid || !other.valid || deviceWidth != other.deviceWidth
        || deviceHeight != other.deviceHeight)
        return false;
    QVector<QRect> rects;
    for (int band = 0; band < tops.size(); ++band) {
        const int top = std::min(tops[band], other.tops[band]);
        const int bottom = std::max(bottoms[band], other.bottoms[band]);
        if (top > bottom)
            continue;
        // In widget pixels, outward and a pixel more, whatever the ratio.
        const int x0 = int(std::floor((band << bandShift) / ratio)) - 1;
        const int x1 = int(std::ceil(((band + 1) << bandShift) / ratio)) + 1;
        const int y0 = int(std::floor(top / ratio)) - 1;
        const int y1 = int(std::ceil((bottom + 1) / ratio)) + 1;
        const QRect rect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
        // Widened neighbours overlap, so bands with equal rows merge into one rectangle.
        if (!rects.isEmpty() && rects.last().top() == rect.top()
            && rects.last().bottom() == rect.bottom() && rects.last().right() + 1 >= rect.left())
            rects.last().setRight(rect.right());
        else
            rects.append(rect);
    }
    QRegion united;
    for (const QRect &rect : std::as_const(rects))
        united += rect;
    *region = united;
    // Two empty extents also succeed, with an empty region.
    return true;
}

} // namespace morlan::qt::scope
