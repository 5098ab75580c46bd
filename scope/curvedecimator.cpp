#include "curvedecimator.h"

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

// The raster engine places line ends on a grid of 1/64 pixel, truncating.
int toFixed(double deviceCoordinate)
{
    return int(deviceCoordinate * 64.0);
}

// Device pixels of the painter: the scale of its transform and its size.
struct Grid
{
    double scale;
    int width;
    int height;

    // The device column of a point, or -1 where the point takes part in no
    // merge: outside the device (where the engine clips and moves line ends),
    // not finite, or off the whole device rows.
    int column(const QPointF &p) const
    {
        const double x = p.x() * scale;
        const double y = p.y() * scale;
        if (!(x >= 0.0 && x < width && y >= 0.0 && y < height) || y != std::floor(y))
            return -1;
        return toFixed(x) >> 6;
    }
};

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
// the device, as a single pixel rounded to the nearest.
bool isDot(const QPointF &a, const QPointF &b, double scale)
{
    return a == b || a * scale == b * scale;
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
    const int xinc = ((xBottom - xTop) << 16) / (rows << 6);
    const int firstX = (xTop << 10) - (xinc >> 1) + xinc;
    return ((firstX + rows * xinc) >> 16) != column;
}

// False when the column cannot be drawn with one line and the kept ones: too
// many lines to keep, or a row inside the span that only a line leaving the
// column would have covered.
bool columnSpan(const QPointF *p, qsizetype count, int column, double scale, ColumnSpan &span)
{
    // Per line: its rows in the column, first to last, or last < first.
    auto rowsOf = [&](qsizetype i, int &first, int &last, bool &leaves) {
        const int rowA = int(p[i].y() * scale);
        const int rowB = int(p[i + 1].y() * scale);
        const int xa = toFixed(p[i].x() * scale);
        const int xb = toFixed(p[i + 1].x() * scale);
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
        // Points on different rows never compare equal.
        const bool dot
            = int(p[i].y() * scale) == int(p[i + 1].y() * scale) && isDot(p[i], p[i + 1], scale);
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
        const QPointF &a = p[line];
        const QPointF &b = p[line + 1];
        if (isDot(a, b, scale))
            continue;
        const int row = int(std::max(a.y(), b.y()) * scale);
        if (row < span.top || row > span.bottom)
            continue;
        bool covered = false;
        for (qsizetype i = 0; i + 1 < count && !covered; ++i) {
            if (isDot(p[i], p[i + 1], scale))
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
    // Below about four points a column the lines saved do not pay for the
    // pass that finds them.
    const double scale = painter.deviceTransform().m11();
    if (points.size() < 2
        || !(points.size() >= 4 * (std::abs(points.last().x() - points.first().x()) * scale + 1))) {
        everySegment(points, lines);
        return;
    }

    lines.clear();
    const QPaintDevice *device = painter.device();
    // Beyond 2^15 device pixels the engine's fixed-point steps would overflow.
    const Grid grid {painter.deviceTransform().m11(), std::min(device->width(), 32000),
        std::min(device->height(), 32000)};
    const QPointF *p = points.constData();
    const qsizetype n = points.size();

    qsizetype begin = 0;
    int column = n > 0 ? grid.column(p[0]) : -1;
    while (begin < n) {
        // The run [begin, end) of points in one column.
        qsizetype end = begin + 1;
        int next = -1;
        while (end < n) {
            next = grid.column(p[end]);
            if (column < 0 || next != column)
                break;
            ++end;
        }

        ColumnSpan span;
        if (end - begin >= 3 && columnSpan(p + begin, end - begin, column, grid.scale, span)) {
            if (span.top <= span.bottom)
                appendColumn(lines, column, span.top, span.bottom, grid.scale);
            for (int k = 0; k < span.keptCount; ++k)
                lines.append(QLineF(p[begin + span.kept[k]], p[begin + span.kept[k] + 1]));
        } else {
            for (qsizetype i = begin + 1; i < end; ++i)
                appendSegment(lines, p[i - 1], p[i]);
        }
        // The line to the next column stays as it is.
        if (end < n)
            appendSegment(lines, p[end - 1], p[end]);
        begin = end;
        column = next;
    }
}

void CurveDecimator::everySegment(const QVector<QPointF> &points, QVector<QLineF> &lines)
{
    lines.clear();
    for (qsizetype i = 1; i < points.size(); ++i)
        appendSegment(lines, points.at(i - 1), points.at(i));
}

} // namespace morlan::qt::scope
