#include "view.h"

#include "channelmenu.h"
#include "curvedecimator.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSignalMapper>
#include <QTransform>

#include <cmath>

namespace morlan::qt::scope {

View::View()
    : QWidget(nullptr)
    , channels(maxChannels)
    , xLabel(tr("Time [s]"))
{
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    offsetMarkerShape << QPointF(0, 0) << QPointF(-9, -4) << QPointF(-9, 4);
    triggerMarkerShape << QPointF(0, 0) << QPointF(9, -4) << QPointF(9, 4);
    const Qt::GlobalColor colors[maxChannels] = {Qt::red, Qt::green, Qt::blue, Qt::cyan,
        Qt::magenta, Qt::yellow, Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan,
        Qt::darkMagenta, Qt::darkYellow, Qt::white, Qt::black, Qt::red, Qt::green};
    for (int i = 0; i < maxChannels; ++i) {
        defaultColors[i] = colors[i];
        defaultNames[i] = QStringLiteral("Channel %1").arg(i + 1);
    }

    channelButtonGroup = new QButtonGroup(this);
    for (int i = 0; i < maxChannels; ++i) {
        auto *button = new QPushButton(this);
        button->setFixedSize(20, 20);
        button->setCheckable(true);
        button->setFlat(true);
        channelButtons[i] = button;
        channelButtonGroup->addButton(button, i);
        button->move(0, 2 + 20 * i);
        if (i >= channelCount)
            button->hide();
        setChannelColor(i, defaultColors[i]);
        channels[i].name = defaultNames[i];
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
    // Only the records that exist can be in use.
    channelCount = qBound(0, count, int(maxChannels));
    for (int i = 0; i < maxChannels; ++i) {
        channelButtons[i]->setHidden(i >= channelCount);
        if (i >= channelCount)
            channels[i].samples.clear();
    }
    if (selectedChannel >= channelCount)
        clearSelection();
    redraw();
}

void View::setChannelName(int channel, const QString &name)
{
    if (isChannel(channel))
        channels[channel].name = name;
}

void View::setXLabel(const QString &label)
{
    xLabel = label;
}

void View::setChannelEnabled(int channel, bool enable)
{
    if (!isChannel(channel))
        return;
    channels[channel].enabled = enable;
    channelButtons[channel]->setEnabled(enable);
    if (!enable && channel == selectedChannel)
        clearSelection();
    redraw();
}

void View::addSample(int channel, qreal x, qreal y)
{
    if (channel < 0 || channel >= channelCount)
        return;
    Channel &c = channels[channel];
    switch (c.trigger) {
    case TriggerRisingEdge:
        if (c.previousY < c.triggerLevel && y >= c.triggerLevel)
            fireTrigger(channel);
        if (c.samples.size() < maxTriggeredSamples) {
            c.samples.append(QPointF(x, y));
            changed = true;
        }
        break;
    case TriggerFallingEdge:
        if (c.previousY >= c.triggerLevel && y < c.triggerLevel)
            fireTrigger(channel);
        if (c.samples.size() < maxTriggeredSamples) {
            c.samples.append(QPointF(x, y));
            changed = true;
        }
        break;
    default:
        // Time running backwards means the host started over.
        if (!c.samples.isEmpty() && c.samples.last().x() > x)
            c.samples.clear();
        c.samples.append(QPointF(x, y));
        if (c.samples.size() > maxSamples)
            c.samples.removeFirst(c.samples.size() - maxSamples);
        changed = true;
        break;
    }
    c.previousY = y;
}

void View::fireTrigger(int channel)
{
    // Each channel is in at most one followers set and an edge-triggered
    // channel in none, so this walks a tree and cannot come back.
    Channel &c = channels[channel];
    c.samples.clear();
    changed = true;
    for (const int follower : std::as_const(c.followers))
        fireTrigger(follower);
}

void View::setYOffset(int channel, qreal offset)
{
    if (!isChannel(channel))
        return;
    channels[channel].yOffset = offset;
    redraw();
}

void View::setXscale(int channel, qreal scale)
{
    if (!isChannel(channel))
        return;
    channels[channel].xscale = scale;
    redraw();
    updateChannelToolTip(channel);
}

void View::setYscale(int channel, qreal scale)
{
    if (!isChannel(channel))
        return;
    setYOffset(channel, 0.0);
    channels[channel].yscale = scale;
    redraw();
    updateChannelToolTip(channel);
}

void View::setChannelColor(int channel, const QColor &color)
{
    if (!isChannel(channel))
        return;
    Channel &c = channels[channel];
    c.color = color;
    c.swatch = QPixmap(12, 12);
    c.swatch.fill(color);
    channelButtons[channel]->setIcon(QIcon(c.swatch));
    redraw();
}

void View::setTrigger(int channel, int trigger)
{
    if (!isChannel(channel))
        return;
    Channel &c = channels[channel];
    if (isChannel(c.trigger))
        channels[c.trigger].followers.remove(channel);
    c.trigger = trigger;
    if (trigger == TriggerOff) {
        setTriggered(channel, false);
    } else if (trigger == TriggerRisingEdge || trigger == TriggerFallingEdge) {
        setTriggered(channel, true);
    } else if (isChannel(trigger)) {
        // Taken before joining the followers, so that a channel following
        // itself keeps its flag and the walk below stays finite.
        setTriggered(channel, channels[trigger].triggered);
        channels[trigger].followers.insert(channel);
    }
    redraw();
}

void View::setTriggered(int channel, bool flag)
{
    Channel &c = channels[channel];
    c.triggered = flag;
    for (const int follower : std::as_const(c.followers))
        setTriggered(follower, flag);
}

void View::clearSelection()
{
    selectedChannel = -1;
    for (QPushButton *button : channelButtons)
        button->setChecked(false);
    redraw();
}

void View::updateChannelToolTip(int channel)
{
    if (!isChannel(channel))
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
    selectedChannel = id;
    redraw();
}

// ---------------------------------------------------------------------------
// Rendering

void View::redraw()
{
    const int left = 27;
    const int top = 2;
    const int right = int(width() - 27.0 - 11.0) + 26;
    const int bottom = height() - 13;
    plotRect = QRect(QPoint(left, top), QPoint(right, bottom));
    for (Channel &c : channels) {
        c.xPixelsPerUnit = (1.0 / (c.xscale * 10.0)) * plotRect.width();
        c.yPixelsPerUnit = (1.0 / (c.yscale * 10.0)) * plotRect.height();
    }
    centerY = (top + bottom) / 2;

    // A picture of the right size that nobody else holds is painted over
    // rather than made anew: the fill covers every pixel of it.
    const QColor background = palette().color(backgroundRole());
    if (picture.size() != size() || !picture.isDetached() || picture.hasAlphaChannel()
        || background.alpha() != 255)
        picture = QPixmap(size());
    picture.fill(background);
    // An opaque picture covers the whole widget: whatever lies beneath it
    // need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, !picture.hasAlphaChannel());
    drawnBackground = background;
    drawnGrid = palette().dark();
    changed = false;

    QPainter painter(&picture);
    drawGrid(painter, QPen(drawnGrid, 1.0));
    if (selectedChannel >= 0)
        drawMarkers(painter, channels[selectedChannel]);
    for (int i = 0; i < channelCount; ++i)
        drawChannel(painter, channels[i]);
    painter.end();

    update();
}

int View::mapY(const Channel &c, double value) const
{
    // Clamped before the conversion: a double beyond int range must not be
    // converted, and for every other value this matches truncating first.
    const double y = centerY - (value + c.yOffset) * c.yPixelsPerUnit;
    if (std::isnan(y))
        return plotRect.bottom();
    return int(qBound(double(plotRect.top()), y, double(plotRect.bottom())));
}

void View::drawGrid(QPainter &painter, const QPen &pen)
{
    painter.setPen(pen);
    const int w = plotRect.width();
    const int h = plotRect.height();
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

void View::drawMarkers(QPainter &painter, Channel &c)
{
    // The outline keeps the grid pen.
    painter.setBrush(QBrush(c.color, Qt::SolidPattern));
    const QTransform offsetAt = QTransform::fromTranslate(plotRect.left(), mapY(c, 0.0));
    painter.setWorldTransform(offsetAt);
    painter.drawPolygon(offsetMarkerShape, Qt::OddEvenFill);
    painter.resetTransform();
    c.offsetMarker = offsetAt.map(offsetMarkerShape);

    if (c.trigger != TriggerOff) {
        const QTransform triggerAt
            = QTransform::fromTranslate(plotRect.right(), mapY(c, c.triggerLevel));
        painter.setWorldTransform(triggerAt);
        painter.drawPolygon(triggerMarkerShape, Qt::OddEvenFill);
        painter.resetTransform();
        c.triggerMarker = triggerAt.map(triggerMarkerShape);
    } else {
        c.triggerMarker.clear();
    }
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
}

void View::drawChannel(QPainter &painter, Channel &c)
{
    if (!c.enabled || c.samples.isEmpty())
        return;
    painter.setPen(curvePen(c.color));

    const int plotWidth = plotRect.width();
    const int zeroY = mapY(c, 0.0);
    screenPoints.clear();
    QPointF closeTo;
    bool close = true;

    if (!c.triggered
        && (c.samples.last().x() - c.samples.first().x()) * c.xPixelsPerUnit > plotWidth) {
        // Roll mode: keep one screen and draw it from the newest sample on the
        // right edge back to the oldest.
        while (!c.samples.isEmpty()
            && (c.samples.last().x() - c.samples.first().x()) * c.xPixelsPerUnit > plotWidth)
            c.samples.removeFirst();
        // Trimmed, the samples span one screen at most: the next redraw places
        // them from the left edge, so it would not draw the same picture.
        changed = true;
        const double xLast = c.samples.last().x();
        for (auto it = c.samples.end(); it != c.samples.begin();) {
            --it;
            screenPoints.append(
                QPointF(plotRect.right() - (xLast - it->x()) * c.xPixelsPerUnit, mapY(c, it->y())));
        }
        closeTo = QPointF(plotRect.left(), zeroY);
    } else {
        // Sweep mode: from the left edge until the first sample beyond the
        // right edge.
        const double x0 = c.samples.first().x();
        for (const QPointF &sample : c.samples) {
            const QPointF point(
                plotRect.left() + (sample.x() - x0) * c.xPixelsPerUnit, mapY(c, sample.y()));
            if (!screenPoints.isEmpty() && point.x() > plotRect.right()) {
                close = false;
                break;
            }
            screenPoints.append(point);
        }
        closeTo = QPointF(plotRect.right(), zeroY);
    }

    drawCurve(painter, screenPoints);

    // Back to the zero line and along it to the edge the curve started from.
    const QPointF end = screenPoints.last();
    if (close && std::isfinite(end.x())) {
        painter.drawLine(end, QPointF(end.x(), zeroY));
        painter.drawLine(QPointF(end.x(), zeroY), closeTo);
    }
}

void View::drawCurve(QPainter &painter, const QVector<QPointF> &points)
{
    // One call for all lines, each drawn as by its own drawLine.
    if (decimation && CurveDecimator::canReduce(painter))
        decimator.reduce(points, painter, curveLines);
    else
        CurveDecimator::everySegment(points, curveLines);
    painter.drawLines(curveLines);
}

QPen View::curvePen(const QColor &color)
{
    QPen pen(color, 1);
    pen.setCosmetic(true);
    return pen;
}

void View::redrawIfChanged()
{
    if (changed || picture.size() != size() || drawnBackground != palette().color(backgroundRole())
        || drawnGrid != palette().dark())
        redraw();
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
    redraw();
}

// ---------------------------------------------------------------------------
// Mouse and context menu

void View::mousePressEvent(QMouseEvent *event)
{
    if (selectedChannel >= 0) {
        lastMousePos = event->position();
        const Channel &c = channels.at(selectedChannel);
        if (c.offsetMarker.containsPoint(lastMousePos, Qt::OddEvenFill))
            dragMode = 1;
        else if (c.triggerMarker.containsPoint(lastMousePos, Qt::OddEvenFill))
            dragMode = 2;
        else
            dragMode = 0;
    }
    if (event->button() == Qt::RightButton)
        runContextMenu(event->globalPosition().toPoint());
}

void View::mouseMoveEvent(QMouseEvent *event)
{
    if (selectedChannel < 0 || dragMode == 0)
        return;
    const int y = event->position().toPoint().y();
    if (y < plotRect.top() + 9 || y > plotRect.bottom() - 9)
        return;

    const int channel = selectedChannel;
    Channel &c = channels[channel];
    const double delta = (lastMousePos.y() - y) / c.yPixelsPerUnit;
    lastMousePos = event->position();
    if (dragMode == 1) {
        const double offset = c.yOffset + delta;
        setYOffset(channel, offset);
        emit yOffsetChanged(channel, offset);
    } else if (dragMode == 2) {
        c.triggerLevel += delta;
        redraw();
        emit triggerPositionChanged(channel, c.triggerLevel);
    }
}

void View::mouseReleaseEvent(QMouseEvent *)
{
    dragMode = 0;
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
    for (int i = 0; i < channelCount; ++i) {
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

// ---------------------------------------------------------------------------
// Clipboard

void View::on_copy_image()
{
    int enabledCount = 0;
    for (int i = 0; i < channelCount; ++i)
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
    for (int i = 0; i < channelCount; ++i) {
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
    for (int i = 0; i < channelCount; ++i) {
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
