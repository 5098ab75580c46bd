#include "view.h"

#include "channelmenu.h"
#include "scalesteps.h"
#include "themecolors.h"
#include "valuetext.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalMapper>

#include <cmath>

namespace morlan::qt::scope {

namespace {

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

    channelButtonGroup = new QButtonGroup(this);
    for (int i = 0; i < maxChannels; ++i) {
        auto *button = new QPushButton(this);
        button->setFixedSize(buttonSize, buttonSize);
        button->setCheckable(true);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        channelButtons[i] = button;
        channelButtonGroup->addButton(button, i);
        button->move(0, PlotPainter::topMargin + buttonSize * i);
        if (i >= channels.usedChannels())
            button->hide();
        button->setIcon(QIcon(PlotPainter::swatch(channels.at(i).color)));
        updateChannelToolTip(i);
    }
    connect(channelButtonGroup, &QButtonGroup::idClicked, this,
        &View::on_channelButtonGroup_buttonClicked);

    channelButtons[0]->setChecked(true);
    for (int i = 0; i < maxChannels; ++i)
        defaultColors[i] = ChannelSet::defaultColor(i);
    adaptToPalette();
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
    ++changes;
}

void View::setXLabel(const QString &label)
{
    xLabel = label;
    ++changes;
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
    channelButtons[channel]->setIcon(QIcon(PlotPainter::swatch(color)));
    repaintScene();
}

void View::adaptToPalette()
{
    gridBrush = ThemeColors::grid(palette());
    for (int i = 0; i < maxChannels; ++i) {
        const QColor shown = ThemeColors::curve(ChannelSet::defaultColor(i), palette());
        if (channels.at(i).color == defaultColors[i])
            setChannelColor(i, shown);
        defaultColors[i] = shown;
    }
}

void View::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        adaptToPalette();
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

void View::enterTriggerLevel(int channel, qreal level)
{
    if (!channels.setTriggerLevel(channel, level))
        return;
    repaintScene();
    emit triggerPositionChanged(channel, level);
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
    paintScene(false);
}

void View::paintScene(bool keepRolled, bool samplesOnly)
{
    if (!samplesOnly)
        ++changes;
    plot.setSize(size(), devicePixelRatioF());
    channels.setColumns(plot.plotArea().width());
    PlotPainter::Scene scene;
    scene.background = palette().color(backgroundRole());
    scene.grid = gridBrush;
    scene.text = palette().color(QPalette::WindowText);
    scene.selection = selectedChannel;
    scene.cursors = cursorColumns;
    scene.reference = &reference;
    // Roll mode keeps one screen: trimmed, the samples span one screen at
    // most. redraw() would then place them from the left edge, but a repaint
    // of the View's own keeps them where they are.
    for (int i = 0; i < channels.usedChannels(); ++i)
        scene.rolled[i] = channels.roll(i, keepRolled);
    channels.clearSamplesChanged();
    const bool wholeWidget = plot.paint(channels, scene);
    // An opaque picture covers the whole widget: whatever lies beneath it
    // need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, !plot.picture().hasAlphaChannel());

    // The channel buttons stand on the strip left of the offset marker. Where
    // nothing in that strip changed, it is left out of the repaint, and so are
    // the buttons with it.
    const QRect markerArea = selectedChannel >= 0
        ? plot.offsetMarker().boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1)
        : QRect();
    const QColor markerColor = selectedChannel >= 0 ? channels.at(selectedChannel).color : QColor();
    if (wholeWidget || markerArea != shownMarkerArea || markerColor != shownMarkerColor) {
        update();
    } else if (samplesOnly && plot.paintedInPlace()) {
        // Only around the old and the new curves, where it changed.
        update(plot.changedArea());
    } else if (samplesOnly) {
        // New samples change the plot's rows only, from a pixel left of its
        // edge (a rolled curve's oldest sample) to the picture's right edge
        // (a sweep's last line runs to the first sample beyond the plot), and
        // the pre-trigger mark under them.
        const QRect area = plot.plotArea();
        const int bottom = channels.preTrigger() > 0 ? height() - 1 : area.bottom();
        update(QRect(QPoint(area.left() - 2, area.top()), QPoint(width() - 1, bottom)));
    } else {
        update(QRect(buttonSize, 0, width() - buttonSize, height()));
    }
    shownMarkerArea = markerArea;
    shownMarkerColor = markerColor;
    emit displayChanged();
}

void View::redrawIfChanged()
{
    if (!plot.shows(size(), devicePixelRatioF(), palette().color(backgroundRole()), gridBrush))
        repaintScene();
    else if (channels.samplesChanged())
        paintScene(true, true);
}

void View::paintEvent(QPaintEvent *event)
{
    // Moved to a screen of another device pixel ratio since the last redraw.
    if (plot.picture().devicePixelRatio() != devicePixelRatioF())
        repaintScene();
    QPainter painter(this);
    // At its own size: at a ratio such as 1.5 a widget of odd size is half a
    // device pixel narrower than the picture, which a copy into rect() scales.
    const QPointF origin(0, 0);
    const QRegion &region = event->region();
    if (region.rectCount() <= 1) {
        painter.drawPixmap(origin, plot.picture());
        return;
    }
    // Clipped to one rectangle at a time, the raster engine copies the
    // picture's rows as they are; clipped to a region of several, it would
    // scale the picture pixel by pixel at a ratio above 1.
    for (const QRect &r : region) {
        painter.setClipRect(r);
        painter.drawPixmap(origin, plot.picture());
    }
}

void View::resizeEvent(QResizeEvent *)
{
    repaintScene();
}

void View::mousePressEvent(QMouseEvent *event)
{
    // With Shift the left button places and grabs the cursors instead.
    if ((event->modifiers() & Qt::ShiftModifier) && event->button() == Qt::LeftButton) {
        const qreal column = event->position().x() - plot.plotArea().left();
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
        if (plot.offsetMarker().containsPoint(lastMousePos, Qt::OddEvenFill))
            dragMode = DragMode::OffsetMarker;
        else if (plot.triggerMarker().containsPoint(lastMousePos, Qt::OddEvenFill))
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
        setCursor(cursorDrag, event->position().x() - plot.plotArea().left());
        return;
    }
    if (selectedChannel < 0 || dragMode == DragMode::None)
        return;
    // A drag stops a marker's length short of the top and bottom lines, so
    // that the marker stays on the plot.
    const int y = event->position().toPoint().y();
    const QRect area = plot.plotArea();
    if (y < area.top() + PlotPainter::markerLength || y > area.bottom() - PlotPainter::markerLength)
        return;

    const int channel = selectedChannel;
    const Channel &c = channels.at(channel);
    const double delta = (lastMousePos.y() - y) / plot.yPixelsPerUnit(c);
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
    if (!channels.setRunning(run))
        return;
    ++changes;
    emit displayChanged();
}

void View::armSingle()
{
    ++changes;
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

void View::setPreTrigger(int percent)
{
    if (channels.setPreTrigger(percent))
        repaintScene();
}

void View::setCursor(int index, qreal column)
{
    if (index < 0 || index >= maxCursors || index > cursorColumns.size() || std::isnan(column))
        return;
    const qreal bounded = qBound(0.0, column, qreal(qMax(0, plot.plotArea().width() - 1)));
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
    if (index < 0 || index >= cursorColumns.size())
        return qQNaN();
    return plot.xAt(channels, channel, cursorColumns.at(index));
}

QList<QPointF> View::visibleSamples(int channel) const
{
    return plot.visibleSamples(channels, channel);
}

void View::fit()
{
    // The span of each channel's visible samples, then of each unit's.
    struct Span
    {
        QString unit;
        double low = qInf();
        double high = -qInf();
    };
    QList<int> fitted;
    QList<Span> spans;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (!channels.at(i).enabled)
            continue;
        Span span {unitOf(channels.at(i).name)};
        for (const QPointF &sample : visibleSamples(i)) {
            if (std::isfinite(sample.y())) {
                span.low = qMin(span.low, sample.y());
                span.high = qMax(span.high, sample.y());
            }
        }
        if (span.low > span.high)
            continue;
        fitted.append(i);
        spans.append(span);
    }
    // A channel without a unit shares its scale with none.
    QList<Span> shared = spans;
    for (Span &s : shared) {
        for (const Span &other : std::as_const(spans)) {
            if (!s.unit.isEmpty() && other.unit == s.unit) {
                s.low = qMin(s.low, other.low);
                s.high = qMax(s.high, other.high);
            }
        }
    }
    for (qsizetype k = 0; k < fitted.size(); ++k) {
        const int channel = fitted.at(k);
        // The channel menu's amplifications, t tenths of a unit per division:
        // the divisions hold a span of t (the largest where nothing fits).
        const double span = shared.at(k).high - shared.at(k).low;
        const double scale
            = ScaleSteps::holding(span / (Channel::divisions * ScaleSteps::amplificationUnit))
            * ScaleSteps::amplificationUnit;
        const double offset = -(shared.at(k).low + shared.at(k).high) / 2;
        setYscale(channel, scale);
        emit yscaleChanged(channel, scale);
        // The scale has set the offset to 0; centring moves it as a drag would.
        if (offset != 0.0) {
            setYOffset(channel, offset);
            emit yOffsetChanged(channel, offset);
        }
    }
}

bool View::canHoldReference() const
{
    const Acquisition state = acquisition();
    if (state != Acquisition::Holding && state != Acquisition::Stopped)
        return false;
    // Asked at every refresh of a readout: whether a curve was drawn, not a
    // copy of its samples.
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (channels.at(i).enabled && !std::isnan(plot.xAt(channels, i, 0)))
            return true;
    }
    return false;
}

void View::holdReference()
{
    if (!canHoldReference())
        return;
    ReferenceSweep::Curves kept;
    for (int i = 0; i < channels.usedChannels(); ++i) {
        if (channels.at(i).enabled)
            kept[size_t(i)] = {visibleSamples(i), plot.xAt(channels, i, 0)};
    }
    reference.hold(kept);
    repaintScene();
}

void View::clearReference()
{
    if (!reference.isHeld())
        return;
    reference.clear();
    repaintScene();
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
            QAction *enable
                = menu.addAction(QIcon(PlotPainter::swatch(c.color)), tr("Enable %1").arg(c.name));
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
    const QPixmap copy = plot.withLegend(channels, palette().color(backgroundRole()));
    if (!copy.isNull())
        QApplication::clipboard()->setPixmap(copy, QClipboard::Clipboard);
}

void View::on_copy_data()
{
    QLocale::setDefault(QLocale::system());
    const QString text = channels.dataText(xLabel, QLocale());
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace morlan::qt::scope
