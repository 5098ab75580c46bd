/*
 * Paints a speed step, predicted and measured, against time. setPredicted() and setMeasured() each
 * store a set-point and speed pair and find once when that speed settles; the two settling times
 * later decide how much time shownRange() shows. paintEvent() joins that range with plotRect()
 * into a Frame, through which the grid and the curves map values to pixels, so the two always line
 * up. The curves must ascend in time, as both the range and the drawing rely on it.
 */
#include "stepplot.h"

#include "plotscale.h"
#include "stepresponse.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepResponse;

namespace {

const QColor setPointColour(0xd0, 0x1f, 0x1f);
const QColor predictedColour(0x1f, 0x5f, 0xd0);
const QColor measuredColour(0x10, 0x90, 0x30);

// The least time shown before the step; shownRange() takes a tenth of the time shown after it when
// that is longer.
constexpr double leadMs = 20;

// When the speed settles as the step figures define it (its noise
// included); its end where it does not, 0 without a curve.
double settledAt(const QList<QPointF> &setPoint, const QList<QPointF> &speed)
{
    if (speed.isEmpty())
        return 0;
    // Without figures, or with a settling time of NaN, the curve's last time stands in, so that
    // shownRange() reaches for the whole curve.
    const std::optional<StepFigures> figures = StepResponse::measure(setPoint, speed);
    if (!figures || std::isnan(figures->settlingTime))
        return speed.constLast().x();
    // The settling time counts from the step, so the step's own time is added to place it on the
    // curve's axis: a step at 5 that takes 80 settles at 85.
    return figures->stepTime + figures->settlingTime;
}

} // namespace

StepPlot::StepPlot(QWidget *parent)
    : QWidget(parent)
{
    // Qt leaves the background alone, so paintEvent() fills the whole widget before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StepPlot::setPredicted(const QList<QPointF> &setPoint, const QList<QPointF> &speed)
{
    // The same curves again cost a comparison, and neither a new settling search nor a repaint.
    if (setPoint == m_predictedSetPoint && speed == m_predictedSpeed)
        return;
    m_predictedSetPoint = setPoint;
    m_predictedSpeed = speed;
    m_predictedSettledAt = settledAt(setPoint, speed);
    update();
}

void StepPlot::setMeasured(const QList<QPointF> &setPoint, const QList<QPointF> &speed)
{
    if (setPoint == m_measuredSetPoint && speed == m_measuredSpeed)
        return;
    // The measured pair is kept apart from the predicted one, so that either can change or be
    // emptied without touching the other.
    m_measuredSetPoint = setPoint;
    m_measuredSpeed = speed;
    m_measuredSettledAt = settledAt(setPoint, speed);
    update();
}

QSize StepPlot::sizeHint() const
{
    return QSize(
        fontMetrics().horizontalAdvance(QLatin1Char('0')) * 48, fontMetrics().height() * 14);
}

QSize StepPlot::minimumSizeHint() const
{
    return QSize(
        fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30, fontMetrics().height() * 9);
}

QRectF StepPlot::shownRange() const
{
    const QList<const QList<QPointF> *> curves
        = {&m_predictedSetPoint, &m_predictedSpeed, &m_measuredSetPoint, &m_measuredSpeed};
    double end = 0;
    double dataEnd = 0;
    for (const QList<QPointF> *curve : curves) {
        // The last point has the latest time, because the curves ascend.
        if (!curve->isEmpty())
            dataEnd = std::max(dataEnd, curve->constLast().x());
    }
    end = std::max(m_predictedSettledAt, m_measuredSettledAt);
    // Half as long again as the slower settling, plus 10 ms, but not past the data: settling at 80
    // and 120 gives 190, or 150 if the curves end there. The inner max keeps the upper limit from
    // falling below 50, which std::clamp requires.
    end = std::clamp(end * 1.5 + 10, 50.0, std::max(dataEnd, 50.0));
    const double start = -std::max(leadMs, end / 10);

    double low = qInf();
    double high = -qInf();
    for (const QList<QPointF> *curve : curves) {
        for (const QPointF &p : *curve) {
            // Points outside the time shown do not count, so a late excursion cannot flatten the
            // part that is visible.
            if (p.x() >= start && p.x() <= end) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
    }
    // True when no point fell inside the time shown, as low and high are then still at their
    // infinities.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // At least 1 rpm on either side keeps the height above zero for a constant speed; toPixel()
    // divides by it.
    const double pad = std::max((high - low) * 0.08, 1.0);
    // The rectangle's top is the lowest speed and its bottom the highest, the reverse of what is
    // seen. toPixel() and the loops in drawGrid() depend on this.
    return QRectF(QPointF(start, low - pad), QPointF(end, high + pad));
}

QRect StepPlot::plotRect() const
{
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    // The margins hold the speed labels on the left, the unit above, and the time labels and the
    // legend below.
    return rect().adjusted(
        digit * 7, metrics.height(), -digit * 2, -metrics.height() * 2 - metrics.height() / 2);
}

qreal StepPlot::lineWidth() const
{
    return std::max(1.0, fontMetrics().horizontalAdvance(QLatin1Char('0')) / 4.0);
}

// Times run from the plot's left and speeds up from its bottom. With a range from -20 to 180 ms
// over 400 pixels starting at 50, the step at 0 lands at 50 + 20 / 200 * 400 = 90.
QPointF StepPlot::Frame::toPixel(const QPointF &p) const
{
    return QPointF(plot.left() + (p.x() - range.left()) / range.width() * plot.width(),
        plot.bottom() - (p.y() - range.top()) / range.height() * plot.height());
}

void StepPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect plot = plotRect();
    if (plot.width() < 10 || plot.height() < 10)
        return;
    painter.fillRect(plot, palette().base());
    // Set-points without a speed do not count as a step to show.
    if (m_predictedSpeed.isEmpty() && m_measuredSpeed.isEmpty()) {
        drawNoStep(painter, plot);
        return;
    }
    // Worked out once for a paint, so the grid and the curves share the same scale.
    const Frame frame {plot, shownRange()};
    drawGrid(painter, frame);
    drawCurves(painter, frame);
    drawLegend(painter, plot);
}

void StepPlot::drawNoStep(QPainter &painter, const QRect &plot) const
{
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, tr("No step to show"));
    painter.setPen(QPen(palette().color(QPalette::Dark), 0));
    painter.drawRect(plot);
}

// Grid lines, tick labels, the units and the plot's frame.
void StepPlot::drawGrid(QPainter &painter, const Frame &frame) const
{
    const QRect &plot = frame.plot;
    const QRectF &range = frame.range;
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const QColor gridColour = palette().color(QPalette::Mid);
    // Allows nine digit widths for a time label: 450 pixels with 8 pixel digits make 6 parts, and
    // 200 ms in at most 6 parts gives a step of 50.
    const double xStep = PlotScale::tickStep(range.width(), std::max(2, plot.width() / (digit * 9)));
    const double yStep
        = PlotScale::tickStep(range.height(), std::max(2, plot.height() / (metrics.height() * 3)));
    // The unit follows the last tick label of the time axis.
    const double lastX = std::floor(range.right() / xStep) * xStep;
    for (double x = std::ceil(range.left() / xStep) * xStep; x <= range.right(); x += xStep) {
        const double px = frame.toPixel(QPointF(x, range.top())).x();
        painter.setPen(QPen(gridColour, 0, Qt::DotLine));
        painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        painter.setPen(palette().color(QPalette::WindowText));
        QString label = QString::number(x, 'g', 6);
        // x is a running sum, so it is compared with half a step to spare and not for equality.
        // With steps of 50 and a last tick at 200, 150 + 25 stays below it and 200 + 25 passes, so
        // one label gets the unit.
        if (x + xStep / 2 > lastX)
            label += tr(" ms");
        painter.drawText(QRectF(px - digit * 6, plot.bottom() + 2, digit * 12, metrics.height()),
            Qt::AlignHCenter | Qt::AlignTop, label);
    }
    // Runs upwards in speed, since the range's top is its lowest value.
    for (double y = std::ceil(range.top() / yStep) * yStep; y <= range.bottom(); y += yStep) {
        const double py = frame.toPixel(QPointF(range.left(), y)).y();
        painter.setPen(QPen(gridColour, 0, Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            QRectF(0, py - metrics.height() / 2.0, plot.left() - digit / 2.0, metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, QString::number(y, 'g', 6));
    }
    // The speed's unit above its axis.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, 0, plot.left() - digit / 2.0, metrics.height()),
        Qt::AlignRight | Qt::AlignTop, tr("rpm"));
    painter.setPen(QPen(palette().color(QPalette::Dark), 0));
    painter.drawRect(plot);
}

void StepPlot::drawCurves(QPainter &painter, const Frame &frame) const
{
    // The clip and the antialiasing end with the restore() below, so the legend, which lies
    // outside the plot, is not cut off.
    painter.save();
    painter.setClipRect(frame.plot);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = lineWidth();
    const QRectF &range = frame.range;
    // The points shown and one on either side, so that a prediction run out
    // to its end costs no more than what shows of it.
    auto draw = [&](const QList<QPointF> &curve, const QColor &colour, qreal penWidth,
                    Qt::PenStyle style) {
        // The first point at or after the left edge, found by a binary search that needs ascending
        // times; `last` is the first point beyond the right edge.
        const auto first = std::lower_bound(curve.cbegin(), curve.cend(), range.left(),
            [](const QPointF &p, double x) { return p.x() < x; });
        const auto last = std::upper_bound(curve.cbegin(), curve.cend(), range.right(),
            [](double x, const QPointF &p) { return x < p.x(); });
        // No point is inside and the curve is empty or lies wholly to one side. With points on
        // both sides the line between them still crosses the plot and is drawn.
        if (first == last && (first == curve.cbegin() || first == curve.cend()))
            return;
        // One point more on either side carries the line to the plot's edges, where the clip cuts
        // it. For points at 0, 10, 20, 30 and 40 and a range of 12 to 28, the path runs through
        // 10, 20 and 30.
        auto it = first == curve.cbegin() ? first : first - 1;
        const auto end = last == curve.cend() ? last : last + 1;
        QPainterPath path(frame.toPixel(*it));
        for (++it; it != end; ++it)
            path.lineTo(frame.toPixel(*it));
        painter.strokePath(path, QPen(colour, penWidth, style));
    };
    // The measured speed broader, under the predicted one, so that both show
    // where they agree.
    draw(m_measuredSetPoint, setPointColour, width, Qt::SolidLine);
    // Dashed over the solid line of the same colour, so the dashes stand out just where the two
    // set-points differ.
    draw(m_predictedSetPoint, setPointColour, width, Qt::DashLine);
    draw(m_measuredSpeed, measuredColour, width * 3, Qt::SolidLine);
    draw(m_predictedSpeed, predictedColour, width, Qt::SolidLine);
    painter.restore();
}

// Under the plot, for what is drawn.
void StepPlot::drawLegend(QPainter &painter, const QRect &plot) const
{
    struct Entry
    {
        QString text;
        QColor colour;
        qreal width;
    };
    const qreal width = lineWidth();
    QList<Entry> legend;
    // Both set-points share one entry, as they share a colour.
    if (!m_predictedSetPoint.isEmpty() || !m_measuredSetPoint.isEmpty())
        legend.append({tr("set-point"), setPointColour, width});
    if (!m_predictedSpeed.isEmpty())
        legend.append({tr("predicted"), predictedColour, width});
    if (!m_measuredSpeed.isEmpty())
        legend.append({tr("measured"), measuredColour, width * 3});
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    // Below the row of time labels, in the margin that plotRect() keeps free.
    const int y = plot.bottom() + metrics.height() + 2;
    const int swatch = digit * 3;
    int x = plot.left();
    for (const Entry &entry : std::as_const(legend)) {
        const int textWidth = metrics.horizontalAdvance(entry.text);
        // With flat caps the broad swatch is no longer than the thin ones.
        painter.setPen(QPen(entry.colour, entry.width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(x, y + metrics.height() / 2, x + swatch, y + metrics.height() / 2);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(x + swatch + digit / 2, y, textWidth, metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        x += swatch + digit / 2 + textWidth + digit * 2;
    }
}
