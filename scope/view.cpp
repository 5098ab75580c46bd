#include "view.h"

#include "channelmenu.h"
#include "curvedecimator.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSignalMapper>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace morlan::qt::scope {

namespace {

// Pixels between the plot's frame and the widget's edges: room on the left
// for the channel buttons and the offset marker, on the right for the trigger
// marker.
constexpr int plotLeftMargin = 27;
constexpr int plotTopMargin = 2;
constexpr int plotRightMargin = 11;
constexpr int plotBottomMargin = 12;

// The markers are triangles pointing at the plot's edge. A drag stops a
// marker's length short of the top and bottom lines, so it stays on the plot.
constexpr int markerLength = 9;
constexpr int markerHalfHeight = 4;

// The channel buttons are square and stacked from the plot's top line down.
constexpr int buttonSize = 20;

// A Shift press this close to a cursor, in pixels, grabs it.
constexpr qreal cursorGrabDistance = 4;

} // namespace

View::View()
    : QWidget(nullptr)
    , xLabel(tr("Time [s]"))
{
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // For its keys; the buttons take no focus, so that Space reaches the View.
    setFocusPolicy(Qt::StrongFocus);
    drawnLeftX.fill(qQNaN());

    offsetMarkerShape << QPointF(0, 0) << QPointF(-markerLength, -markerHalfHeight)
                      << QPointF(-markerLength, markerHalfHeight);
    triggerMarkerShape << QPointF(0, 0) << QPointF(markerLength, -markerHalfHeight)
                       << QPointF(markerLength, markerHalfHeight);

    channelButtonGroup = new QButtonGroup(this);
    for (int i = 0; i < maxChannels; ++i) {
        auto *button = new QPushButton(this);
        button->setFixedSize(buttonSize, buttonSize);
        button->setCheckable(true);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        channelButtons[i] = button;
        channelButtonGroup->addButton(button, i);
        button->move(0, plotTopMargin + buttonSize * i);
        if (i >= channels.usedChannels())
            button->hide();
        button->setIcon(QIcon(channels.at(i).swatch));
        updateChannelToolTip(i);
    }
    connect(channelButtonGroup, &QButtonGroup::idClicked, this,
        &View::on_channelButtonGroup_buttonClicked);

    channelButtons[0]->setChecked(true);
    redraw();
}

View::~View() = default;

void View::setChannelCount(int count)
{
    const bool changed = channels.setChannelCount(count);
    const int used = channels.usedChannels();
    if (changed) {
        for (int i = 0; i < maxChannels; ++i)
            channelButtons[i]->setHidden(i >= used);
    }
    // A hidden button can still be clicked from code: the selection is
    // checked even when the count stays.
    const bool deselected = selectedChannel >= used;
    if (deselected)
        deselect();
    if (changed || deselected)
        repaintScene();
}

void View::setChannelName(int channel, const QString &name)
{
    channels.setName(channel, name);
}

void View::setXLabel(const QString &label)
{
    xLabel = label;
}

void View::setChannelEnabled(int channel, bool enable)
{
    if (!channels.setEnabled(channel, enable))
        return;
    channelButtons[channel]->setEnabled(enable);
    if (!enable && channel == selectedChannel)
        deselect();
    repaintScene();
}

void View::addSample(int channel, qreal x, qreal y)
{
    channels.addSample(channel, x, y);
}

void View::setYOffset(int channel, qreal offset)
{
    if (channels.setYOffset(channel, offset))
        repaintScene();
}

void View::setXscale(int channel, qreal scale)
{
    if (channels.setXscale(channel, scale))
        repaintScene();
    // Also when the scale stays: the name may have changed since.
    updateChannelToolTip(channel);
}

void View::setYscale(int channel, qreal scale)
{
    if (channels.setYscale(channel, scale))
        repaintScene();
    // Also when the scale stays: the name may have changed since.
    updateChannelToolTip(channel);
}

void View::setChannelColor(int channel, const QColor &color)
{
    if (!channels.setColor(channel, color))
        return;
    channelButtons[channel]->setIcon(QIcon(channels.at(channel).swatch));
    repaintScene();
}

void View::setTrigger(int channel, int trigger)
{
    if (channels.setTrigger(channel, trigger))
        repaintScene();
}

void View::setTriggerLevel(int channel, qreal level)
{
    if (channels.setTriggerLevel(channel, level))
        repaintScene();
}

void View::clearSelection()
{
    if (selectedChannel < 0)
        return;
    deselect();
    repaintScene();
}

void View::deselect()
{
    selectedChannel = -1;
    for (QPushButton *button : channelButtons)
        button->setChecked(false);
}

void View::updateChannelToolTip(int channel)
{
    if (!ChannelSet::isChannel(channel))
        return;
    const Channel &c = channels.at(channel);
    // The name goes in last so that a '%' in it is not taken for a marker.
    channelButtons[channel]->setToolTip(
        QStringLiteral("%2/XDiv  %3/YDiv").arg(c.xscale).arg(c.yscale).prepend(c.name + u' '));
}

void View::on_enable_channel(int channel)
{
    setChannelEnabled(channel, true);
    emit channelEnabled(channel, true);
}

void View::on_channelButtonGroup_buttonClicked(int id)
{
    if (id == selectedChannel)
        return;
    selectedChannel = id;
    repaintScene();
}

void View::redraw()
{
    render(false);
}

void View::render(bool keepRolled)
{
    const int right = width() - 1 - plotRightMargin;
    const int bottom = height() - 1 - plotBottomMargin;
    plotRect = QRect(QPoint(plotLeftMargin, plotTopMargin), QPoint(right, bottom));
    channels.setPlotSize(plotRect.size());
    centerY = (plotTopMargin + bottom) / 2;

    // A picture of the right size that nobody else holds is painted over
    // rather than made anew: the fill covers every pixel of it.
    const QColor background = palette().color(backgroundRole());
    bool wholeWidget = background != drawnBackground;
    if (picture.size() != size() || !picture.isDetached() || picture.hasAlphaChannel()
        || background.alpha() != 255) {
        picture = QPixmap(size());
        wholeWidget = true;
    }
    picture.fill(background);
    // An opaque picture covers the whole widget: whatever lies beneath it
    // need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, !picture.hasAlphaChannel());
    drawnBackground = background;
    drawnGrid = palette().dark();
    channels.clearSamplesChanged();

    QPainter painter(&picture);
    // Where the picture's pixels can be written directly (a raster pixmap,
    // behind which is an image), the grid and the curves go straight into
    // them; the fill has left that image to this pixmap alone.
    spans.begin(painter);
    drawGrid(painter, QPen(drawnGrid, 1.0));
    if (selectedChannel >= 0)
        drawMarkers(painter, selectedChannel);
    int lastCurve = -1;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (channels.at(i).enabled && !channels.at(i).samples.isEmpty())
            lastCurve = i;
    }
    lastCurveChannel = -1;
    for (int i = 0; i < channels.usedChannels(); ++i)
        drawChannel(painter, i, i == lastCurve, keepRolled);
    for (int i = channels.usedChannels(); i < maxChannels; ++i)
        drawnLeftX[i] = qQNaN();
    spans.end();
    drawTriggerPoint(painter);
    drawCursors(painter);
    painter.end();

    // The channel buttons stand on the strip left of the offset marker. Where
    // nothing in that strip changed, it is left out of the repaint, and so are
    // the buttons with it.
    const QRect markerArea = selectedChannel >= 0 ? channels.at(selectedChannel)
                                                        .offsetMarker.boundingRect()
                                                        .toAlignedRect()
                                                        .adjusted(-1, -1, 1, 1)
                                                  : QRect();
    const QColor markerColor = selectedChannel >= 0 ? channels.at(selectedChannel).color : QColor();
    if (wholeWidget || markerArea != drawnMarkerArea || markerColor != drawnMarkerColor)
        update();
    else
        update(QRect(buttonSize, 0, width() - buttonSize, height()));
    drawnMarkerArea = markerArea;
    drawnMarkerColor = markerColor;
    emit displayChanged();
}

int View::mapY(const Channel &c, double value) const
{
    return CurveMapping::row(
        value, c.yOffset, c.yPixelsPerUnit, centerY, plotRect.top(), plotRect.bottom());
}

void View::drawGrid(QPainter &painter, const QPen &pen)
{
    painter.setPen(pen);
    const int w = plotRect.width();
    const int h = plotRect.height();
    const QBrush &brush = pen.brush();
    if (spans.isActive() && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255
        && painter.deviceTransform().isIdentity()) {
        // The pixels the pen's lines and frame set, written one run each.
        const quint32 value = spans.valueOf(brush.color());
        for (int i = 1; i <= 9; ++i)
            spans.column(plotRect.left() + (w * i) / 10, plotRect.top(), plotRect.bottom(), value);
        for (int j = 1; j <= 9; ++j)
            spans.row(plotRect.bottom() - (j * h) / 10, plotRect.left(), plotRect.right(), value);
        spans.row(plotRect.top(), plotRect.left(), plotRect.right() + 1, value);
        spans.row(plotRect.bottom() + 1, plotRect.left(), plotRect.right() + 1, value);
        spans.column(plotRect.left(), plotRect.top(), plotRect.bottom() + 1, value);
        spans.column(plotRect.right() + 1, plotRect.top(), plotRect.bottom() + 1, value);
        return;
    }
    for (int i = 1; i <= 9; ++i) {
        const int x = plotRect.left() + (w * i) / 10;
        painter.drawLine(x, plotRect.top(), x, plotRect.bottom());
    }
    for (int j = 1; j <= 9; ++j) {
        const int y = plotRect.bottom() - (j * h) / 10;
        painter.drawLine(plotRect.left(), y, plotRect.right(), y);
    }
    painter.drawRect(plotRect);
}

void View::drawMarkers(QPainter &painter, int channel)
{
    const Channel &c = channels.at(channel);
    // The outline keeps the grid pen.
    painter.setBrush(QBrush(c.color, Qt::SolidPattern));
    const QTransform offsetAt = QTransform::fromTranslate(plotRect.left(), mapY(c, 0.0));
    painter.setWorldTransform(offsetAt);
    painter.drawPolygon(offsetMarkerShape, Qt::OddEvenFill);
    painter.resetTransform();

    QPolygonF triggerMarker;
    if (c.trigger != TriggerOff) {
        const QTransform triggerAt
            = QTransform::fromTranslate(plotRect.right(), mapY(c, c.triggerLevel));
        painter.setWorldTransform(triggerAt);
        painter.drawPolygon(triggerMarkerShape, Qt::OddEvenFill);
        painter.resetTransform();
        triggerMarker = triggerAt.map(triggerMarkerShape);
    }
    channels.setMarkers(channel, offsetAt.map(offsetMarkerShape), triggerMarker);
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
}

void View::drawChannel(QPainter &painter, int channel, bool last, bool keepRolled)
{
    const Channel &c = channels.at(channel);
    drawnLeftX[channel] = qQNaN();
    if (!c.enabled || c.samples.isEmpty())
        return;
    painter.setPen(curvePen(c.color));

    const int plotWidth = plotRect.width();
    const int zeroY = mapY(c, 0.0);
    CurveMapping curve;
    curve.xScale = c.xPixelsPerUnit;
    curve.yOffset = c.yOffset;
    curve.yScale = c.yPixelsPerUnit;
    curve.centerY = centerY;
    curve.top = plotRect.top();
    curve.bottom = plotRect.bottom();
    QPointF closeTo;

    if (!c.triggered
        && ((c.samples.last().x() - c.samples.first().x()) * c.xPixelsPerUnit > plotWidth
            || (keepRolled && channels.isRolled(channel)))) {
        // Roll mode: keep one screen and draw it from the newest sample on the
        // right edge back to the oldest. Trimmed, the samples span one screen
        // at most; redraw() would then place them from the left edge, but a
        // repaint of the View's own keeps them where they are.
        channels.trimToWidth(channel, plotWidth);
        curve.first = c.samples.end() - 1;
        curve.count = c.samples.size();
        curve.step = -1;
        curve.xOrigin = plotRect.right();
        curve.xFrom = c.samples.last().x();
        drawnLeftX[channel] = curve.xFrom - (plotRect.right() - plotRect.left()) / c.xPixelsPerUnit;
        closeTo = QPointF(plotRect.left(), zeroY);
    } else {
        // Sweep mode: from the left edge until the first sample beyond the
        // right edge. A pre-trigger puts the sweep's start before its first
        // sample.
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
    drawCurve(painter, curve, closeTo, zeroY, last);
}

QVector<QPointF> View::lastCurvePoints() const
{
    QVector<QPointF> points;
    if (!ChannelSet::isChannel(lastCurveChannel) || channels.at(lastCurveChannel).samples.isEmpty())
        return points;
    // The samples may have moved since: the mapping drawn, over them as they are.
    const SampleStore &samples = channels.at(lastCurveChannel).samples;
    CurveMapping curve = lastCurveMapping;
    curve.first = curve.step > 0 ? samples.begin() : samples.end() - 1;
    curve.count = samples.size();
    curve.points(points);
    return points;
}

void View::drawCurve(
    QPainter &painter, const CurveMapping &curve, const QPointF &closeTo, int zeroY, bool last)
{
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
        const qsizetype drawn = decimator.addCurve(curve);
        if (drawn == curve.count && closingLines(curve.at(drawn - 1), closing)) {
            decimator.addLine(closing[0].p1(), closing[0].p2());
            decimator.addLine(closing[1].p1(), closing[1].p2());
        }
        decimator.end(curveLines);
        return;
    }
    curve.points(screenPoints);
    const bool closed
        = screenPoints.size() == curve.count && closingLines(screenPoints.last(), closing);
    // One call for all lines, each drawn as by its own drawLine.
    if (decimation && CurveDecimator::canReduce(painter))
        decimator.reduce(screenPoints, painter, curveLines);
    else
        CurveDecimator::everySegment(screenPoints, curveLines);
    painter.drawLines(curveLines);
    if (closed) {
        painter.drawLine(closing[0]);
        painter.drawLine(closing[1]);
    }
}

QPen View::curvePen(const QColor &color)
{
    QPen pen(color, 1);
    pen.setCosmetic(true);
    return pen;
}

void View::redrawIfChanged()
{
    if (channels.samplesChanged() || picture.size() != size()
        || drawnBackground != palette().color(backgroundRole()) || drawnGrid != palette().dark())
        repaintScene();
}

void View::setCurveDecimation(bool enable)
{
    decimation = enable;
}

void View::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), picture);
}

void View::resizeEvent(QResizeEvent *)
{
    repaintScene();
}

void View::mousePressEvent(QMouseEvent *event)
{
    // With Shift the left button places and grabs the cursors instead.
    if ((event->modifiers() & Qt::ShiftModifier) && event->button() == Qt::LeftButton) {
        const qreal column = event->position().x() - plotRect.left();
        int index = cursorAt(column, cursorGrabDistance);
        if (index < 0)
            index = cursorCount() < maxCursors ? cursorCount() : cursorAt(column, qInf());
        cursorDrag = index;
        dragMode = DragMode::None;
        setCursor(index, column);
        return;
    }
    if (selectedChannel >= 0) {
        lastMousePos = event->position();
        const Channel &c = channels.at(selectedChannel);
        if (c.offsetMarker.containsPoint(lastMousePos, Qt::OddEvenFill))
            dragMode = DragMode::OffsetMarker;
        else if (c.triggerMarker.containsPoint(lastMousePos, Qt::OddEvenFill))
            dragMode = DragMode::TriggerMarker;
        else
            dragMode = DragMode::None;
    }
    if (event->button() == Qt::RightButton)
        runContextMenu(event->globalPosition().toPoint());
}

void View::mouseMoveEvent(QMouseEvent *event)
{
    if (cursorDrag >= 0) {
        setCursor(cursorDrag, event->position().x() - plotRect.left());
        return;
    }
    if (selectedChannel < 0 || dragMode == DragMode::None)
        return;
    const int y = event->position().toPoint().y();
    if (y < plotRect.top() + markerLength || y > plotRect.bottom() - markerLength)
        return;

    const int channel = selectedChannel;
    const Channel &c = channels.at(channel);
    const double delta = (lastMousePos.y() - y) / c.yPixelsPerUnit;
    lastMousePos = event->position();
    if (dragMode == DragMode::OffsetMarker) {
        const double offset = c.yOffset + delta;
        setYOffset(channel, offset);
        emit yOffsetChanged(channel, offset);
    } else {
        const double level = c.triggerLevel + delta;
        setTriggerLevel(channel, level);
        emit triggerPositionChanged(channel, level);
    }
}

void View::mouseReleaseEvent(QMouseEvent *)
{
    dragMode = DragMode::None;
    cursorDrag = -1;
}

void View::keyPressEvent(QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        setRunning(!isRunning());
        break;
    case Qt::Key_S:
        armSingle();
        break;
    case Qt::Key_F:
        fit();
        break;
    case Qt::Key_Escape:
        if (cursorColumns.isEmpty()) {
            QWidget::keyPressEvent(event);
            return;
        }
        clearCursors();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void View::setRunning(bool run)
{
    if (channels.setRunning(run))
        emit displayChanged();
}

void View::armSingle()
{
    channels.armSingle(referenceChannel());
    // Without a trigger the stores start empty: that shows at once.
    if (channels.samplesChanged())
        repaintScene();
    else
        emit displayChanged();
}

Acquisition View::acquisition() const
{
    return channels.acquisition(referenceChannel());
}

int View::referenceChannel() const
{
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (channels.at(i).enabled)
            return i;
    }
    return 0;
}

void View::setPreTrigger(int percent)
{
    if (channels.setPreTrigger(percent))
        repaintScene();
}

void View::setCursor(int index, qreal column)
{
    if (index < 0 || index >= maxCursors || index > cursorColumns.size() || std::isnan(column))
        return;
    const qreal bounded = qBound(0.0, column, qreal(qMax(0, plotRect.width() - 1)));
    if (index == cursorColumns.size())
        cursorColumns.append(bounded);
    else if (cursorColumns.at(index) != bounded)
        cursorColumns[index] = bounded;
    else
        return;
    repaintScene();
}

void View::clearCursors()
{
    if (cursorColumns.isEmpty())
        return;
    cursorColumns.clear();
    cursorDrag = -1;
    repaintScene();
}

int View::cursorAt(qreal column, qreal maxDistance) const
{
    int nearest = -1;
    for (int i = 0; i < cursorColumns.size(); ++i) {
        const qreal distance = qAbs(cursorColumns.at(i) - column);
        if (distance <= maxDistance
            && (nearest < 0 || distance < qAbs(cursorColumns.at(nearest) - column)))
            nearest = i;
    }
    return nearest;
}

qreal View::cursorX(int index, int channel) const
{
    if (index < 0 || index >= cursorColumns.size() || !ChannelSet::isChannel(channel))
        return qQNaN();
    return drawnLeftX[channel] + cursorColumns.at(index) / channels.at(channel).xPixelsPerUnit;
}

qreal View::valueAt(int channel, qreal x) const
{
    if (!ChannelSet::isChannel(channel) || std::isnan(x))
        return qQNaN();
    const SampleStore &s = channels.at(channel).samples;
    if (s.isEmpty() || x < s.first().x() || x > s.last().x())
        return qQNaN();
    const QPointF *after = std::lower_bound(
        s.begin(), s.end(), x, [](const QPointF &p, double v) { return p.x() < v; });
    if (after == s.end())
        return qQNaN();
    if (after->x() == x || after == s.begin())
        return after->y();
    const QPointF &before = *(after - 1);
    const double t = (x - before.x()) / (after->x() - before.x());
    return before.y() + t * (after->y() - before.y());
}

QList<QPointF> View::visibleSamples(int channel) const
{
    QList<QPointF> visible;
    if (!ChannelSet::isChannel(channel) || std::isnan(drawnLeftX[channel]))
        return visible;
    const Channel &c = channels.at(channel);
    // A rolled curve's oldest sample may lie up to a pixel left of the edge.
    const double left = drawnLeftX[channel] - 1.0 / c.xPixelsPerUnit;
    const double right = drawnLeftX[channel] + (plotRect.width() - 1) / c.xPixelsPerUnit;
    for (const QPointF &sample : c.samples) {
        if (sample.x() > right)
            break;
        if (sample.x() >= left)
            visible.append(sample);
    }
    return visible;
}

void View::fit()
{
    struct Fit
    {
        int channel;
        double scale;
        double offset;
    };
    QList<Fit> fits;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (!channels.at(i).enabled)
            continue;
        double low = qInf();
        double high = -qInf();
        for (const QPointF &sample : visibleSamples(i)) {
            if (std::isfinite(sample.y())) {
                low = qMin(low, sample.y());
                high = qMax(high, sample.y());
            }
        }
        if (low > high)
            continue;
        // The channel menu's amplifications, t tenths of a unit per division:
        // ten divisions hold a span of t. The largest where nothing fits.
        int tenths = ChannelMenu::scaleStep(ChannelMenu::scaleSteps - 1);
        for (int step = 0; step < ChannelMenu::scaleSteps; ++step) {
            if (high - low <= ChannelMenu::scaleStep(step)) {
                tenths = ChannelMenu::scaleStep(step);
                break;
            }
        }
        fits.append({i, tenths * 0.1, -(low + high) / 2});
    }
    for (const Fit &f : std::as_const(fits)) {
        setYscale(f.channel, f.scale);
        emit yscaleChanged(f.channel, f.scale);
        // The scale has set the offset to 0; centring moves it as a drag would.
        if (f.offset != 0.0) {
            setYOffset(f.channel, f.offset);
            emit yOffsetChanged(f.channel, f.offset);
        }
    }
}

void View::drawTriggerPoint(QPainter &painter)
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
    const QColor color = palette().color(QPalette::WindowText);
    painter.setPen(curvePen(color));
    painter.setBrush(QBrush(color, Qt::SolidPattern));
    painter.drawPolygon(mark, Qt::OddEvenFill);
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
}

void View::drawCursors(QPainter &painter)
{
    if (cursorColumns.isEmpty())
        return;
    QPen pen = curvePen(palette().color(QPalette::WindowText));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    for (const qreal column : std::as_const(cursorColumns)) {
        const double x = plotRect.left() + column;
        painter.drawLine(QPointF(x, plotRect.top()), QPointF(x, plotRect.bottom()));
    }
}

void View::runContextMenu(const QPoint &globalPos)
{
    // Built for this one opening, so that it shows the settings of the moment;
    // everything in it goes with it when exec returns.
    QMenu menu;
    auto *mapper = new QSignalMapper(&menu);

    const auto addChannelMenu = [this, &menu](int channel) {
        auto *channelMenu = new ChannelMenu(channel, this, &menu);
        menu.addMenu(channelMenu);
        connect(channelMenu, &ChannelMenu::triggerChanged, this, &View::triggerChanged);
        connect(channelMenu, &ChannelMenu::channelEnabled, this, &View::channelEnabled);
        connect(channelMenu, &ChannelMenu::xscaleChanged, this, &View::xscaleChanged);
        connect(channelMenu, &ChannelMenu::yscaleChanged, this, &View::yscaleChanged);
        connect(channelMenu, &ChannelMenu::colorChanged, this, &View::colorChanged);
    };

    addChannelMenu(-1);
    for (int i = 0; i < channels.usedChannels(); ++i) {
        const Channel &c = channels.at(i);
        if (c.enabled) {
            addChannelMenu(i);
        } else {
            QAction *enable = menu.addAction(QIcon(c.swatch), tr("Enable %1").arg(c.name));
            connect(enable, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
            mapper->setMapping(enable, i);
        }
    }
    QAction *copyImage = menu.addAction(tr("Copy as Image"));
    connect(copyImage, &QAction::triggered, this, &View::on_copy_image);
    QAction *copyData = menu.addAction(tr("Copy as Data"));
    connect(copyData, &QAction::triggered, this, &View::on_copy_data);
    connect(mapper, &QSignalMapper::mappedInt, this, &View::on_enable_channel);

    menu.exec(globalPos);
}

void View::on_copy_image()
{
    int enabledCount = 0;
    for (int i = 0; i < channels.usedChannels(); ++i)
        enabledCount += channels.at(i).enabled ? 1 : 0;
    if (enabledCount == 0)
        return;

    const QColor background = palette().color(backgroundRole());
    QPixmap legend(200, 14 * enabledCount);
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
        painter.drawPixmap(2, y + 2, c.swatch);
        painter.drawText(QRect(20, y, 180, 12), Qt::AlignTop,
            tr("Ch%1  %2/XDiv  %3/YDiv").arg(i + 1).arg(c.xscale).arg(c.yscale));
        y += 14;
    }
    painter.end();

    QPixmap result(picture.width(), picture.height() + legend.height());
    result.fill(background);
    painter.begin(&result);
    painter.drawPixmap(0, 0, picture);
    painter.drawPixmap(0, picture.height(), legend);
    painter.end();

    QApplication::clipboard()->setPixmap(result, QClipboard::Clipboard);
}

void View::on_copy_data()
{
    QLocale::setDefault(QLocale::system());
    const QLocale locale;

    QVector<const Channel *> copied;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        const Channel &c = channels.at(i);
        if (!c.enabled)
            continue;
        if (c.samples.isEmpty())
            return;
        copied.append(&c);
    }
    // Without a channel every row would be complete: there is nothing to copy.
    if (copied.isEmpty())
        return;

    QString text;
    qsizetype rows = copied.first()->samples.size();
    for (const Channel *c : std::as_const(copied)) {
        text += xLabel + u'\t' + c->name + u'\t';
        rows = qMin(rows, c->samples.size());
    }
    text += u'\n';
    for (qsizetype j = 0; j < rows; ++j) {
        for (const Channel *c : std::as_const(copied)) {
            const QPointF &sample = c->samples.at(j);
            text += locale.toString(sample.x() - c->samples.first().x(), 'f', 12) + u'\t';
            text += locale.toString(sample.y(), 'f', 12) + u'\t';
        }
        text += u'\n';
    }
    text += u'\n';

    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace morlan::qt::scope
