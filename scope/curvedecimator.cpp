#include "curvedecimator.h"

#include "spanwriter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

namespace morlan::qt::scope {

namespace {

using Fixed = CurveDecimator::Fixed;

// The raster engine places line ends on a grid of 1/64 pixel, truncating.
int toFixed(double deviceCoordinate)
{
    return int(deviceCoordinate * 64.0);
}

// What the lines between the points of one run in a device column set: the
// rows top to bottom of the column (top > bottom when none), set by the lines
// the column line replaces, and the lines to keep as they are, by the index of
// their first point. Those are the dots (lines between points that compare
// equal, drawn as a pixel rounded to the nearest, which may lie in the next
// column) and the lines whose last pixel falls into the next column.
struct ColumnSpan
{
    static constexpr int maxKept = 8;

    int top = INT_MAX;
    int bottom = INT_MIN;
    int keptCount = 0;
    int kept[maxKept];
};

// drawLine draws a line between points that compare equal, logically or on
// the device, as a single pixel rounded to the nearest. Within the device only
// points on one row and less than two grid steps apart can compare equal.
bool isDot(const Fixed &fa, const Fixed &fb, const QPointF &a, const QPointF &b, double scale)
{
    return fa.row == fb.row && std::abs(fa.x - fb.x) <= 1 && (a == b || a * scale == b * scale);
}

// A line from row `top` down `rows` rows, both ends in the column: whether it
// sets its bottom row's pixel in the next column. It sets one pixel per row,
// sampling x in 16.16 fixed point half a row after each row's top edge.
// Slanting down to the left it stays between its ends; slanting down to the
// right, the sample of the bottom row lies up to half a step beyond the bottom
// end and may cross the column's right edge.
bool leavesColumn(int xTop, int xBottom, int rows, int column)
{
    if (xBottom <= xTop)
        return false;
    const int xinc = ((xBottom - xTop) * 65536) / (rows * 64);
    const int firstX = (xTop * 1024) - (xinc >> 1) + xinc;
    return ((firstX + rows * xinc) >> 16) != column;
}

// False when the column cannot be drawn with one line and the kept ones: too
// many lines to keep, or a row inside the span that only a line leaving the
// column would have covered.
bool columnSpan(
    const Fixed *f, const QPointF *p, qsizetype count, int column, double scale, ColumnSpan &span)
{
    // Per line: its rows in the column, first to last, or last < first.
    auto rowsOf = [&](qsizetype i, int &first, int &last, bool &leaves) {
        const int rowA = f[i].row;
        const int rowB = f[i + 1].row;
        const int xa = f[i].x;
        const int xb = f[i + 1].x;
        leaves = false;
        if (rowA == rowB) {
            // Along a row: the column's pixel, or none when shorter than the
            // fixed-point grid.
            first = rowA;
            last = xa != xb ? rowA : rowA - 1;
        } else if (rowA < rowB) {
            first = rowA;
            last = rowB;
            leaves = leavesColumn(xa, xb, rowB - rowA, column);
        } else {
            first = rowB;
            last = rowA;
            leaves = leavesColumn(xb, xa, rowA - rowB, column);
        }
        if (leaves)
            --last;
    };

    for (qsizetype i = 0; i + 1 < count; ++i) {
        const bool dot = isDot(f[i], f[i + 1], p[i], p[i + 1], scale);
        int first = 0;
        int last = -1;
        bool leaves = true;
        if (!dot)
            rowsOf(i, first, last, leaves);
        if (leaves) {
            if (span.keptCount == ColumnSpan::maxKept)
                return false;
            span.kept[span.keptCount++] = int(i);
        }
        if (first <= last) {
            span.top = std::min(span.top, first);
            span.bottom = std::max(span.bottom, last);
        }
    }

    // The chain of lines covers every row between its extremes except,
    // perhaps, the bottom rows of lines that leave the column there.
    for (int k = 0; k < span.keptCount; ++k) {
        const qsizetype line = span.kept[k];
        if (isDot(f[line], f[line + 1], p[line], p[line + 1], scale))
            continue;
        const int row = std::max(f[line].row, f[line + 1].row);
        if (row < span.top || row > span.bottom)
            continue;
        bool covered = false;
        for (qsizetype i = 0; i + 1 < count && !covered; ++i) {
            if (isDot(f[i], f[i + 1], p[i], p[i + 1], scale))
                continue;
            int first;
            int last;
            bool leaves;
            rowsOf(i, first, last, leaves);
            covered = first <= row && row <= last;
        }
        if (!covered)
            return false;
    }
    return true;
}

// Rows of one device column, top to bottom; empty while top > bottom.
struct Rows
{
    int top = INT_MAX;
    int bottom = INT_MIN;

    bool isEmpty() const { return top > bottom; }
    // Whether adding top to bottom keeps the rows one unbroken run.
    bool joins(const Rows &other) const
    {
        return isEmpty() || other.isEmpty() || (other.top <= bottom + 1 && other.bottom >= top - 1);
    }
    void add(int row)
    {
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    void add(const Rows &other)
    {
        top = std::min(top, other.top);
        bottom = std::max(bottom, other.bottom);
    }
};

qint64 fixedDiv(qint64 a, qint64 b)
{
    return a * 65536 / b;
}

// The engine's 16.16 quotient, in 32 bits where it fits as the engine does it.
int engineDiv(int a, int b)
{
    if (a > 0x7fff || a < -0x7fff)
        return int(qint64(a) * 65536 / b);
    return (a * 65536) / b;
}

// The pixels the raster engine sets for the line from a to b, both in device
// columns (`columnA` and `columnB`, neighbours), stepped as it steps them: the
// rows it sets in each column. False where it would set a pixel in another
// column, where the points make a dot, or where the line is too long to be
// worth stepping here.
bool lineRows(const Fixed &fa, const Fixed &fb, const QPointF &a, const QPointF &b, double scale,
    Rows &rowsA, Rows &rowsB)
{
    if (isDot(fa, fb, a, b, scale))
        return false;
    const int columnA = fa.column;
    const int columnB = fb.column;
    qint64 x1 = fa.x;
    qint64 y1 = qint64(fa.row) * 64;
    qint64 x2 = fb.x;
    qint64 y2 = qint64(fb.row) * 64;
    constexpr qint64 longest = 64 * 64;
    if (std::abs(y2 - y1) > longest || std::abs(x2 - x1) > longest)
        return false;

    auto set = [&](qint64 x, qint64 y) {
        if (x == columnA)
            rowsA.add(int(y));
        else if (x == columnB)
            rowsB.add(int(y));
        else
            return false;
        return true;
    };
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        // Steep: one pixel per row, both ends reaching half a row further.
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const qint64 xinc = fixedDiv(x2 - x1, y2 - y1);
        qint64 x = (x1 * 1024) - (xinc >> 1);
        y1 -= 32;
        y2 += 32;
        qint64 y = (y1 + 32) >> 6;
        const qint64 ys = (y2 + 32) >> 6;
        x += ((y * 64) + (xinc > 0 ? 32 : 0) - y1) * xinc >> 6;
        for (; y < ys; ++y, x += xinc) {
            if (!set(x >> 16, y))
                return false;
        }
    } else {
        // Flat: one pixel per column.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const qint64 yinc = fixedDiv(y2 - y1, x2 - x1);
        qint64 y = (y1 * 1024) - (yinc >> 1);
        x1 -= 32;
        x2 += 32;
        qint64 x = (x1 + 32) >> 6;
        const qint64 xs = (x2 + 32) >> 6;
        y += ((x * 64) + (yinc > 0 ? 32 : 0) - x1) * yinc >> 6;
        for (; x < xs; ++x, y += yinc) {
            if (!set(x, y >> 16))
                return false;
        }
    }
    return true;
}

void appendSegment(QVector<QLineF> &lines, const QPointF &p, const QPointF &q)
{
    if (std::isfinite(p.x()) && std::isfinite(q.x()))
        lines.append(QLineF(p, q));
}

// A line that sets exactly the pixels top to bottom of the column.
void appendColumn(QVector<QLineF> &lines, int column, int top, int bottom, double scale)
{
    if (top == bottom) {
        // A quarter pixel along the row: two distinct points, one pixel.
        lines.append(
            QLineF((column + 0.25) / scale, top / scale, (column + 0.5) / scale, bottom / scale));
    } else {
        const double x = (column + 0.5) / scale;
        lines.append(QLineF(x, top / scale, x, bottom / scale));
    }
}

} // namespace

bool CurveDecimator::canReduce(const QPainter &painter)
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
    // Powers of two: the reduced lines map back and forth exactly.
    const double scale = transform.m11();
    if (scale != 1.0 && scale != 2.0 && scale != 4.0)
        return false;

    // Overlapping lines of a translucent pen would blend twice.
    const QPen &pen = painter.pen();
    const bool onePixel = pen.isCosmetic() ? (pen.widthF() == 0.0 || pen.widthF() == 1.0)
                                           : (pen.widthF() == 1.0 && scale == 1.0);
    return onePixel && pen.style() == Qt::SolidLine && pen.capStyle() != Qt::FlatCap
        && pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255;
}

void CurveDecimator::reduce(
    const QVector<QPointF> &points, const QPainter &painter, QVector<QLineF> &lines)
{
    // With fewer than two points a column, end to end, few lines could go,
    // and finding them would cost more than drawing them.
    const double scale = painter.deviceTransform().m11();
    if (points.size() < 2
        || !(points.size() >= 2 * (std::abs(points.last().x() - points.first().x()) * scale + 1))) {
        everySegment(points, lines);
        return;
    }

    lines.clear();
    const QPaintDevice *device = painter.device();
    // Beyond 2^15 device pixels the engine's fixed-point steps would overflow.
    const double width = std::min(device->width(), 32000);
    const double height = std::min(device->height(), 32000);
    const QPointF *p = points.constData();
    const qsizetype n = points.size();

    // Points outside the device (where the engine clips and moves line ends),
    // not finite, or off the whole device rows take part in no merge.
    fixed.resize(n);
    Fixed *f = fixed.data();
    for (qsizetype i = 0; i < n; ++i) {
        const double x = p[i].x() * scale;
        const double y = p[i].y() * scale;
        // Within the range checked first, int() truncates exactly.
        if (x >= 0.0 && x < width && y >= 0.0 && y < height && y == double(int(y))) {
            f[i].x = toFixed(x);
            f[i].row = int(y);
            f[i].column = f[i].x >> 6;
        } else {
            f[i] = {0, 0, -1};
        }
    }

    // The column before the current run, its rows not drawn yet: the line to
    // the current run may still add to them.
    int previousColumn = -1;
    Rows previousRows;

    qsizetype begin = 0;
    while (begin < n) {
        // The run [begin, end) of points in one column.
        const int column = f[begin].column;
        qsizetype end = begin + 1;
        if (column >= 0) {
            while (end < n && f[end].column == column)
                ++end;
        }

        // The rows its own lines set, as one vertical line; lines that leave
        // the column are kept. A run that cannot be merged keeps its lines and
        // may still take pixels of its neighbours' lines.
        Rows rows;
        ColumnSpan span;
        if (column >= 0 && columnSpan(f + begin, p + begin, end - begin, column, scale, span)) {
            rows.top = span.top;
            rows.bottom = span.bottom;
            for (int k = 0; k < span.keptCount; ++k)
                lines.append(QLineF(p[begin + span.kept[k]], p[begin + span.kept[k] + 1]));
        } else {
            for (qsizetype i = begin + 1; i < end; ++i)
                appendSegment(lines, p[i - 1], p[i]);
        }

        // The line from the previous run joins the two columns' vertical lines
        // where its pixels continue both of them; otherwise it stays.
        if (begin > 0) {
            Rows fromPrevious;
            Rows intoCurrent;
            const bool neighbours
                = previousColumn >= 0 && column >= 0 && std::abs(column - previousColumn) == 1;
            if (neighbours
                && lineRows(f[begin - 1], f[begin], p[begin - 1], p[begin], scale, fromPrevious,
                    intoCurrent)
                && previousRows.joins(fromPrevious) && rows.joins(intoCurrent)) {
                previousRows.add(fromPrevious);
                rows.add(intoCurrent);
            } else {
                appendSegment(lines, p[begin - 1], p[begin]);
            }
            if (previousColumn >= 0 && !previousRows.isEmpty())
                appendColumn(lines, previousColumn, previousRows.top, previousRows.bottom, scale);
        }
        previousColumn = column;
        previousRows = rows;
        begin = end;
    }
    if (previousColumn >= 0 && !previousRows.isEmpty())
        appendColumn(lines, previousColumn, previousRows.top, previousRows.bottom, scale);
}

void CurveDecimator::everySegment(const QVector<QPointF> &points, QVector<QLineF> &lines)
{
    lines.clear();
    for (qsizetype i = 1; i < points.size(); ++i)
        appendSegment(lines, points.at(i - 1), points.at(i));
}

bool CurveDecimator::begin(QPainter &p, SpanWriter &w, bool keep)
{
    if (!w.isActive() || !canReduce(p))
        return false;
    painter = &p;
    writer = &w;
    scale = p.deviceTransform().m11();
    wholeScale = int(scale);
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
    if (x >= 0.0 && x < stepWidth && y >= 0.0 && y < stepHeight && y == double(int(y))) {
        q.x = toFixed(x);
        q.row = int(y);
        q.inside = true;
    }
    return q;
}

inline CurveDecimator::Point CurveDecimator::toPoint(const CurveMapping &curve, qsizetype i) const
{
    // The same as toPoint(curve.at(i)): the row is whole, and with the whole
    // scales that canReduce() allows, so is the device row.
    Point q;
    q.logical = curve.at(i);
    const double x = q.logical.x() * scale;
    const int row = int(q.logical.y()) * wholeScale;
    if (x >= 0.0 && x < stepWidth && row >= 0 && row < stepHeight) {
        q.x = toFixed(x);
        q.row = row;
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

template <typename PointAt>
qsizetype CurveDecimator::addPoints(PointAt pointAt, qsizetype n, double xEnd)
{
    if (n == 0)
        return 0;
    Point previous = pointAt(0);
    qsizetype i = 1;
    // The point after `previous`, when already worked out.
    bool haveNext = false;
    Point next;
    while (i < n) {
        if (!haveNext) {
            next = pointAt(i);
            if (next.logical.x() > xEnd)
                return i;
        }
        haveNext = false;
        const int column = next.x >> 6;
        if (!previous.inside || !next.inside || (previous.x >> 6) != column) {
            segment(previous, next);
            previous = next;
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
            if (previous.row == next.row) {
                if (std::abs(next.x - previous.x) <= 1)
                    segment(previous, next);
                else
                    add(next.row, next.row);
            } else {
                const Point &t = previous.row < next.row ? previous : next;
                const Point &u = previous.row < next.row ? next : previous;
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
            previous = next;
            if (++i == n)
                break;
            next = pointAt(i);
            if (next.logical.x() > xEnd) {
                ended = true;
                break;
            }
            if (!next.inside || (next.x >> 6) != column) {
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
    const QPointF *p = points.constData();
    addPoints([this, p](qsizetype i) { return toPoint(p[i]); }, points.size(), qInf());
}

qsizetype CurveDecimator::addCurve(const CurveMapping &curve)
{
    return addPoints(
        [this, &curve](qsizetype i) { return toPoint(curve, i); }, curve.count, curve.xEnd);
}

void CurveDecimator::addLine(const QPointF &a, const QPointF &b)
{
    segment(toPoint(a), toPoint(b));
}

void CurveDecimator::segment(const Point &a, const Point &b)
{
    if (!std::isfinite(a.logical.x()) || !std::isfinite(b.logical.x()))
        return;
    if (!a.inside || !b.inside) {
        keep(a.logical, b.logical);
        return;
    }
    if (a.row == b.row) {
        if (std::abs(a.x - b.x) <= 1
            && (a.logical == b.logical || a.logical * scale == b.logical * scale)) {
            keep(a.logical, b.logical);
            return;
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
            writer->row(a.row, left, right, value);
            if (keepLines)
                drawn.append(QLineF(a.logical, b.logical));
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
}

void CurveDecimator::writeColumn(int column, int top, int bottom)
{
    writer->column(column, top, bottom, value);
    if (!keepLines)
        return;
    // What the same pixels take as a line, as appendColumn() makes it.
    if (top == bottom) {
        drawn.append(QLineF((column + 0.25) * inverseScale, top * inverseScale,
            (column + 0.5) * inverseScale, bottom * inverseScale));
    } else {
        const double x = (column + 0.5) * inverseScale;
        drawn.append(QLineF(x, top * inverseScale, x, bottom * inverseScale));
    }
}

void CurveDecimator::end(QVector<QLineF> &lines)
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
    if (!kept.isEmpty()) {
        painter->drawLines(kept);
        if (keepLines)
            drawn.append(kept);
    }
    lines.swap(drawn);
    painter = nullptr;
    writer = nullptr;
}

} // namespace morlan::qt::scope
