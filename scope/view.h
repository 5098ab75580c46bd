#ifndef SCOPE_VIEW_H
#define SCOPE_VIEW_H

#include "channel.h"
#include "channelset.h"
#include "curvedecimator.h"
#include "spanwriter.h"

#include <QBrush>
#include <QColor>
#include <QLineF>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>

class QButtonGroup;
class QPainter;
class QPushButton;

namespace morlan::qt::scope {

// A multi-channel oscilloscope widget. The host configures up to sixteen
// channels, hands over (x, y) samples one at a time and calls redraw(),
// typically from a timer; samples are only stored on arrival. The user selects
// a channel with the buttons on the left, drags its offset and trigger markers
// and changes every setting from the context menu; the signals report those
// user changes only, never the host's configuration calls.
//
// The channels, their samples and the store bounds are those of ChannelSet.
// The setters repaint only when they change something.
//
// Values that cannot be placed on the plot are drawn on its edges: a y above
// the plot on the top line, below it on the bottom line, and a y that is not a
// number on the bottom line. Curve segments whose x is not finite are left out.
//
// For measuring, none of which changes the picture until it is used: Run/Stop
// and single shot (stopped, samples offered are discarded, so the picture and
// the stores stay as they were), a pre-trigger share, two vertical cursors
// placed and dragged with Shift held, and a fit of the vertical scales. Keys in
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
    void clearSelection();
    void updateChannelToolTip(int channel);
    void redraw();

    // Redraws only if the picture may have changed since the last redraw: a
    // sample was stored or a store cleared, a setting, the selection, the size
    // or the colours changed. For a host that refreshes on a timer, so that a
    // scope without new data costs nothing.
    void redrawIfChanged();

    // Whether curves are drawn as runs of pixels per column, straight into
    // the picture (or, where its pixels cannot be written directly, from
    // fewer lines), setting the same pixels (the default), or one line per
    // segment. The picture is the same either way; the switch is there to
    // compare.
    void setCurveDecimation(bool enable);
    bool curveDecimation() const { return decimation; }

    // Acquisition, for the trigger source of the reference channel.
    bool isRunning() const { return channels.isRunning(); }
    void setRunning(bool run);
    void armSingle();
    bool isSingleArmed() const { return channels.isSingleArmed(); }
    Acquisition acquisition() const;
    // The first enabled channel in use, whose trigger and time scale a
    // readout shows; 0 when none is enabled.
    int referenceChannel() const;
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
    qreal cursorColumn(int index) const { return cursorColumns.at(index); }
    // The x of the channel's curve under a cursor, as last drawn; NaN when the
    // channel is not drawn.
    qreal cursorX(int index, int channel) const;
    // The channel's value at x, interpolated between its stored samples; NaN
    // outside them.
    qreal valueAt(int channel, qreal x) const;
    // The samples of a channel that the last redraw placed on the plot.
    QList<QPointF> visibleSamples(int channel) const;

    // For each enabled channel in use, the largest amplification of the
    // channel menu at which its visible samples fit the plot, and the offset
    // that centres them; applied and reported as if chosen by the user.
    void fit();

    // Read access for hosts: a channel's settings and samples (index 0 to 15),
    // the number of channels in use and the x-axis label.
    const Channel &channel(int index) const { return channels.at(index); }
    int usedChannels() const { return channels.usedChannels(); }
    QString xAxisLabel() const { return xLabel; }

    // The selected channel, whose markers show and can be dragged; -1 for none.
    int selection() const { return selectedChannel; }
    // The state of the last redraw: the picture that paintEvent shows, the
    // plot's rectangle in it and the row a value of a channel lies on.
    const QPixmap &pixmap() const { return picture; }
    QRect plotArea() const { return plotRect; }
    int rowOf(int channel, qreal value) const { return mapY(channels.at(channel), value); }
    // What the mouse is dragging, until the button is released.
    DragMode activeDrag() const { return dragMode; }

    // The screen points and lines of the last curve drawn: with decimation
    // there are fewer lines than points. Drawn straight into the picture's
    // pixels, the lines are those that set the same pixels: one per column
    // run, and those drawn through the painter; the closing lines included.
    // The points are mapped anew from the curve's samples as they are now.
    QVector<QPointF> lastCurvePoints() const;
    const QVector<QLineF> &lastCurveLines() const { return curveLines; }

    // One pixel wide at any device pixel ratio, which keeps the raster engine
    // on its fast path for thin lines.
    static QPen curvePen(const QColor &color);

public slots:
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
    // cursors or the pre-trigger.
    void displayChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_enable_channel(int channel);
    void on_channelButtonGroup_buttonClicked(int id);

private:
    // clearSelection() without the repaint.
    void deselect();
    // redraw(), but a rolled curve stays right-aligned when `keepRolled`.
    void render(bool keepRolled);
    // A repaint the View makes by itself.
    void repaintScene() { render(true); }
    void drawCursors(QPainter &painter);
    void drawTriggerPoint(QPainter &painter);
    // The cursor nearest to a column within maxDistance pixels, or -1.
    int cursorAt(qreal column, qreal maxDistance) const;
    void runContextMenu(const QPoint &globalPos);

    int mapY(const Channel &c, double value) const;
    void drawGrid(QPainter &painter, const QPen &pen);
    void drawMarkers(QPainter &painter, int channel);
    // `last`: no other curve is drawn after this one. `keepRolled`: as in
    // render().
    void drawChannel(QPainter &painter, int channel, bool last, bool keepRolled);
    // The one place that draws a channel's curve, and the two lines that
    // close it along the zero line to closeTo.
    void drawCurve(
        QPainter &painter, const CurveMapping &curve, const QPointF &closeTo, int zeroY, bool last);

    ChannelSet channels;
    QPolygonF offsetMarkerShape;
    QPolygonF triggerMarkerShape;
    QPixmap picture;
    QRect plotRect;
    int centerY = 0;
    QString xLabel;
    int selectedChannel = 0;
    DragMode dragMode = DragMode::None;
    QPointF lastMousePos;
    QPushButton *channelButtons[maxChannels] = {};
    QButtonGroup *channelButtonGroup = nullptr;

    // Scratch space of the curve drawing where it goes through the painter,
    // kept to spare an allocation per redraw.
    QVector<QPointF> screenPoints;
    QVector<QLineF> curveLines;
    CurveDecimator decimator;
    // How the last curve of the last redraw was mapped, for lastCurvePoints().
    CurveMapping lastCurveMapping;
    int lastCurveChannel = -1;
    // Direct access to the picture's pixels during a redraw, where it has any.
    SpanWriter spans;

    // What the last redraw drew from, beyond the channels and the selection.
    QColor drawnBackground;
    QBrush drawnGrid;
    QRect drawnMarkerArea;
    QColor drawnMarkerColor;
    bool decimation = true;

    // The x at the plot's left edge of each channel's curve as last drawn.
    std::array<double, maxChannels> drawnLeftX;
    QList<qreal> cursorColumns;
    int cursorDrag = -1;
};

} // namespace morlan::qt::scope

#endif // SCOPE_VIEW_H
