#ifndef SCOPE_VIEW_H
#define SCOPE_VIEW_H

#include "channel.h"
#include "curvedecimator.h"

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

class QButtonGroup;
class QPainter;
class QPushButton;

class TestScopeView;
class TestScopeInteraction;
class TestChannelMenu;
class TestScopeDecimation;

namespace morlan::qt::scope {

class ChannelMenu;

// A multi-channel oscilloscope widget. The host configures up to sixteen
// channels, hands over (x, y) samples one at a time and calls redraw(),
// typically from a timer; samples are only stored on arrival. The user selects
// a channel with the buttons on the left, drags its offset and trigger markers
// and changes every setting from the context menu; the signals report those
// user changes only, never the host's configuration calls.
//
// Store bounds: a channel with a rising or falling edge trigger keeps at most
// maxTriggeredSamples samples per sweep and drops newer ones until it fires
// again. Every other channel keeps at most maxSamples samples and drops its
// oldest ones beyond that; this bounds the channels that no redraw trims (a
// disabled channel, a follower in sweep mode whose source stops firing, a
// channel following itself in sweep mode).
//
// Values that cannot be placed on the plot are drawn on its edges: a y above
// the plot on the top line, below it on the bottom line, and a y that is not a
// number on the bottom line. Curve segments whose x is not finite are left out.
class View : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxChannels = 16;
    static constexpr int maxSamples = 100000;
    static constexpr int maxTriggeredSamples = 10000;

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
    void setYscale(int channel, qreal scale);
    void setChannelColor(int channel, const QColor &color);
    void setTrigger(int channel, int trigger);
    void clearSelection();
    void updateChannelToolTip(int channel);
    void redraw();

    // Redraws only if the picture may have changed since the last redraw: a
    // sample was stored or a store cleared, a setting, the selection, the size
    // or the colours changed. For a host that refreshes on a timer, so that a
    // scope without new data costs nothing.
    void redrawIfChanged();

    // Whether curves with several points per pixel column are drawn from fewer
    // lines that set the same pixels (the default), or one line per segment.
    // The picture is the same either way; the switch is there to compare.
    void setCurveDecimation(bool enable);
    bool curveDecimation() const { return decimation; }

    // Read access for hosts: a channel's settings and samples (index 0 to 15),
    // the number of channels in use and the x-axis label.
    const Channel &channel(int index) const { return channels.at(index); }
    int usedChannels() const { return channelCount; }
    QString xAxisLabel() const { return xLabel; }

signals:
    void triggerChanged(int channel, int trigger);
    void triggerPositionChanged(int channel, qreal yoffset);
    void channelEnabled(int channel, bool enable);
    void xscaleChanged(int channel, qreal scale);
    void yscaleChanged(int channel, qreal scale);
    void yOffsetChanged(int channel, qreal yoffset);
    void colorChanged(int channel, quint32 color);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_enable_channel(int channel);
    void on_channelButtonGroup_buttonClicked(int id);
    void on_copy_image();
    void on_copy_data();

private:
    friend class ChannelMenu;
    friend class ::TestScopeView;
    friend class ::TestScopeInteraction;
    friend class ::TestChannelMenu;
    friend class ::TestScopeDecimation;

    static bool isChannel(int channel) { return channel >= 0 && channel < maxChannels; }
    // channelCount bounded to the records that exist.
    int channelsInUse() const;

    void fireTrigger(int channel);
    void setTriggered(int channel, bool flag);
    void runContextMenu(const QPoint &globalPos);

    int mapY(const Channel &c, double value) const;
    void drawGrid(QPainter &painter, const QPen &pen);
    void drawMarkers(QPainter &painter, Channel &c);
    void drawChannel(QPainter &painter, Channel &c);
    // The one place that draws a channel's curve through its screen points.
    void drawCurve(QPainter &painter, const QVector<QPointF> &points);
    // One pixel wide at any device pixel ratio, which keeps the raster engine
    // on its fast path for thin lines.
    static QPen curvePen(const QColor &color);

    QVector<Channel> channels;
    int channelCount = 4;
    QPolygonF offsetMarkerShape;
    QPolygonF triggerMarkerShape;
    QPixmap picture;
    QRect plotRect;
    int centerY = 0;
    QString xLabel;
    int selectedChannel = 0;
    int dragMode = 0; // 0 none, 1 offset marker, 2 trigger marker
    QPointF lastMousePos;
    QColor defaultColors[maxChannels];
    QString defaultNames[maxChannels];
    QPushButton *channelButtons[maxChannels] = {};
    QButtonGroup *channelButtonGroup = nullptr;

    // Scratch space of the curve drawing, kept to spare an allocation per redraw.
    QVector<QPointF> screenPoints;
    QVector<QLineF> curveLines;
    CurveDecimator decimator;

    // What the last redraw drew from, beyond the channels and the selection.
    bool changed = true;
    QColor drawnBackground;
    QBrush drawnGrid;
    bool decimation = true;
};

} // namespace morlan::qt::scope

#endif // SCOPE_VIEW_H
