#include "linereducer.h"

#include "fixedpoint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

namespace morlan::qt::scope {

namespace {

using Fixed = LineReducer::Fixed;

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

void LineReducer::reduce(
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

void LineReducer::everySegment(const QVector<QPointF> &points, QVector<QLineF> &lines)
{
    lines.clear();
    for (qsizetype i = 1; i < points.size(); ++i)
        appendSegment(lines, points.at(i - 1), points.at(i));
}

} // namespace morlan::qt::scope
