/*
 * Decides whether the pixels kept from an earlier pass can be continued, and records what they
 * cover. A pass that cannot continue calls reset() first, then cover() once its points are drawn.
 */
#include "curvecache.h"

namespace morlan::qt::scope {

namespace {

// Leaves out the sample pointer and the count, which may change as samples are appended without
// moving pixels already drawn.
bool sameMapping(const CurveMapping &a, const CurveMapping &b)
{
    return a.step == b.step && a.xOrigin == b.xOrigin && a.xFrom == b.xFrom
        && a.xScale == b.xScale && a.yOffset == b.yOffset && a.yScale == b.yScale
        && a.centerY == b.centerY && a.top == b.top && a.bottom == b.bottom && a.xEnd == b.xEnd;
}

} // namespace

bool CurveCache::continues(
    const CurveMapping &curve, quint64 generation, const QSize &device, double scale) const
{
    if (!valid || generation != storeGeneration || device != deviceSize || scale != deviceScale
        || !sameMapping(curve, mapping))
        return false;
    // New points follow the covered ones.
    return curve.step > 0 && curve.count >= count;
}

void CurveCache::reset(
    const CurveMapping &curve, quint64 generation, const QSize &device, double scale)
{
    valid = true;
    mapping = curve;
    // Appending can move the samples in memory, so the pointer must not outlive the pass.
    mapping.first = nullptr;
    storeGeneration = generation;
    deviceSize = device;
    deviceScale = scale;
    count = 0;
    end = -1;
    columns.clear();
    rows.clear();
    kept.clear();
}

void CurveCache::cover(qsizetype points, qsizetype drawn)
{
    count = points;
    if (drawn < points)
        end = drawn;
}

} // namespace morlan::qt::scope
