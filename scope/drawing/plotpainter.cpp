#include "plotpainter.h"

#include <QFont>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>

namespace morlan::qt::scope {

namespace {

// Pixels between the plot's frame and the picture's edges: room on the left
// for the channel buttons and the offset marker, on the right for the trigger
// marker, below for the pre-trigger mark.
constexpr int plotLeftMargin = 27;
constexpr int plotRightMargin = 11;
constexpr int plotBottomMargin = 12;

// Also sizes the mark under the plot, which is twice this high: it starts 2 rows below the plot
// and ends 8 further down, within the 12 rows of plotBottomMargin.
constexpr int markerHalfHeight = 4;

} // namespace

PlotPainter::PlotPainter()
{
    // NaN stands for a channel without a drawn curve; visibleSamples() tests for it, and xAt()
    // passes it on through its sum.
    drawnLeftX.fill(qQNaN());
    // Both markers have their tip at the origin, so drawMarkers() only has to move the tip to its
    // place. The offset marker extends left from there and the trigger marker right, into the
    // margins.
    offsetMarkerShape << QPointF(0, 0) << QPointF(-markerLength, -markerHalfHeight)
                      << QPointF(-markerLength, markerHalfHeight);
    triggerMarkerShape << QPointF(0, 0) << QPointF(markerLength, -markerHalfHeight)
                       << QPointF(markerLength, markerHalfHeight);
}

// One device pixel wide at any ratio, solid and with QPen's default square cap.
// CurveDecimator::canReduce() asks for such a pen, so changing it here would send the curves down
// the slower path of one line per segment.
QPen PlotPainter::curvePen(const QColor &color)
{
    QPen pen(color, 1);
    pen.setCosmetic(true);
    return pen;
}

QPixmap PlotPainter::swatch(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return pixmap;
}

// The midpoint of the two colours per component, rounded down: red 200 over a background of 255
// gives 455 / 2 = 227. Any alpha of the inputs is dropped, so the result is opaque, as the direct
// pixel drawing needs.
QColor PlotPainter::referenceColor(const QColor &color, const QColor &background)
{
    const QColor c = color.toRgb();
    const QColor b = background.toRgb();
    return QColor((c.red() + b.red()) / 2, (c.green() + b.green()) / 2, (c.blue() + b.blue()) / 2);
}

// QRect takes its corners inclusively: a width of 539 puts the right edge at 539 - 1 - 11 = 527,
// and the plot is 527 - 27 + 1 = 501 columns wide. The pixmap is left alone here; the next paint()
// finds that its size no longer fits and replaces it.
void PlotPainter::setSize(const QSize &size, qreal ratio)
{
    pictureSize = size;
    pictureRatio = ratio > 0 ? ratio : 1.0;
    const int right = size.width() - 1 - plotRightMargin;
    const int bottom = size.height() - 1 - plotBottomMargin;
    plotRect = QRect(QPoint(plotLeftMargin, topMargin), QPoint(right, bottom));
    centerY = (topMargin + bottom) / 2;
}

bool PlotPainter::paint(const ChannelSet &channels, const Scene &scene)
{
    // The fill covers every pixel of a picture that is painted over.
    bool whole = scene.background != drawnBackground;
    const QSize deviceSize = (QSizeF(pictureSize) * pictureRatio).toSize();
    if (image.size() != deviceSize || image.devicePixelRatio() != pictureRatio
        || !image.isDetached() || image.hasAlphaChannel() || scene.background.alpha() != 255) {
        image = QPixmap(deviceSize);
        image.setDevicePixelRatio(pictureRatio);
        whole = true;
    }
    // Painted over with the same grid and the same markers, the picture
    // differs from the last one only where the curves were and are: the
    // pixels the last curves set go back to the background, which is cheaper
    // than a fill unless they cover much of the picture.
    const Decor decor = decorOf(channels, scene);
    const bool erase = inPlace && !whole && spans.traceIsWhole() && decor == drawnDecor
        && scene.grid == drawnGrid
        && spans.tracedPixels() * 8 <= qint64(deviceSize.width()) * deviceSize.height();
    if (!erase)
        image.fill(scene.background);
    drawnBackground = scene.background;
    drawnGrid = scene.grid;
    drawnDecor = decor;

    QPainter painter(&image);
    // Where the picture's pixels can be written directly (a raster pixmap,
    // behind which is an image of its own), the grid and the curves go
    // straight into them.
    spans.begin(painter);
    erased = erase && spans.isActive();
    if (erased) {
        spans.traceBands(lastBands);
        changedRects.clear();
        spans.addTraceRects(changedRects);
        spans.eraseTrace(backgroundValue);
    } else if (erase) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), pictureSize), scene.background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (spans.isActive()) {
        // As the fill wrote it; the top left corner lies outside the plot.
        backgroundValue = spans.pixel(0, 0);
    }
    spans.clearTrace();
    if (!spans.isActive())
        spans.missTrace();
    // Cosmetic: one device pixel at any ratio, the same pixels at ratio 1.
    QPen gridPen(drawnGrid, 1.0);
    gridPen.setCosmetic(true);
    // Drawn through the painter, a translucent grid would not stay as it is
    // when drawn again.
    if (!drawGrid(painter, gridPen, erased ? &lastBands : nullptr))
        spans.missTrace();
    // A paint that will not be painted over in place keeps no trace.
    spans.setTracing(inPlace);
    if (!inPlace)
        spans.missTrace();
    drawnReference = scene.reference && scene.reference->isHeld();
    if (drawnReference)
        drawReference(painter, channels, *scene.reference, scene.background);
    drawnOffsetMarker.clear();
    drawnTriggerMarker.clear();
    if (scene.selection >= 0)
        drawMarkers(painter, channels.at(scene.selection));
    int lastCurve = -1;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (channels.at(i).enabled && !channels.at(i).samples.isEmpty())
            lastCurve = i;
    }
    lastCurveChannel = -1;
    for (int i = 0; i < channels.usedChannels(); ++i)
        drawChannel(painter, channels, i, scene.rolled[i], i == lastCurve);
    for (int i = channels.usedChannels(); i < maxChannels; ++i)
        drawnLeftX[i] = qQNaN();
    spans.setTracing(false);
    spans.end();
    drawTriggerPoint(painter, channels, scene.text);
    drawCursors(painter, scene);

    changed = QRegion();
    if (!erased) {
        changed = QRect(QPoint(0, 0), pictureSize);
    } else {
        // Per band, the rectangles around each old and new curve, those that
        // overlap or nearly touch taken together, in the picture's own pixels
        // that hold any of those device pixels.
        const auto at = [this](int v) { return int(std::floor(v / pictureRatio)); };
        spans.addTraceRects(changedRects);
        const auto band = [](const QRect &r) { return r.left() / SpanWriter::bandWidth; };
        std::sort(changedRects.begin(), changedRects.end(), [&](const QRect &a, const QRect &b) {
            return band(a) != band(b) ? band(a) < band(b) : a.top() < b.top();
        });
        constexpr int nearRows = 16;
        const auto add = [&](const QRect &r) {
            changed += QRect(QPoint(at(r.left()), at(r.top())), QPoint(at(r.right()), at(r.bottom())));
        };
        QRect merged;
        for (const QRect &r : std::as_const(changedRects)) {
            if (!merged.isNull() && band(r) == band(merged) && r.top() <= merged.bottom() + nearRows) {
                merged |= r;
                continue;
            }
            if (!merged.isNull())
                add(merged);
            merged = r;
        }
        if (!merged.isNull())
            add(merged);
    }
    return whole;
}

PlotPainter::Decor PlotPainter::decorOf(const ChannelSet &channels, const Scene &scene) const
{
    Decor d;
    d.plot = plotRect;
    d.text = scene.text;
    d.cursors = scene.cursors;
    d.selection = scene.selection;
    if (scene.selection >= 0) {
        const Channel &c = channels.at(scene.selection);
        d.selectionColor = c.color;
        d.offsetRow = rowOf(c, 0.0);
        d.triggerRow = c.trigger != TriggerOff ? rowOf(c, c.triggerLevel) : INT_MIN;
    }
    bool sweeping = false;
    for (int i = 0; i < channels.usedChannels(); ++i)
        sweeping = sweeping || channels.at(i).triggered;
    d.triggerPoint = sweeping ? channels.preTrigger() : 0;
    // What the painter blends over what lies beneath does not stay as it is.
    d.opaque = scene.text.alpha() == 255 && (d.selection < 0 || d.selectionColor.alpha() == 255);
    return d;
}

bool PlotPainter::Decor::operator==(const Decor &o) const
{
    return opaque && o.opaque && plot == o.plot && text == o.text && cursors == o.cursors
        && selection == o.selection && selectionColor == o.selectionColor
        && offsetRow == o.offsetRow && triggerRow == o.triggerRow
        && triggerPoint == o.triggerPoint;
}

// Compares only size, ratio, background and grid colour with the last paint. Samples, scales,
// markers and cursors are not looked at, so true does not mean that the curves are up to date.
bool PlotPainter::shows(
    const QSize &size, qreal ratio, const QColor &background, const QBrush &grid) const
{
    return image.deviceIndependentSize() == QSizeF(size) && image.devicePixelRatio() == ratio
        && drawnBackground == background && drawnGrid == grid;
}

double PlotPainter::xPixelsPerUnit(const Channel &c) const
{
    return (1.0 / (c.xscale * Channel::divisions)) * plotRect.width();
}

double PlotPainter::yPixelsPerUnit(const Channel &c) const
{
    return (1.0 / (c.yscale * Channel::divisions)) * plotRect.height();
}

// Uses the same mapping as the curves, so markers and the zero line meet them on the same row. A
// value beyond the plot lands on its top or bottom row.
int PlotPainter::rowOf(const Channel &c, double value) const
{
    return CurveMapping::row(
        value, c.yOffset, yPixelsPerUnit(c), centerY, plotRect.top(), plotRect.bottom());
}

int PlotPainter::gridColumn(int i) const
{
    return plotRect.left() + (plotRect.width() * i) / Channel::divisions;
}

int PlotPainter::gridRow(int j) const
{
    return plotRect.bottom() - (j * plotRect.height()) / Channel::divisions;
}

bool PlotPainter::drawGrid(QPainter &painter, const QPen &pen, const std::vector<QRect> *within)
{
    painter.setPen(pen);
    const QBrush &brush = pen.brush();
    const QTransform &transform = painter.deviceTransform();
    if (spans.isActive() && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255
        && transform.type() <= QTransform::TxScale && transform.dx() == 0.0
        && transform.dy() == 0.0 && transform.m11() == transform.m22()
        && transform.m11() > 0.0) {
        // The pixels the pen's lines and frame set, written one run each. A
        // cosmetic one-pixel line between whole points sets, at any scale s,
        // the device pixels from floor(s * a) to floor(s * b) along it, in
        // the row or column floor(s * c) across it; the frame is the
        // rectangle's four sides from its left or top to its right + 1 or
        // bottom + 1 alike.
        const double s = transform.m11();
        const auto at = [s](int v) { return int(std::floor(v * s)); };
        const quint32 value = spans.valueOf(brush.color());
        const int left = at(plotRect.left());
        const int top = at(plotRect.top());
        const int frameRight = at(plotRect.right() + 1);
        const int frameBottom = at(plotRect.bottom() + 1);
        const auto write = [&](const QRect &w) {
            const auto column = [&](int x, int from, int to) {
                if (x >= w.left() && x <= w.right())
                    spans.column(x, std::max(from, w.top()), std::min(to, w.bottom()), value);
            };
            const auto row = [&](int y, int from, int to) {
                if (y >= w.top() && y <= w.bottom())
                    spans.row(y, std::max(from, w.left()), std::min(to, w.right()), value);
            };
            for (int i = 1; i < Channel::divisions; ++i)
                column(at(gridColumn(i)), top, at(plotRect.bottom()));
            for (int j = 1; j < Channel::divisions; ++j)
                row(at(gridRow(j)), left, at(plotRect.right()));
            row(top, left, frameRight);
            row(frameBottom, left, frameRight);
            column(left, top, frameBottom);
            column(frameRight, top, frameBottom);
        };
        if (!within) {
            write(QRect(0, 0, spans.width(), spans.height()));
            return true;
        }
        // Elsewhere the grid is as the last paint left it.
        for (const QRect &r : *within) {
            if (!r.isNull())
                write(r);
        }
        return true;
    }
    for (int i = 1; i < Channel::divisions; ++i) {
        const int x = gridColumn(i);
        painter.drawLine(x, plotRect.top(), x, plotRect.bottom());
    }
    for (int j = 1; j < Channel::divisions; ++j) {
        const int y = gridRow(j);
        painter.drawLine(plotRect.left(), y, plotRect.right(), y);
    }
    painter.drawRect(plotRect);
    return false;
}

void PlotPainter::drawMarkers(QPainter &painter, const Channel &c)
{
    // The outline keeps the grid pen.
    painter.setBrush(QBrush(c.color, Qt::SolidPattern));
    // A zero line outside the plot is clamped by rowOf(), so the marker then stays at the plot's
    // edge.
    const QTransform offsetAt = QTransform::fromTranslate(plotRect.left(), rowOf(c, 0.0));
    painter.setWorldTransform(offsetAt);
    painter.drawPolygon(offsetMarkerShape, Qt::OddEvenFill);
    painter.resetTransform();
    // Kept in picture coordinates, with the translation applied, as is the trigger marker below.
    drawnOffsetMarker = offsetAt.map(offsetMarkerShape);

    if (c.trigger != TriggerOff) {
        const QTransform triggerAt
            = QTransform::fromTranslate(plotRect.right(), rowOf(c, c.triggerLevel));
        painter.setWorldTransform(triggerAt);
        painter.drawPolygon(triggerMarkerShape, Qt::OddEvenFill);
        painter.resetTransform();
        drawnTriggerMarker = triggerAt.map(triggerMarkerShape);
    }
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
}

void PlotPainter::drawChannel(
    QPainter &painter, const ChannelSet &channels, int channel, bool rolled, bool last)
{
    const Channel &c = channels.at(channel);
    drawnLeftX[channel] = qQNaN();
    if (!c.enabled || c.samples.isEmpty())
        return;
    painter.setPen(curvePen(c.color));

    const int zeroY = rowOf(c, 0.0);
    CurveMapping curve;
    curve.xScale = xPixelsPerUnit(c);
    curve.yOffset = c.yOffset;
    curve.yScale = yPixelsPerUnit(c);
    curve.centerY = centerY;
    curve.top = plotRect.top();
    curve.bottom = plotRect.bottom();
    QPointF closeTo;

    if (rolled) {
        // From the newest sample on the right edge back to the oldest.
        curve.first = c.samples.end() - 1;
        curve.count = c.samples.size();
        curve.step = -1;
        curve.xOrigin = plotRect.right();
        curve.xFrom = c.samples.last().x();
        drawnLeftX[channel] = curve.xFrom - (plotRect.right() - plotRect.left()) / curve.xScale;
        closeTo = QPointF(plotRect.left(), zeroY);
    } else {
        // A pre-trigger puts the sweep's start before its first sample.
        const double start = channels.sweepStart(channel);
        curve.first = c.samples.begin();
        curve.count = c.samples.size();
        curve.xOrigin = plotRect.left();
        curve.xFrom = std::isnan(start) ? c.samples.first().x() : start;
        curve.xEnd = plotRect.right();
        drawnLeftX[channel] = curve.xFrom;
        closeTo = QPointF(plotRect.right(), zeroY);
    }
    if (last) {
        lastCurveMapping = curve;
        lastCurveChannel = channel;
    }
    drawCurve(painter, curve, closeTo, zeroY, last, curveCaches[channel], timeBins[channel],
        c.samples);
}

void PlotPainter::setIncremental(bool enable)
{
    incremental = enable;
    for (CurveCache &cache : curveCaches)
        cache.forget();
    for (TimeBins &bins : timeBins)
        bins.forget();
}

void PlotPainter::drawCurve(QPainter &painter, const CurveMapping &curve, const QPointF &closeTo,
    int zeroY, bool last, CurveCache &cache, TimeBins &bins, const SampleStore &samples)
{
    const quint64 generation = samples.generation();
    // Back to the zero line and along it to the edge the curve started from,
    // unless it ended beyond the right edge.
    auto closingLines = [&](const QPointF &end, QLineF *closing) {
        closing[0] = QLineF(end, QPointF(end.x(), zeroY));
        closing[1] = QLineF(QPointF(end.x(), zeroY), closeTo);
        return std::isfinite(end.x());
    };
    QLineF closing[2];

    // Only the last curve's lines stay for lastCurveLines().
    if (decimation && decimator.begin(painter, spans, last)) {
        qsizetype drawn = 0;
        const QSize device(spans.width(), spans.height());
        const double scale = painter.deviceTransform().m11();
        if (!incremental) {
            drawn = decimator.addCurve(curve);
        } else if (curve.step < 0) {
            // A curve drawn backward from its newest sample (roll mode) moves
            // as a whole with every sample, by a fraction of a pixel: no
            // column of it is kept, but its samples of one x are mapped once.
            // A bin costs about four samples mapped, besides its points
            // (bench_scope's roll ticks: 5 samples alike a millisecond, 2
            // points a bin, cost 1.13 times their samples): the bins are drawn
            // only where that is less than the samples.
            cache.forget();
            bins.update(samples, curve);
            if (bins.size() * 4 + bins.pointCount() <= samples.size()) {
                const qsizetype n = bins.points(samples, curve,
                    [this](const QPointF &p) { return decimator.steps(p); }, binPoints);
                decimator.addCurve(binPoints.constData(), n);
                drawn = curve.count;
            } else {
                drawn = decimator.addCurve(curve);
            }
        } else {
            bins.forget();
            // What the last paint drew of this curve, and what came since.
            if (cache.continues(curve, generation, device, scale))
                decimator.replay(cache);
            else
                cache.reset(curve, generation, device, scale);
            if (cache.endedAt() >= 0) {
                drawn = cache.endedAt();
            } else {
                decimator.record(&cache);
                drawn = decimator.addCurve(curve, cache.covered());
                decimator.record(nullptr);
                cache.cover(curve.count, drawn);
            }
        }
        if (drawn == curve.count && closingLines(curve.at(drawn - 1), closing)) {
            decimator.addLine(closing[0].p1(), closing[0].p2());
            decimator.addLine(closing[1].p1(), closing[1].p2());
        }
        decimator.end(curveLines);
        return;
    }
    spans.missTrace();
    curve.points(screenPoints);
    const bool closed
        = screenPoints.size() == curve.count && closingLines(screenPoints.last(), closing);
    // One call for all lines, each drawn as by its own drawLine.
    if (decimation && CurveDecimator::canReduce(painter))
        reducer.reduce(screenPoints, painter, curveLines);
    else
        LineReducer::everySegment(screenPoints, curveLines);
    painter.drawLines(curveLines);
    if (closed) {
        painter.drawLine(closing[0]);
        painter.drawLine(closing[1]);
    }
}

void PlotPainter::drawReference(QPainter &painter, const ChannelSet &channels,
    const ReferenceSweep &reference, const QColor &background)
{
    for (int i = 0; i < channels.usedChannels(); ++i) {
        const Channel &c = channels.at(i);
        const ReferenceSweep::Curve &kept = reference.curve(i);
        if (!c.enabled || kept.samples.isEmpty())
            continue;
        painter.setPen(curvePen(referenceColor(c.color, background)));
        CurveMapping curve;
        curve.first = kept.samples.constData();
        curve.count = kept.samples.size();
        curve.xOrigin = plotRect.left();
        curve.xFrom = kept.leftX;
        curve.xScale = xPixelsPerUnit(c);
        curve.xEnd = plotRect.right();
        curve.yOffset = c.yOffset;
        curve.yScale = yPixelsPerUnit(c);
        curve.centerY = centerY;
        curve.top = plotRect.top();
        curve.bottom = plotRect.bottom();
        if (decimation && decimator.begin(painter, spans, false)) {
            decimator.addCurve(curve);
            decimator.end(referenceLines);
            continue;
        }
        spans.missTrace();
        curve.points(screenPoints);
        if (decimation && CurveDecimator::canReduce(painter))
            reducer.reduce(screenPoints, painter, referenceLines);
        else
            LineReducer::everySegment(screenPoints, referenceLines);
        painter.drawLines(referenceLines);
    }
}

// Draws nothing without a pre-trigger, or while no channel in use is triggered. The pre-trigger is
// a percentage of the plot's width: 25 with 500 columns from 27 puts the tip at 27 + 125 = 152.
void PlotPainter::drawTriggerPoint(
    QPainter &painter, const ChannelSet &channels, const QColor &color)
{
    if (channels.preTrigger() <= 0)
        return;
    bool sweeping = false;
    for (int i = 0; i < channels.usedChannels(); ++i)
        sweeping = sweeping || channels.at(i).triggered;
    if (!sweeping)
        return;
    // Under the plot, pointing up at the firing sample's column.
    const double x = plotRect.left() + channels.preTrigger() / 100.0 * plotRect.width();
    const double top = plotRect.bottom() + 2;
    const double base = top + markerHalfHeight * 2;
    const QPolygonF mark({QPointF(x, top), QPointF(x - markerHalfHeight, base),
        QPointF(x + markerHalfHeight, base)});
    painter.setPen(curvePen(color));
    painter.setBrush(QBrush(color, Qt::SolidPattern));
    painter.drawPolygon(mark, Qt::OddEvenFill);
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
}

void PlotPainter::drawCursors(QPainter &painter, const Scene &scene)
{
    if (scene.cursors.isEmpty())
        return;
    QPen pen = curvePen(scene.text);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    for (const qreal column : std::as_const(scene.cursors)) {
        // Cursor positions count from the plot's left edge, as the columns given to xAt() do.
        const double x = plotRect.left() + column;
        painter.drawLine(QPointF(x, plotRect.top()), QPointF(x, plotRect.bottom()));
    }
}

// Puts the picture of the last paint() above a legend with one 14-pixel line per enabled channel,
// plus one if a reference was drawn. Three channels and a reference add 4 * 14 = 56 pixels of
// height. With no channel enabled the result is a null pixmap.
QPixmap PlotPainter::withLegend(const ChannelSet &channels, const QColor &background) const
{
    int enabledCount = 0;
    for (int i = 0; i < channels.usedChannels(); ++i)
        enabledCount += channels.at(i).enabled ? 1 : 0;
    if (enabledCount == 0)
        return QPixmap();

    const int lines = enabledCount + (drawnReference ? 1 : 0);
    const qreal ratio = image.devicePixelRatio();
    // Sizes are given in logical pixels and the pixmap gets the picture's ratio, so the picture is
    // copied without losing resolution on a scaled display.
    const auto atRatio = [ratio](int width, int height) {
        QPixmap pixmap((QSizeF(width, height) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    };
    QPixmap legend = atRatio(200, 14 * lines);
    legend.fill(background);
    QPainter painter(&legend);
    painter.setPen(QColor(Qt::black));
    QFont font(QStringLiteral("Arial"), 8);
    font.setStyleHint(QFont::SansSerif); // the closest sans-serif where Arial is missing
    painter.setFont(font);
    int y = 0;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        const Channel &c = channels.at(i);
        if (!c.enabled)
            continue;
        painter.drawPixmap(2, y + 2, swatch(c.color));
        painter.drawText(QRect(20, y, 180, 12), Qt::AlignTop,
            tr("Ch%1  %2/XDiv  %3/YDiv").arg(i + 1).arg(c.xscale).arg(c.yscale));
        y += 14;
    }
    if (drawnReference)
        painter.drawText(QRect(20, y, 180, 12), Qt::AlignTop, tr("Lighter: reference sweep"));
    // The painter has to let go of the legend before that pixmap is drawn, and before it can begin
    // on the result.
    painter.end();

    const QSize shown = image.deviceIndependentSize().toSize();
    QPixmap result = atRatio(shown.width(), shown.height() + 14 * lines);
    result.fill(background);
    painter.begin(&result);
    painter.drawPixmap(0, 0, image);
    painter.drawPixmap(0, shown.height(), legend);
    painter.end();
    return result;
}

// The inverse of the curve's x mapping: with 20 at the left edge and 25 pixels per unit, column
// 125 gives 20 + 125 / 25 = 25. NaN for a channel that had no curve in the last paint.
double PlotPainter::xAt(const ChannelSet &channels, int channel, double column) const
{
    if (!ChannelSet::isChannel(channel))
        return qQNaN();
    return drawnLeftX[channel] + column / xPixelsPerUnit(channels.at(channel));
}

QList<QPointF> PlotPainter::visibleSamples(const ChannelSet &channels, int channel) const
{
    QList<QPointF> visible;
    if (!ChannelSet::isChannel(channel) || std::isnan(drawnLeftX[channel]))
        return visible;
    const Channel &c = channels.at(channel);
    const double perUnit = xPixelsPerUnit(c);
    // A rolled curve's oldest sample may lie up to a pixel left of the edge.
    const double left = drawnLeftX[channel] - 1.0 / perUnit;
    const double right = drawnLeftX[channel] + (plotRect.width() - 1) / perUnit;
    for (const QPointF &sample : c.samples) {
        // Stopping here relies on the samples being in ascending order of x.
        if (sample.x() > right)
            break;
        if (sample.x() >= left)
            visible.append(sample);
    }
    return visible;
}

QVector<QPointF> PlotPainter::lastCurvePoints(const ChannelSet &channels) const
{
    QVector<QPointF> points;
    if (!ChannelSet::isChannel(lastCurveChannel) || channels.at(lastCurveChannel).samples.isEmpty())
        return points;
    // The samples may have moved since: the mapping drawn, over them as they are.
    const SampleStore &samples = channels.at(lastCurveChannel).samples;
    CurveMapping curve = lastCurveMapping;
    // A rolled curve walks backwards from the newest sample, a sweep forwards from the oldest. The
    // origin, scale and xFrom stay those of the last paint.
    curve.first = curve.step > 0 ? samples.begin() : samples.end() - 1;
    curve.count = samples.size();
    curve.points(points);
    return points;
}

} // namespace morlan::qt::scope
