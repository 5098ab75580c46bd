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

// View::mapY(), where the curves' loops can have it inline.
inline int mapRow(const Channel &c, double value, int centerY, int top, int bottom)
{
    // Clamped before the conversion: a double beyond int range must not be
    // converted, and for every other value this matches truncating first.
    const double y = centerY - (value + c.yOffset) * c.yPixelsPerUnit;
    if (std::isnan(y))
        return bottom;
    return int(qBound(double(top), y, double(bottom)));
}

} // namespace

View::View()
    : QWidget(nullptr)
    , xLabel(tr("Time [s]"))
{
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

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
        redraw();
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
    redraw();
}

void View::addSample(int channel, qreal x, qreal y)
{
    channels.addSample(channel, x, y);
}

void View::setYOffset(int channel, qreal offset)
{
    if (channels.setYOffset(channel, offset))
        redraw();
}

void View::setXscale(int channel, qreal scale)
{
    if (channels.setXscale(channel, scale))
        redraw();
    // Also when the scale stays: the name may have changed since.
    updateChannelToolTip(channel);
}

void View::setYscale(int channel, qreal scale)
{
    if (channels.setYscale(channel, scale))
        redraw();
    // Also when the scale stays: the name may have changed since.
    updateChannelToolTip(channel);
}

void View::setChannelColor(int channel, const QColor &color)
{
    if (!channels.setColor(channel, color))
        return;
    channelButtons[channel]->setIcon(QIcon(channels.at(channel).swatch));
    redraw();
}

void View::setTrigger(int channel, int trigger)
{
    if (channels.setTrigger(channel, trigger))
        redraw();
}

void View::setTriggerLevel(int channel, qreal level)
{
    if (channels.setTriggerLevel(channel, level))
        redraw();
}

void View::clearSelection()
{
    if (selectedChannel < 0)
        return;
    deselect();
    redraw();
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
    redraw();
}

void View::redraw()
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
    for (int i = 0; i < channels.usedChannels(); ++i)
        drawChannel(painter, i, i == lastCurve);
    spans.end();
    painter.end();

    // The channel buttons stand on the strip left of the offset marker. Where
    // nothing in that strip changed, it is left out of the repaint, and so are
    // the buttons with it.
    const QRect markerArea = selectedChannel >= 0
        ? channels.at(selectedChannel).offsetMarker.boundingRect().toAlignedRect().adjusted(
            -1, -1, 1, 1)
        : QRect();
    const QColor markerColor = selectedChannel >= 0 ? channels.at(selectedChannel).color : QColor();
    if (wholeWidget || markerArea != drawnMarkerArea || markerColor != drawnMarkerColor)
        update();
    else
        update(QRect(buttonSize, 0, width() - buttonSize, height()));
    drawnMarkerArea = markerArea;
    drawnMarkerColor = markerColor;
}

int View::mapY(const Channel &c, double value) const
{
    return mapRow(c, value, centerY, plotRect.top(), plotRect.bottom());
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

void View::drawChannel(QPainter &painter, int channel, bool last)
{
    const Channel &c = channels.at(channel);
    if (!c.enabled || c.samples.isEmpty())
        return;
    painter.setPen(curvePen(c.color));

    const int plotWidth = plotRect.width();
    const int zeroY = mapY(c, 0.0);
    QPointF closeTo;
    bool close = true;
    // Written through a pointer into room made first: appending point by
    // point costs more than the mapping.
    qsizetype count = 0;
    const int top = plotRect.top();
    const int bottom = plotRect.bottom();

    if (!c.triggered
        && (c.samples.last().x() - c.samples.first().x()) * c.xPixelsPerUnit > plotWidth) {
        // Roll mode: keep one screen and draw it from the newest sample on the
        // right edge back to the oldest. Trimmed, the samples span one screen
        // at most: the next redraw places them from the left edge, so it would
        // not draw the same picture, and the trimming marks them changed.
        channels.trimToWidth(channel, plotWidth);
        screenPoints.resize(c.samples.size());
        QPointF *out = screenPoints.data();
        const double xLast = c.samples.last().x();
        const double right = plotRect.right();
        for (auto it = c.samples.end(); it != c.samples.begin();) {
            --it;
            out[count++] = QPointF(right - (xLast - it->x()) * c.xPixelsPerUnit,
                mapRow(c, it->y(), centerY, top, bottom));
        }
        closeTo = QPointF(plotRect.left(), zeroY);
    } else {
        // Sweep mode: from the left edge until the first sample beyond the
        // right edge.
        screenPoints.resize(c.samples.size());
        QPointF *out = screenPoints.data();
        const double x0 = c.samples.first().x();
        const double left = plotRect.left();
        const double right = plotRect.right();
        for (const QPointF &sample : c.samples) {
            const QPointF point(left + (sample.x() - x0) * c.xPixelsPerUnit,
                mapRow(c, sample.y(), centerY, top, bottom));
            if (count > 0 && point.x() > right) {
                close = false;
                break;
            }
            out[count++] = point;
        }
        closeTo = QPointF(plotRect.right(), zeroY);
    }
    screenPoints.resize(count);

    // Back to the zero line and along it to the edge the curve started from.
    const QPointF end = screenPoints.last();
    const QLineF closing[2]
        = {QLineF(end, QPointF(end.x(), zeroY)), QLineF(QPointF(end.x(), zeroY), closeTo)};
    drawCurve(painter, screenPoints, close && std::isfinite(end.x()) ? closing : nullptr, last);
}

void View::drawCurve(
    QPainter &painter, const QVector<QPointF> &points, const QLineF *closing, bool last)
{
    const bool closed = closing != nullptr;
    // Only the last curve's lines stay for lastCurveLines().
    if (decimation && decimator.begin(painter, spans, last)) {
        decimator.addCurve(points);
        if (closed) {
            decimator.addLine(closing[0].p1(), closing[0].p2());
            decimator.addLine(closing[1].p1(), closing[1].p2());
        }
        decimator.end(curveLines);
        return;
    }
    // One call for all lines, each drawn as by its own drawLine.
    if (decimation && CurveDecimator::canReduce(painter))
        decimator.reduce(points, painter, curveLines);
    else
        CurveDecimator::everySegment(points, curveLines);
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

void View::mousePressEvent(QMouseEvent *event)
{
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
