#ifndef SCOPE_VIEW_H
#define SCOPE_VIEW_H

#include "channel.h"
#include "channelset.h"
#include "plotpainter.h"
#include "referencesweep.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QPushButton;

namespace morlan::qt::scope {

// A multi-channel oscilloscope widget. The host configures up to sixteen
// channels and hands over (x, y) samples one at a time; samples are only
// stored on arrival. A host that refreshes on a timer, as the motor windows
// do, calls redrawIfChanged(), which draws only when something has changed;
// redraw() draws at once. The user selects a channel with the buttons on the
// left, drags its offset and trigger markers and changes every setting from
// the context menu; the signals report those user changes only, never the
// host's configuration calls.
//
// The channels, their samples and the store bounds are those of ChannelSet;
// PlotPainter draws them. The setters repaint only when they change something.
//
// Values that cannot be placed on the plot are drawn on its edges: a y above
// the plot on the top line, below it on the bottom line, and a y that is not a
// number on the bottom line. Curve segments whose x is not finite are left out.
//
// For measuring, none of which changes the picture until it is used: Run/Stop
// and single shot (stopped, samples offered are discarded, so the picture and
// the stores stay as they were), a pre-trigger share, two vertical cursors
// placed and dragged with Shift held, a fit of the vertical scales, a trigger
// level entered as a number, and a reference sweep kept from a held or
// stopped sweep and drawn beneath the live curves until cleared. Keys in
// the focused View: Space runs or stops, S arms a single shot, F fits, Escape
// removes the cursors. A curve that has rolled keeps its newest sample on the
// right edge in every repaint the View makes by itself (redrawIfChanged(), the
// setters, resizing); redraw() draws exactly as documented above.
class View : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxChannels = ChannelSet::maxChannels;
    static constexpr int maxSamples = ChannelSet::maxSamples;
    static constexpr int maxTriggeredSamples = ChannelSet::maxTriggeredSamples;

    // What a press on the plot grabbed.
    enum class DragMode { None, OffsetMarker, TriggerMarker };
    Q_ENUM(DragMode)

    View();
    ~View() override;

    // Channel arguments out of 0 to 15 are ignored.
    void setChannelCount(int count);
    void setChannelName(int channel, const QString &name);
    void setXLabel(const QString &label);
    void setChannelEnabled(int channel, bool enable);
    void addSample(int channel, qreal x, qreal y);
    void setYOffset(int channel, qreal offset);
    void setXscale(int channel, qreal scale);
    // Resets the channel's y offset to 0 as well.
    void setYscale(int channel, qreal scale);
    void setChannelColor(int channel, const QColor &color);
    void setTrigger(int channel, int trigger);
    // The level an edge trigger fires at, in y units; the user sets it by
    // dragging the trigger marker.
    void setTriggerLevel(int channel, qreal level);
    // The level as if the user had dragged the marker there, reported by
    // triggerPositionChanged() when it changes: for a level typed in.
    void enterTriggerLevel(int channel, qreal level);
    void clearSelection();
    void updateChannelToolTip(int channel);

    // Redraws only if the picture may have changed since the last redraw: a
    // sample was stored or a store cleared, a setting, the selection, the size
    // or the colours changed. For a host that refreshes on a timer, so that a
    // scope without new data costs nothing.
    void redrawIfChanged();

    // Acquisition, for the trigger source of the reference channel.
    bool isRunning() const { return channels.isRunning(); }
    void setRunning(bool run);
    void armSingle();
    Acquisition acquisition() const;
    // The first enabled channel in use, whose trigger and time scale a
    // readout shows; 0 when none is enabled.
    int referenceChannel() const { return channels.referenceChannel(); }
    int triggerSource(int channel) const { return channels.triggerSource(channel); }

    // Share of the screen shown before a firing, in percent: one of
    // preTriggerShares. Above 0 the trigger point is marked under the plot.
    static constexpr int preTriggerShares[] = {0, 10, 25, 50};
    void setPreTrigger(int percent);
    int preTrigger() const { return channels.preTrigger(); }

    // Up to two cursors, as pixel columns counted from the plot's left edge.
    static constexpr int maxCursors = 2;
    void setCursor(int index, qreal column);
    void clearCursors();
    int cursorCount() const { return int(cursorColumns.size()); }
    // The x of the channel's curve under a cursor, as last drawn; NaN when the
    // channel is not drawn.
    qreal cursorX(int index, int channel) const;
    // The channel's value at x, interpolated between its stored samples; NaN
    // outside them.
    qreal valueAt(int channel, qreal x) const { return channels.valueAt(channel, x); }
    // The samples of a channel that the last redraw placed on the plot.
    QList<QPointF> visibleSamples(int channel) const;

    // For each enabled channel in use, the largest amplification of the
    // channel menu at which its visible samples fit the plot, and the offset
    // that centres them; applied and reported as if chosen by the user.
    // Channels with the same unit (in the last brackets of their names) share
    // one scale and offset that fit all of them, so that they keep one zero
    // line.
    void fit();

    // Whether there is a sweep to keep as a reference: held or stopped, with
    // a curve on the plot.
    bool canHoldReference() const;
    // Keeps every channel's curve as shown, replacing a reference held; its
    // curves are drawn from the plot's left edge in the channels' current
    // scales, beneath the live ones, in their colours halfway to the
    // background. Nothing happens unless canHoldReference().
    void holdReference();
    void clearReference();
    bool hasReference() const { return reference.isHeld(); }

    // Read access for hosts: a channel's settings and samples (index 0 to 15),
    // the number of channels in use and the x-axis label.
    const Channel &channel(int index) const { return channels.at(index); }
    int usedChannels() const { return channels.usedChannels(); }
    QString xAxisLabel() const { return xLabel; }

    // The plot's rectangle in the picture of the last redraw.
    QRect plotArea() const { return plot.plotArea(); }
    // Counts the changes of what a readout shows besides what follows the
    // samples (the acquisition state, the values at the cursors): settings,
    // names, the run state, cursors, the pre-trigger, the reference, size and
    // colours. A redraw for new samples alone leaves it as it was.
    quint64 settingsChanges() const { return changes; }

public slots:
    void redraw();
    // The picture with a legend of the enabled channels in use, and their
    // samples as tab-separated text in the system locale. Neither copies
    // anything without an enabled channel; the data copies nothing while one
    // of them has no samples.
    void on_copy_image();
    void on_copy_data();

signals:
    void triggerChanged(int channel, int trigger);
    void triggerPositionChanged(int channel, qreal yoffset);
    void channelEnabled(int channel, bool enable);
    void xscaleChanged(int channel, qreal scale);
    void yscaleChanged(int channel, qreal scale);
    void yOffsetChanged(int channel, qreal yoffset);
    void colorChanged(int channel, quint32 color);
    // Anything a readout shows may have changed: a redraw, the run state, the
    // cursors, the pre-trigger or the reference.
    void displayChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void on_enable_channel(int channel);
    void on_channelButtonGroup_buttonClicked(int id);

private:
    friend class ViewTestAccess;

    // clearSelection() without the repaint.
    void deselect();
    // redraw(), but a rolled curve stays right-aligned when `keepRolled`;
    // `samplesOnly`: nothing but the samples changed since the last one.
    void paintScene(bool keepRolled, bool samplesOnly = false);
    // A repaint the View makes by itself.
    void repaintScene() { paintScene(true); }
    // The cursor nearest to a column within maxDistance pixels, or -1.
    int cursorAt(qreal column, qreal maxDistance) const;
    void runContextMenu(const QPoint &globalPos);
    // The grid's brush from the palette (ThemeColors::grid), and channels that
    // still have their default colour take it as it reads on the palette
    // (ThemeColors::curve).
    void adaptToPalette();

    ChannelSet channels;
    PlotPainter plot;
    QString xLabel;
    int selectedChannel = 0;
    DragMode dragMode = DragMode::None;
    QPointF lastMousePos;
    QPushButton *channelButtons[maxChannels] = {};
    QButtonGroup *channelButtonGroup = nullptr;
    // The offset marker's strip as last shown, to spare the buttons a repaint.
    QRect shownMarkerArea;
    QColor shownMarkerColor;
    QList<qreal> cursorColumns;
    int cursorDrag = -1;
    ReferenceSweep reference;
    // As adaptToPalette() last gave them.
    QBrush gridBrush;
    std::array<QColor, maxChannels> defaultColors;
    quint64 changes = 0;
};

} // namespace morlan::qt::scope

#endif // SCOPE_VIEW_H
