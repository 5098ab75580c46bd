#include "curvedecimator.h"

#include "curvecache.h"
#include "fixedpoint.h"
#include "spanwriter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

namespace morlan::qt::scope {

bool CurveDecimator::canReduce(const QPainter &painter)
{
    // Powers of two: the reduced lines map back and forth exactly.
    const double scale = painter.deviceTransform().m11();
    return (scale == 1.0 || scale == 2.0 || scale == 4.0) && canStep(painter);
}

bool CurveDecimator::canStep(const QPainter &painter)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !painter.device())
        return false;
    if (painter.testRenderHint(QPainter::Antialiasing) || painter.hasClipping()
        || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;

    const QTransform &transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.dx() != 0.0 || transform.dy() != 0.0
        || transform.m11() != transform.m22())
        return false;
    // Any scale: a point's device coordinates are the same product as the
    // engine's, and so are their fixed-point values.
    const double scale = transform.m11();
    if (!(scale > 0.0 && scale <= 64.0))
        return false;

    // Overlapping lines of a translucent pen would blend twice.
    const QPen &pen = painter.pen();
    const bool onePixel = pen.isCosmetic() ? (pen.widthF() == 0.0 || pen.widthF() == 1.0)
                                           : (pen.widthF() == 1.0 && scale == 1.0);
    return onePixel && pen.style() == Qt::SolidLine && pen.capStyle() != Qt::FlatCap
        && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255;
}

bool CurveDecimator::begin(QPainter &p, SpanWriter &w, bool keep)
{
    if (!w.isActive() || !canStep(p))
        return false;
    painter = &p;
    writer = &w;
    scale = p.deviceTransform().m11();
    wholeScale = scale == double(int(scale)) ? int(scale) : 0;
    inverseScale = 1.0 / scale;
    deviceWidth = w.width();
    deviceHeight = w.height();
    // Beyond 2^15 device pixels the engine's fixed-point steps would overflow.
    stepWidth = std::min(deviceWidth, 32000);
    stepHeight = std::min(deviceHeight, 32000);
    value = w.valueOf(p.pen().color());
    keepLines = keep;
    if (columnTop.size() < deviceWidth) {
        columnTop.fill(INT_MAX, deviceWidth);
        columnBottom.fill(INT_MIN, deviceWidth);
    }
    tops = columnTop.data();
    bottoms = columnBottom.data();
    firstColumn = INT_MAX;
    lastColumn = -1;
    kept.clear();
    drawn.clear();
    return true;
}

inline CurveDecimator::Point CurveDecimator::toPoint(const QPointF &p) const
{
    Point q;
    q.logical = p;
    const double x = p.x() * scale;
    const double y = p.y() * scale;
    // Within the range checked first, int() truncates exactly.
    if (x >= 0.0 && x < stepWidth && y >= 0.0 && y < stepHeight) {
        q.x = toFixed(x);
        q.y = toFixed(y);
        q.row = int(y);
        q.onDevice = true;
        q.inside = y == double(q.row);
    }
    return q;
}

inline CurveDecimator::Point CurveDecimator::toPoint(const CurveMapping &curve, qsizetype i) const
{
    // The same as toPoint(curve.at(i)) at a whole scale: the row is whole,
    // and so is the device row.
    Point q;
    q.logical = curve.at(i);
    const double x = q.logical.x() * scale;
    const int row = int(q.logical.y()) * wholeScale;
    if (x >= 0.0 && x < stepWidth && row >= 0 && row < stepHeight) {
        q.x = toFixed(x);
        q.y = row * 64;
        q.row = row;
        q.onDevice = true;
        q.inside = true;
    }
    return q;
}

inline void CurveDecimator::run(int column, int top, int bottom)
{
    // The engine leaves out pixels off the device.
    if (column < 0 || column >= deviceWidth)
        return;
    top = std::max(top, 0);
    bottom = std::min(bottom, deviceHeight - 1);
    if (top > bottom)
        return;
    int &heldTop = tops[column];
    int &heldBottom = bottoms[column];
    if (heldTop > heldBottom) {
        firstColumn = std::min(firstColumn, column);
        lastColumn = std::max(lastColumn, column);
    } else if (top > heldBottom + 1 || bottom < heldTop - 1) {
        // Apart from the rows held: those go now.
        writeColumn(column, heldTop, heldBottom);
    } else {
        top = std::min(top, heldTop);
        bottom = std::max(bottom, heldBottom);
    }
    heldTop = top;
    heldBottom = bottom;
}

template <bool whole, typename PointAt>
qsizetype CurveDecimator::addPoints(PointAt pointAt, qsizetype n, double xEnd)
{
    if (n == 0)
        return 0;
    // Two points, `previous` and `next`, that trade places as the curve goes
    // on: copied, a point just written would be read back through wider loads
    // than it was stored with, which stalls the processor at every point.
    Point points[2];
    Point *p = &points[0]; // previous
    Point *q = &points[1]; // next
    *p = pointAt(0);
    qsizetype i = 1;
    // The point after `previous`, when already worked out.
    bool haveNext = false;
    while (i < n) {
        const Point &previous = *p;
        const Point &next = *q;
        if (!haveNext) {
            *q = pointAt(i);
            if (next.logical.x() > xEnd)
                return i;
        }
        haveNext = false;
        const int column = next.x >> 6;
        // At a whole scale, as the View maps them, every point on the device
        // lies on a whole device row: those off it are left to segment().
        const bool nextIn = whole ? next.inside : next.onDevice;
        if (!(whole ? previous.inside : previous.onDevice) || !nextIn
            || (previous.x >> 6) != column) {
            segment(previous, next);
            std::swap(p, q);
            ++i;
            continue;
        }
        // A run of points in one column. Each line between two of them sets
        // the column's rows from one end to the other, and neighbouring lines
        // share an end: together they set one unbroken run of rows, gathered
        // here without a call per line. Dots and lines shorter than the
        // fixed-point grid (on one row, at most a grid step long) go through
        // segment(); a line whose last pixel falls into the next column
        // (slanting down to the right, its bottom end near the column's right
        // edge) sets its other rows here and that pixel there.
        int top = INT_MAX;
        int bottom = INT_MIN;
        auto add = [&](int from, int to) {
            if (top <= bottom && (from > bottom + 1 || to < top - 1)) {
                run(column, top, bottom);
                top = from;
                bottom = to;
            } else {
                top = std::min(top, from);
                bottom = std::max(bottom, to);
            }
        };
        bool ended = false;
        for (;;) {
            if (!whole && (!p->inside || !q->inside)) {
                // An end off whole device rows: a steep line that stays in
                // the column sets its rows from end to end, as steep() finds.
                const Point &t = p->y < q->y ? *p : *q;
                const Point &u = p->y < q->y ? *q : *p;
                int first = column + 1;
                int rows = 0;
                int x = 0;
                int xinc = 0;
                int y = 0;
                if (std::abs(u.x - t.x) < u.y - t.y) {
                    xinc = engineDiv(u.x - t.x, u.y - t.y);
                    y = t.y >> 6;
                    rows = ((u.y + 64) >> 6) - y;
                    x = t.x * 1024 - (xinc >> 1)
                        + ((((y * 64) + (xinc > 0 ? 32 : 0) - (t.y - 32)) * xinc) >> 6);
                    first = x >> 16;
                }
                if (first == column && ((x + (rows - 1) * xinc) >> 16) == column)
                    add(y, y + rows - 1);
                else
                    segment(*p, *q);
            } else if (p->row == q->row) {
                if (q->x == p->x && q->logical.x() == p->logical.x()
                    && q->logical.y() == p->logical.y()) {
                    // The same point again (samples of one clock tick and
                    // value): segment()'s dot, without its checks.
                    const int dot = (q->x + 32) >> 6;
                    if (dot == column)
                        add(q->row, q->row);
                    else
                        run(dot, q->row, q->row);
                } else if (std::abs(q->x - p->x) <= 1) {
                    segment(*p, *q);
                } else {
                    add(q->row, q->row);
                }
            } else {
                const Point &t = p->row < q->row ? *p : *q;
                const Point &u = p->row < q->row ? *q : *p;
                int leavesTo = column;
                // The sample of the bottom row lies at most half the line's
                // slope beyond the bottom end: only then is it worth stepping.
                if (u.x > t.x
                    && qint64(u.x) * 1024 + qint64(u.x - t.x) * 512 + 1
                        >= qint64(column + 1) * 65536) {
                    const int rows = u.row - t.row;
                    const int xinc = engineDiv(u.x - t.x, rows * 64);
                    leavesTo = (t.x * 1024 - (xinc >> 1) + (rows + 1) * xinc) >> 16;
                }
                if (leavesTo == column) {
                    add(t.row, u.row);
                } else {
                    add(t.row, u.row - 1);
                    run(leavesTo, u.row, u.row);
                }
            }
            std::swap(p, q);
            if (++i == n)
                break;
            *q = pointAt(i);
            if (q->logical.x() > xEnd) {
                ended = true;
                break;
            }
            if (!(whole ? q->inside : q->onDevice) || (q->x >> 6) != column) {
                // It starts the following line, from `previous`.
                haveNext = true;
                break;
            }
        }
        if (top <= bottom)
            run(column, top, bottom);
        if (ended)
            return i;
    }
    return n;
}

void CurveDecimator::addCurve(const QVector<QPointF> &points)
{
    addCurve(points.constData(), points.size());
}

void CurveDecimator::addCurve(const QPointF *points, qsizetype count)
{
    const auto pointAt = [this, points](qsizetype i) { return toPoint(points[i]); };
    if (wholeScale != 0)
        addPoints<true>(pointAt, count, qInf());
    else
        addPoints<false>(pointAt, count, qInf());
}

qsizetype CurveDecimator::addCurve(const CurveMapping &curve, qsizetype from)
{
    // The line into point `from` starts at the point before it.
    const qsizetype start = from > 0 ? std::min(from, curve.count) - 1 : 0;
    const qsizetype n = curve.count - start;
    if (wholeScale != 0) {
        return start + addPoints<true>(
            [this, &curve, start](qsizetype i) { return toPoint(curve, start + i); }, n, curve.xEnd);
    }
    return start + addPoints<false>(
        [this, &curve, start](qsizetype i) { return toPoint(curve.at(start + i)); }, n, curve.xEnd);
}

void CurveDecimator::record(CurveCache *cache)
{
    flush();
    recording = cache;
}

void CurveDecimator::replay(const CurveCache &cache)
{
    for (const CurveCache::Run &r : cache.columns)
        writeColumn(r.at, r.from, r.to);
    for (const CurveCache::Run &r : cache.rows)
        writeRow(r.at, r.from, r.to);
    kept.append(cache.kept);
}

void CurveDecimator::addLine(const QPointF &a, const QPointF &b)
{
    segment(toPoint(a), toPoint(b));
}

void CurveDecimator::segment(const Point &a, const Point &b)
{
    if (!std::isfinite(a.logical.x()) || !std::isfinite(b.logical.x()))
        return;
    if (!a.onDevice || !b.onDevice) {
        keep(a.logical, b.logical);
        return;
    }
    if (!a.inside || !b.inside) {
        between(a, b);
        return;
    }
    if (a.row == b.row) {
        // A line from a point to itself, as samples of one clock tick and
        // value make it, is the engine's dot: the pixel of its row in the
        // column its x rounds to on the fixed-point grid, half up.
        if (std::abs(a.x - b.x) <= 1) {
            if (a.logical == b.logical) {
                run((a.x + 32) >> 6, a.row, a.row);
                return;
            }
            if (a.logical * scale == b.logical * scale) {
                keep(a.logical, b.logical);
                return;
            }
        }
        // Along a row: one pixel per column from the first end's column to
        // the last's, none when shorter than the fixed-point grid.
        if (a.x == b.x)
            return;
        const int left = std::min(a.x, b.x) >> 6;
        const int right = std::max(a.x, b.x) >> 6;
        if (right - left < 4) {
            // Short: through the runs, where the next lines continue them.
            for (int column = left; column <= right; ++column)
                run(column, a.row, a.row);
        } else {
            writeRow(a.row, left, right);
        }
        return;
    }

    // Top to bottom.
    const Point &t = a.row < b.row ? a : b;
    const Point &u = a.row < b.row ? b : a;
    const int rows = u.row - t.row;
    if (std::abs(u.x - t.x) < rows * 64) {
        // Steep. Within one column it sets the column's rows from end to end,
        // unless its last sample, half a row beyond the bottom end, crosses
        // into the next column: only a line slanting down to the right close
        // to the column's right edge can, by at most x2 - x1 / 2 rows.
        const int column = t.x >> 6;
        if ((u.x >> 6) == column
            && (u.x <= t.x
                || qint64(u.x) * 1024 + qint64(u.x - t.x) * 512 + 1 < qint64(column + 1) * 65536))
            run(column, t.row, u.row);
        else
            steep(t.x, t.row * 64, u.x, u.row * 64);
    } else if (a.x < b.x) {
        flat(a.x, a.row * 64, b.x, b.row * 64);
    } else {
        flat(b.x, b.row * 64, a.x, a.row * 64);
    }
}

void CurveDecimator::between(const Point &a, const Point &b)
{
    // An end off whole device rows (a ratio such as 1.5): the engine's steps
    // from the fixed-point ends as they are. A dot, or a line whose ends meet
    // on the device, goes through the painter.
    if (a.logical == b.logical || a.logical * scale == b.logical * scale) {
        keep(a.logical, b.logical);
        return;
    }
    if (a.x == b.x && a.y == b.y)
        return;
    if (std::abs(b.x - a.x) < std::abs(b.y - a.y)) {
        if (a.y < b.y)
            steep(a.x, a.y, b.x, b.y);
        else
            steep(b.x, b.y, a.x, a.y);
    } else if (a.x < b.x) {
        flat(a.x, a.y, b.x, b.y);
    } else {
        flat(b.x, b.y, a.x, a.y);
    }
}

// The raster engine's one-pixel cosmetic line, top to bottom, with both caps:
// one pixel per row, half a row added at each end, x in 16.16 fixed point.
void CurveDecimator::steep(int x1, int y1, int x2, int y2)
{
    const int xinc = engineDiv(x2 - x1, y2 - y1);
    int x = x1 * 1024 - (xinc >> 1);
    y1 -= 32;
    y2 += 32;
    int y = (y1 + 32) >> 6;
    const int ys = (y2 + 32) >> 6;
    if (y == ys)
        return;
    x += (((y * 64) + (xinc > 0 ? 32 : 0) - y1) * xinc) >> 6;
    // Row y + k lies in column (x + k * xinc) >> 16. A short line is stepped
    // row by row; a long one finds the first row of the next column by
    // division.
    const int rows = ys - y;
    if (rows <= 16) {
        int column = x >> 16;
        int top = y;
        for (int k = 1; k < rows; ++k) {
            const int c = (x + k * xinc) >> 16;
            if (c != column) {
                run(column, top, y + k - 1);
                column = c;
                top = y + k;
            }
        }
        run(column, top, ys - 1);
        return;
    }
    int k = 0;
    while (k < rows) {
        const int column = (x + k * xinc) >> 16;
        int next = rows;
        if (xinc > 0)
            next = int((qint64(column + 1) * 65536 - x + xinc - 1) / xinc);
        else if (xinc < 0)
            next = int((qint64(x) - qint64(column) * 65536) / -qint64(xinc)) + 1;
        next = std::min(next, rows);
        run(column, y + k, y + next - 1);
        k = next;
    }
}

// The same, left to right: one pixel per column.
void CurveDecimator::flat(int x1, int y1, int x2, int y2)
{
    const int yinc = engineDiv(y2 - y1, x2 - x1);
    int y = y1 * 1024 - (yinc >> 1);
    x1 -= 32;
    x2 += 32;
    int x = (x1 + 32) >> 6;
    const int xs = (x2 + 32) >> 6;
    if (x == xs)
        return;
    y += (((x * 64) + (yinc > 0 ? 32 : 0) - x1) * yinc) >> 6;
    for (; x < xs; ++x, y += yinc)
        run(x, y >> 16, y >> 16);
}

void CurveDecimator::keep(const QPointF &a, const QPointF &b)
{
    kept.append(QLineF(a, b));
    if (recording)
        recording->kept.append(QLineF(a, b));
}

void CurveDecimator::writeRow(int row, int left, int right)
{
    writer->row(row, left, right, value);
    if (recording)
        recording->rows.append({row, left, right});
    if (keepLines) {
        // The line along the row that sets these pixels.
        drawn.append(QLineF((left + 0.5) * inverseScale, row * inverseScale,
            (right + 0.5) * inverseScale, row * inverseScale));
    }
}

void CurveDecimator::writeColumn(int column, int top, int bottom)
{
    writer->column(column, top, bottom, value);
    if (recording)
        recording->columns.append({column, top, bottom});
    if (!keepLines)
        return;
    // What the same pixels take as a line, as LineReducer makes it.
    if (top == bottom) {
        drawn.append(QLineF((column + 0.25) * inverseScale, top * inverseScale,
            (column + 0.5) * inverseScale, bottom * inverseScale));
    } else {
        const double x = (column + 0.5) * inverseScale;
        drawn.append(QLineF(x, top * inverseScale, x, bottom * inverseScale));
    }
}

void CurveDecimator::flush()
{
    for (int column = firstColumn; column <= lastColumn; ++column) {
        int &top = tops[column];
        int &bottom = bottoms[column];
        if (top <= bottom) {
            writeColumn(column, top, bottom);
            top = INT_MAX;
            bottom = INT_MIN;
        }
    }
    firstColumn = INT_MAX;
    lastColumn = -1;
}

void CurveDecimator::end(QVector<QLineF> &lines)
{
    flush();
    recording = nullptr;
    if (!kept.isEmpty()) {
        // Pixels the writer does not know of.
        writer->missTrace();
        painter->drawLines(kept);
        if (keepLines)
            drawn.append(kept);
    }
    lines.swap(drawn);
    painter = nullptr;
    writer = nullptr;
}

} // namespace morlan::qt::scope
