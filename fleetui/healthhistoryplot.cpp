/*
 * Draws one motor's history as four stacked panels, one per figure, over a shared time axis.
 * setHistory and setMessage only store what to show and ask for a repaint; paintEvent then decides
 * between a message, a notice that there are no reports, and the panels. It works out the time
 * span once and passes it to drawPanel, which finds its own vertical scale from the points and
 * references it will draw. A message takes precedence over a history, and a new history clears it.
 */
#include "healthhistoryplot.h"

#include "healthmargins.h"
#include "themecolors.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace morlan::qt::scope;

namespace {

// Counting, scaling and drawing share this test, so that they agree on which reports are points.
bool drawn(const HealthReport &r, HealthFigure figure)
{
    return r.identified && std::isfinite(r.value(figure));
}

// Points in the palette's text colour; the references in colours of their
// own, lightened under a dark palette until they stand out.
QColor baselineColour(const QPalette &palette)
{
    return ThemeColors::curve(QColor(0x1f, 0x77, 0xb4), palette);
}

QColor medianColour(const QPalette &palette)
{
    return ThemeColors::curve(QColor(0xd6, 0x5f, 0x00), palette);
}

QString timeText(qint64 ms, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(format);
}

} // namespace

HealthHistoryPlot::HealthHistoryPlot(QWidget *parent)
    : QWidget(parent)
{
    // Tells Qt not to erase the widget before painting, so paintEvent has to fill the whole
    // rectangle itself before any of its early returns.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void HealthHistoryPlot::setHistory(const History &history)
{
    m_history = history;
    m_message.clear();
    update();
}

void HealthHistoryPlot::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    // The former history stays stored beneath the message, so pointCount still counts its points.
    m_message = message;
    update();
}

int HealthHistoryPlot::pointCount(HealthFigure figure) const
{
    return int(std::count_if(m_history.reports.cbegin(), m_history.reports.cend(),
        [figure](const HealthReport &r) { return drawn(r, figure); }));
}

QSize HealthHistoryPlot::sizeHint() const
{
    return {640, 4 * 110 + 2 * fontMetrics().height()};
}

QSize HealthHistoryPlot::minimumSizeHint() const
{
    // Four panels of a line and a half and the title and time axis: small
    // enough for a dock beside the register panel on a 768 px screen.
    const int line = fontMetrics().height();
    // With a line of 16 px this is 4 * 16 * 3 / 2 = 96 for the panels and 48 for the title and the
    // axis, 144 in all.
    return {320, 4 * line * 3 / 2 + 3 * line};
}

void HealthHistoryPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const int line = fontMetrics().height();
    // A negative motor number means that no history has been set.
    if (m_history.motor < 0 || !m_message.isEmpty()) {
        const QString text = !m_message.isEmpty() ? m_message
                                                  : tr("Click a row to see that motor's history from the database");
        painter.drawText(rect().adjusted(line, line, -line, -line), Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    int refused = 0;
    for (const HealthReport &r : m_history.reports)
        refused += !r.identified;
    const int identified = int(m_history.reports.size()) - refused;
    QString title = tr("%1, motor %2: %3 identifications, %4 refused")
                        .arg(m_history.robot)
                        .arg(m_history.motor)
                        .arg(identified)
                        .arg(refused);
    painter.drawText(QRect(line / 2, 0, width() - line, line + line / 2), Qt::AlignLeft | Qt::AlignVCenter, title);
    // The legend, right-aligned on the title's line.
    const QFontMetrics fm = fontMetrics();
    const QString baselineText = tr("baseline");
    const QString medianText = tr("fleet's median");
    const int legendY = line * 3 / 4;
    // The legend is laid out from the right: x is where a text starts, and its sample line ends a
    // third of a line before it.
    int x = width() - line / 2 - fm.horizontalAdvance(medianText);
    painter.drawText(x, legendY + fm.ascent() / 2, medianText);
    painter.setPen(QPen(medianColour(palette()), 2, Qt::DotLine));
    painter.drawLine(x - line * 2, legendY, x - line / 3, legendY);
    // Steps over the sample, two lines wide, and a gap of one line. With a line of 16, x at 500
    // and a text 50 wide, the new x is 402: the text ends at 452 and the sample to its right
    // begins at 468.
    x -= line * 3 + fm.horizontalAdvance(baselineText);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(x, legendY + fm.ascent() / 2, baselineText);
    painter.setPen(QPen(baselineColour(palette()), 2, Qt::DashLine));
    painter.drawLine(x - line * 2, legendY, x - line / 3, legendY);

    if (m_history.reports.isEmpty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect().adjusted(line, 2 * line, -line, -line), Qt::AlignCenter,
            tr("The database holds no health of this motor in the time asked"));
        return;
    }
    // The reports are taken to be in order of time, oldest first. The tunings are compared one by
    // one, so they may come in any order and lie outside the reports' span.
    qint64 from = m_history.reports.first().utcMs;
    qint64 to = m_history.reports.last().utcMs;
    for (const qint64 t : m_history.tuningsUtcMs) {
        from = std::min(from, t);
        to = std::max(to, t);
    }
    // A lone report without tunings spans no time and is given one second.
    if (to <= from)
        to = from + 1000;
    // The division is whole, so a span of 30 ms would give 0; the 1 added keeps points off the
    // edges even then. A span of 1000 ms gets 26 ms on each side.
    const qint64 pad = (to - from) / 40 + 1;
    from -= pad;
    to += pad;

    const QRectF plots(QPointF(0, line * 1.5), QPointF(width(), height() - line * 1.5));
    const double panelHeight = plots.height() / 4;
    for (int i = 0; i < 4; ++i) {
        const QRectF area(plots.left(), plots.top() + i * panelHeight, plots.width(), panelHeight);
        // All panels get the same from and to, so one moment lies at the same x in each and a
        // tuning's line runs on from panel to panel.
        drawPanel(painter, area, healthFigures[i], from, to);
    }
    // The time axis: the first and last time, and the span's middle.
    painter.setPen(palette().color(QPalette::Text));
    // The padded span decides: above two days the labels carry the date, below that the time of
    // day to the second.
    const bool days = to - from > 2 * 86'400'000;
    const QString format = days ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("HH:mm:ss");
    // Repeats drawPanel's side margins, 3.5 lines at the left and one at the right, so that the
    // times stand under the plots' ends.
    const QRect axis(int(line * 3.5), int(plots.bottom()), width() - int(line * 4.5), line * 3 / 2);
    // The labels tell the axis' ends, which lie one pad outside the first and last event.
    painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, timeText(from, format));
    painter.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter, tr("UTC"));
    painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, timeText(to, format));
}

void HealthHistoryPlot::drawPanel(QPainter &painter, const QRectF &area, HealthFigure figure,
    qint64 from, qint64 to) const
{
    const int line = fontMetrics().height();
    const QRectF plot = area.adjusted(line * 3.5, line * 0.4, -line, -line * 0.4);
    const QPalette &pal = palette();
    // The figure's enum value is the index into both arrays, the same one FleetView fills them by.
    const auto f = size_t(figure);
    const HealthReference &baseline = m_history.baseline[f];
    const HealthReference &median = m_history.fleetMedian[f];

    // The range shown: every point's range and both references.
    double lo = qInf(), hi = -qInf();
    // Passes over NaN, so an unknown range end or an unset reference leaves the scale alone.
    auto include = [&](double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    for (const HealthReport &r : m_history.reports) {
        if (!drawn(r, figure))
            continue;
        include(r.value(figure));
        include(r.low(figure));
        include(r.high(figure));
    }
    // Only the references' values count, not their ranges, since only the values are drawn.
    include(baseline.value);
    include(median.value);
    // lo is still infinite when nothing finite was included; 0 to 1 gives the empty panel a usable
    // scale.
    if (!std::isfinite(lo)) {
        lo = 0;
        hi = 1;
    }
    // Keeps the span above zero, as yOf divides by it, and stops tiny differences from filling the
    // panel. If all values are 20, the span is 20 * 0.05 = 1 and the panel runs from 19.9 to 20.1;
    // if all are 0, the floor of 0.001 applies.
    const double span = std::max(hi - lo, std::max(std::fabs(hi) * 0.05, 1e-3));
    lo -= span * 0.1;
    hi += span * 0.1;
    auto xOf = [&](qint64 t) { return plot.left() + plot.width() * double(t - from) / double(to - from); };
    // Painter coordinates grow downwards, so lo lies at the plot's bottom and hi at its top.
    auto yOf = [&](double v) { return plot.bottom() - plot.height() * (v - lo) / (hi - lo); };

    painter.setPen(QPen(ThemeColors::grid(pal).color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    // The range's ends beside the panel, its figure and unit inside it.
    painter.setPen(pal.color(QPalette::Text));
    // With the gap of 0.2 lines this fills the left margin of 3.5 lines exactly.
    const double numbers = line * 3.3;
    // Where the panel is too low for both ends, their span alone.
    if (plot.height() >= 2 * line) {
        painter.drawText(QRectF(plot.left() - numbers - line * 0.2, plot.top(), numbers, line),
            Qt::AlignRight | Qt::AlignTop, QString::number(hi, 'g', 3));
        painter.drawText(QRectF(plot.left() - numbers - line * 0.2, plot.bottom() - line, numbers, line),
            Qt::AlignRight | Qt::AlignBottom, QString::number(lo, 'g', 3));
        painter.drawText(plot.adjusted(line * 0.3, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
            QStringLiteral("%1 (%2)").arg(HealthMargins::figureName(figure), HealthMargins::unit(figure)));
    } else {
        // Too low for the range's ends: the figure's name beside the panel.
        const QString name = fontMetrics().elidedText(HealthMargins::figureName(figure), Qt::ElideRight,
            int(numbers));
        painter.drawText(QRectF(plot.left() - numbers - line * 0.2, plot.top(), numbers, plot.height()),
            Qt::AlignRight | Qt::AlignVCenter, name);
    }

    painter.save();
    // The clip, pens and brush set from here on end with restore, so the next panel can draw its
    // numbers outside this plot.
    painter.setClipRect(plot);
    // Tunings: upright lines.
    painter.setPen(QPen(ThemeColors::grid(pal).color(), 1, Qt::DashDotLine));
    for (const qint64 t : m_history.tuningsUtcMs)
        painter.drawLine(QPointF(xOf(t), plot.top()), QPointF(xOf(t), plot.bottom()));
    // The references are drawn before the points, so the dots stay visible on top of them.
    if (std::isfinite(baseline.value)) {
        painter.setPen(QPen(baselineColour(pal), 2, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), yOf(baseline.value)), QPointF(plot.right(), yOf(baseline.value)));
    }
    if (std::isfinite(median.value)) {
        painter.setPen(QPen(medianColour(pal), 2, Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), yOf(median.value)), QPointF(plot.right(), yOf(median.value)));
    }
    // Each identification: its range as an upright bar, the figure as a dot,
    // hollow where the model check was doubtful.
    const QColor ink = pal.color(QPalette::Text);
    const double dot = std::max(2.0, line / 5.0);
    for (const HealthReport &r : m_history.reports) {
        if (!drawn(r, figure))
            continue;
        const double x = xOf(r.utcMs);
        const double low = r.low(figure), high = r.high(figure);
        painter.setPen(QPen(ink, 1));
        // Friction's low equals its high and so gets no bar, and neither does a figure with an
        // unknown end.
        if (std::isfinite(low) && std::isfinite(high) && high > low)
            painter.drawLine(QPointF(x, yOf(low)), QPointF(x, yOf(high)));
        // A doubtful dot is filled with the background colour and not left unfilled, so that the
        // bar drawn before it does not show through.
        painter.setBrush(r.modelFits ? QBrush(ink) : QBrush(pal.color(QPalette::Base)));
        painter.drawEllipse(QPointF(x, yOf(r.value(figure))), dot, dot);
    }
    painter.restore();
}
