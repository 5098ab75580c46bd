/*
 * Paints a frequency response as two stacked panes, gain in dB and phase in degrees, sharing one
 * logarithmic frequency axis. setResponse() and clear() just swap the stored data and ask for a
 * repaint; the curves, ranges and scales are worked out anew in paintEvent(). There the complex
 * values become curves, the curves give the ranges, the ranges give the grid and the pixel
 * mapping, and the layers go on from back to front. The comparison's lists are matched to the
 * estimate's points by index, so their lengths decide whether they are drawn.
 */
#include "bodeplot.h"

#include "plotscale.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor measuredColour(0x18, 0x9a, 0x3c);
const QColor modelColour(0x2a, 0x6a, 0xe0);
const QColor loopColour(0xe0, 0x7a, 0x10);
const QColor resonanceColour(0xd8, 0x2a, 0x2a);

// The ratio is one of amplitudes, hence 20 and not 10: 1 gives 0 dB, 0.5 about -6 dB. Zero gives
// minus infinity, which the ranges and the curves in paintEvent() leave out.
double db(std::complex<double> x)
{
    return 20 * std::log10(std::abs(x));
}

// The result lies within -180 to 180, so a phase falling through -180 jumps up by 360. Curves made
// from it go through unwrapped() before they are drawn.
double degrees(std::complex<double> x)
{
    return std::arg(x) * 180 / 3.14159265358979323846;
}


// Phase steps of 45° multiples, as a Bode plot reads them.
double phaseStep(double range, int count)
{
    // Tried from the finest up, so the first that fits gives the densest grid allowed. A range of
    // 360 with a count of 6 makes 24, 12 and 8 parts at 15, 30 and 45, then 4 at 90, which is
    // taken.
    for (const double step : {15.0, 30.0, 45.0, 90.0, 180.0, 360.0}) {
        if (range / step <= count)
            return step;
    }
    // The widest step, whatever the range: beyond this the count is no longer kept.
    return 720;
}

// A curve's values continuous in phase: each point moved by whole turns
// towards the one before it.
QList<double> unwrapped(const QList<double> &degreesIn)
{
    QList<double> out = degreesIn;
    // The first point keeps its turn and the others follow it. Each is compared with its already
    // moved neighbour, so a turn once added carries on along the curve: after 170, a value of -175
    // differs by 345, which rounds to one turn and makes it 185.
    for (qsizetype i = 1; i < out.size(); ++i)
        out[i] += 360 * std::round((out[i - 1] - out[i]) / 360);
    return out;
}

} // namespace

BodePlot::BodePlot(QWidget *parent)
    : QWidget(parent)
{
    // Qt does not clear the background for such a widget, so paintEvent() has to fill the whole
    // rectangle itself, before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BodePlot::setResponse(
    const FrequencyResponseEstimate &estimate, const BodeComparison &comparison)
{
    // When modelPlant has as many entries as the estimate has points, measuredOpenLoop and
    // modelOpenLoop must have at least as many: paintEvent() indexes all three on that one check.
    m_estimate = estimate;
    m_comparison = comparison;
    update();
}

void BodePlot::clear()
{
    // The comparison is set together with an estimate, so without an estimate there is nothing to
    // drop and no need to repaint.
    if (!m_estimate)
        return;
    m_estimate.reset();
    m_comparison = {};
    update();
}

QSize BodePlot::sizeHint() const
{
    // Counted in digit widths and text lines, as the margins in paintEvent() are, so the plot
    // grows with the font.
    return QSize(
        fontMetrics().horizontalAdvance(QLatin1Char('0')) * 56, fontMetrics().height() * 22);
}

QSize BodePlot::minimumSizeHint() const
{
    return QSize(
        fontMetrics().horizontalAdvance(QLatin1Char('0')) * 34, fontMetrics().height() * 14);
}

void BodePlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QFontMetrics metrics = fontMetrics();
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int line = metrics.height();
    // Seven digits on the left for the value labels, one line on top for the gain's unit, and two
    // and a half lines below for the frequency labels and the legend.
    const QRect area = rect().adjusted(digit * 7, line, -digit * 2, -line * 2 - line / 2);
    const int gap = line * 3 / 2;
    // Leaves at least 10 pixels of height for each pane. The background is already filled, so
    // returning here leaves a blank widget and no stale pixels.
    if (area.width() < 10 || area.height() < gap + 20)
        return;
    const int paneHeight = (area.height() - gap) / 2;
    const QRect gainPane(area.left(), area.top(), area.width(), paneHeight);
    // QRect's bottom() is its last row, top + height - 1, so the + 1 makes the pane end exactly on
    // the area's last row. An odd pixel left by the halving goes to the gap.
    const QRect phasePane(area.left(), area.bottom() - paneHeight + 1, area.width(), paneHeight);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor frame = palette().color(QPalette::Dark);
    const QColor grid = palette().color(QPalette::Mid);
    for (const QRect &pane : {gainPane, phasePane})
        painter.fillRect(pane, palette().base());

    // The frequency axis needs two points: with one, logSpan would be zero and xOf() would divide
    // by it.
    if (!m_estimate || m_estimate->points.size() < 2) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
            tr("No frequency response: excite the motor (a profile of qx31tune --excitation), "
               "then press Measure"));
        painter.setPen(QPen(frame, 0));
        painter.drawRect(gainPane);
        painter.drawRect(phasePane);
        return;
    }
    const FrequencyResponseEstimate &e = *m_estimate;
    const BodeComparison &c = m_comparison;
    const qsizetype n = e.points.size();
    // The points must ascend in frequency and start above 0 Hz, as the axis takes its ends from
    // the first and last and their logarithms.
    const double fLow = e.points.constFirst().hz;
    const double fHigh = e.points.constLast().hz;
    const double logLow = std::log10(fLow);
    const double logSpan = std::log10(fHigh) - logLow;
    // Equal ratios take equal widths: on an axis from 10 to 1000 Hz, 100 Hz lands at (2 - 1) / 2,
    // the middle.
    auto xOf = [&](double hz) {
        return area.left() + (std::log10(hz) - logLow) / logSpan * area.width();
    };
    // Decides where a measured curve is drawn solid and where it counts for the ranges; the
    // point's own flag and the band must both admit it.
    auto shown = [&](qsizetype i) { return e.points[i].usable && e.inBand(e.points[i].hz); };

    // The curves in the panes' units.
    QList<double> gainMeasured, gainModel, gainLoop, gainModelLoop;
    QList<double> phaseMeasured = c.measuredPhaseDeg, phaseModel = c.modelPhaseDeg;
    QList<double> phaseLoop, phaseModelLoop;
    // Without a match the model and loop lists stay empty, which draw() skips and the legend
    // leaves out.
    const bool compared = c.modelPlant.size() == n;
    for (qsizetype i = 0; i < n; ++i) {
        gainMeasured.append(db(e.points[i].plant));
        if (compared) {
            gainModel.append(db(c.modelPlant[i]));
            gainLoop.append(db(c.measuredOpenLoop[i]));
            gainModelLoop.append(db(c.modelOpenLoop[i]));
            phaseLoop.append(degrees(c.measuredOpenLoop[i]));
            phaseModelLoop.append(degrees(c.modelOpenLoop[i]));
        }
    }
    phaseLoop = unwrapped(phaseLoop);
    phaseModelLoop = unwrapped(phaseModelLoop);
    // The measured phase is then taken from the plant itself. It is appended to the copy of
    // measuredPhaseDeg, so that list has to be empty in this case.
    if (!compared) {
        for (qsizetype i = 0; i < n; ++i)
            phaseMeasured.append(degrees(e.points[i].plant));
        phaseMeasured = unwrapped(phaseMeasured);
    }

    // Ranges from what is drawn solid: the model everywhere, the measurement
    // within its band.
    auto range = [&](const QList<QList<double>> &all, const QList<QList<double>> &inBand) {
        // Starting from the opposite infinities, the first finite value sets both ends. If none is
        // found low stays above high, which is how the empty case is recognised below.
        double low = qInf();
        double high = -qInf();
        for (const QList<double> &curve : all) {
            for (double v : curve) {
                if (std::isfinite(v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
        }
        for (const QList<double> &curve : inBand) {
            for (qsizetype i = 0; i < curve.size(); ++i) {
                if (shown(i) && std::isfinite(curve[i])) {
                    low = std::min(low, curve[i]);
                    high = std::max(high, curve[i]);
                }
            }
        }
        if (!(low <= high)) {
            low = -1;
            high = 1;
        }
        // At least one unit on either side, so the range never has zero height, by which yIn()
        // would divide: a flat curve at -3 dB is shown from -4 to -2.
        const double pad = std::max((high - low) * 0.06, 1.0);
        return std::make_pair(low - pad, high + pad);
    };
    const auto [gLow, gHigh] = range({gainModel, gainModelLoop}, {gainMeasured, gainLoop});
    const auto [pLow, pHigh] = range({phaseModel, phaseModelLoop}, {phaseMeasured, phaseLoop});
    // Pixel rows count downwards, so the value is taken off the bottom: low lies on the pane's
    // bottom and high at its top.
    auto yIn = [](const QRect &pane, double low, double high, double v) {
        return pane.bottom() - (v - low) / (high - low) * pane.height();
    };

    // The usable band.
    if (e.band) {
        // Translucent and painted before the grid and the curves, so that it tints the pane
        // without covering them.
        QColor band = palette().color(QPalette::Highlight);
        band.setAlpha(40);
        const double x0 = xOf(e.band->first);
        const double x1 = xOf(e.band->second);
        for (const QRect &pane : {gainPane, phasePane})
            painter.fillRect(QRectF(x0, pane.top(), x1 - x0, pane.height()), band);
    }

    // Grid: decades labelled, their 2 to 9 as lines; values by steps.
    for (int decade = int(std::floor(logLow)); decade <= int(std::ceil(logLow + logSpan));
         ++decade) {
        // Whole decades around the axis are walked and what falls outside is skipped: from 5 to
        // 2000 Hz, decade 0 gives 5 to 9 and decade 3 gives 1000 and 2000.
        for (int k = 1; k < 10; ++k) {
            const double hz = k * std::pow(10.0, decade);
            if (hz < fLow || hz > fHigh)
                continue;
            const double x = xOf(hz);
            painter.setPen(QPen(grid, 0, k == 1 ? Qt::SolidLine : Qt::DotLine));
            for (const QRect &pane : {gainPane, phasePane})
                painter.drawLine(QPointF(x, pane.top()), QPointF(x, pane.bottom()));
            // A short axis may hold a single power of ten or none, so 2 and 5 are labelled too: 20
            // to 90 Hz spans 0.65 decades and gets labels at 20 and 50.
            if (k == 1 || (logSpan < 1.5 && (k == 2 || k == 5))) {
                painter.setPen(text);
                painter.drawText(QRectF(x - digit * 5, phasePane.bottom() + 2, digit * 10, line),
                    Qt::AlignHCenter | Qt::AlignTop, QString::number(hz, 'g', 6));
            }
        }
    }
    painter.setPen(text);
    painter.drawText(QRectF(area.right() - digit * 6, phasePane.bottom() + 2, digit * 6, line),
        Qt::AlignRight | Qt::AlignTop, tr("Hz"));
    auto valueGrid = [&](const QRect &pane, double low, double high, double step,
                         const QString &unit, double emphasised) {
        // Starts at the first multiple of the step inside the range: from -47 with a step of 20,
        // ceil(-2.35) is -2, so the first line is at -40.
        for (double v = std::ceil(low / step) * step; v <= high; v += step) {
            const double y = yIn(pane, low, high, v);
            // v is a running sum and may miss the emphasised value by a rounding error, so it is
            // compared with a tolerance. The callers pass 0 dB and -180 degrees, the levels at
            // which stability margins are read.
            const bool strong = std::abs(v - emphasised) < step * 1e-6;
            painter.setPen(QPen(strong ? frame : grid, 0, strong ? Qt::SolidLine : Qt::DotLine));
            painter.drawLine(QPointF(pane.left(), y), QPointF(pane.right(), y));
            painter.setPen(text);
            painter.drawText(QRectF(0, y - line / 2.0, pane.left() - digit / 2.0, line),
                Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 6));
        }
        painter.drawText(QRectF(0, pane.top() - line, pane.left() - digit / 2.0, line),
            Qt::AlignRight | Qt::AlignBottom, unit);
    };
    // Allows one part for two text lines of height, so labels do not crowd: a pane of 200 pixels
    // with 16 pixel text allows 6, and a range of 50 dB then gets steps of 10.
    valueGrid(gainPane, gLow, gHigh,
        PlotScale::tickStep(gHigh - gLow, std::max(2, gainPane.height() / (line * 2))), tr("dB"), 0);
    valueGrid(phasePane, pLow, pHigh,
        phaseStep(pHigh - pLow, std::max(2, phasePane.height() / (line * 2))), tr("deg"), -180);

    const qreal width = std::max(1.0, digit / 4.0);
    auto draw = [&](const QRect &pane, double low, double high, const QList<double> &values,
                    const QColor &colour, qreal penWidth, Qt::PenStyle style, bool bandOnly) {
        // Values are paired with the points by index. A curve that was not worked out is empty and
        // stops here.
        if (values.size() != n)
            return;
        painter.save();
        // The faint measured curve outside the band did not count for the range and can run out of
        // the pane.
        painter.setClipRect(pane);
        QPainterPath path;
        bool open = false;
        for (qsizetype i = 0; i < n; ++i) {
            // A point left out breaks the curve: the next one drawn starts a new piece, so no line
            // bridges frequencies without a valid value.
            if ((bandOnly && !shown(i)) || !std::isfinite(values[i])) {
                open = false;
                continue;
            }
            const QPointF p(xOf(e.points[i].hz), yIn(pane, low, high, values[i]));
            if (open)
                path.lineTo(p);
            else
                path.moveTo(p);
            open = true;
        }
        painter.strokePath(path, QPen(colour, penWidth, style, Qt::RoundCap, Qt::RoundJoin));
        painter.restore();
    };
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = measuredColour;
    faint.setAlpha(50);
    // Outside the band the measurement is not usable: faint, for what it is.
    draw(gainPane, gLow, gHigh, gainMeasured, faint, width / 2, Qt::SolidLine, false);
    draw(phasePane, pLow, pHigh, phaseMeasured, faint, width / 2, Qt::SolidLine, false);
    // From here on the order is back to front. The broad measured plant goes under the thin model,
    // so that both show where they agree; the modelled loop's dashes lie under the solid measured
    // loop.
    draw(gainPane, gLow, gHigh, gainModelLoop, loopColour, width, Qt::DashLine, false);
    draw(phasePane, pLow, pHigh, phaseModelLoop, loopColour, width, Qt::DashLine, false);
    draw(gainPane, gLow, gHigh, gainLoop, loopColour, width * 2, Qt::SolidLine, true);
    draw(phasePane, pLow, pHigh, phaseLoop, loopColour, width * 2, Qt::SolidLine, true);
    draw(gainPane, gLow, gHigh, gainMeasured, measuredColour, width * 3, Qt::SolidLine, true);
    draw(phasePane, pLow, pHigh, phaseMeasured, measuredColour, width * 3, Qt::SolidLine, true);
    draw(gainPane, gLow, gHigh, gainModel, modelColour, width, Qt::SolidLine, false);
    draw(phasePane, pLow, pHigh, phaseModel, modelColour, width, Qt::SolidLine, false);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Each resonance: a line through both panes and its frequency.
    for (const BodeComparison::Resonance &r : c.resonances) {
        const double x = xOf(r.hz);
        painter.setPen(QPen(resonanceColour, std::max(1.0, width), Qt::DashLine));
        painter.drawLine(QPointF(x, gainPane.top()), QPointF(x, phasePane.bottom()));
        const QString label = tr("resonance %1 Hz").arg(r.hz, 0, 'f', 1);
        const int w = metrics.horizontalAdvance(label);
        // The label moves to the left of its line when it would pass the pane's edge: with the
        // edge at 600, 8 pixel digits and a label of 120, a line at 500 would need 624, so the
        // label starts at 376.
        const double left = x + digit / 2.0 + w > gainPane.right() ? x - digit / 2.0 - w
                                                                    : x + digit / 2.0;
        painter.setPen(resonanceColour);
        painter.drawText(QRectF(left, gainPane.top() + 2, w, line), Qt::AlignLeft, label);
    }
    // The band named inside it, at the phase pane's foot.
    if (e.band) {
        const QString band = tr("usable band %1 to %2 Hz")
                                 .arg(QString::number(e.band->first, 'g', 3),
                                     QString::number(e.band->second, 'g', 4));
        // A band that starts below the first point would put the label left of the pane, so it
        // begins at the pane's edge at the earliest.
        const double x0 = std::max<double>(xOf(e.band->first), phasePane.left()) + digit / 2.0;
        painter.setPen(text);
        painter.drawText(
            QRectF(x0, phasePane.bottom() - line - 2, metrics.horizontalAdvance(band), line),
            Qt::AlignLeft | Qt::AlignVCenter, band);
    }
    // Framed after the tint, grid and curves, so that none of them covers the border. A pen of
    // width 0 is one pixel wide at any scale.
    painter.setPen(QPen(frame, 0));
    painter.drawRect(gainPane);
    painter.drawRect(phasePane);

    // Legend under the plot.
    struct Entry
    {
        QString text;
        QColor colour;
        qreal width;
        Qt::PenStyle style;
    };
    // The colours, widths and styles repeat those given to draw() above and must be changed
    // together with them.
    QList<Entry> legend {{tr("measured"), measuredColour, width * 3, Qt::SolidLine}};
    if (compared) {
        legend.append({tr("model"), modelColour, width, Qt::SolidLine});
        legend.append({tr("open loop"), loopColour, width * 2, Qt::SolidLine});
        legend.append({tr("model's open loop"), loopColour, width, Qt::DashLine});
    }
    // One text line below the pane, which clears the frequency labels; the bottom margin of the
    // area has room for both.
    const int y = phasePane.bottom() + line + 2;
    const int swatch = digit * 3;
    int x = area.left();
    for (const Entry &entry : std::as_const(legend)) {
        const int textWidth = metrics.horizontalAdvance(entry.text);
        // Flat caps keep the swatches equally long although their pens differ in width.
        painter.setPen(QPen(entry.colour, entry.width, entry.style, Qt::FlatCap));
        painter.drawLine(x, y + line / 2, x + swatch, y + line / 2);
        painter.setPen(text);
        painter.drawText(QRect(x + swatch + digit / 2, y, textWidth, line),
            Qt::AlignLeft | Qt::AlignVCenter, entry.text);
        x += swatch + digit / 2 + textWidth + digit * 2;
    }
}
