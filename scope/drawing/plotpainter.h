#ifndef SCOPE_PLOTPAINTER_H
#define SCOPE_PLOTPAINTER_H

#include "channelset.h"
#include "curvecache.h"
#include "curvedecimator.h"
#include "curvemapping.h"
#include "linereducer.h"
#include "referencesweep.h"
#include "spanwriter.h"
#include "timebins.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QVector>

#include <array>
#include <vector>

class QPainter;

namespace morlan::qt::scope {

// Draws a scope's picture from its channels: the grid, a reference sweep
// while one is held, the selected channel's markers, the curves, the
// pre-trigger mark and the cursors. It reads the
// channels only, and keeps what the picture was drawn with, for hit testing
// and measuring: the plot's rectangle, the mapping of x and y to columns and
// rows, the markers as drawn and the x at the left edge of each curve.
//
// A curve in sweep mode runs from the left edge until the first sample beyond
// the right edge; one in roll mode from its newest sample on the right edge
// back to its oldest. Both are closed by two lines along the zero line back to
// the edge they started from, unless the curve ended beyond the right edge.
// A value is drawn on the row it maps to, truncated, on the top line when above
// the plot and on the bottom line when below it or not a number; segments
// whose x is not finite are left out.
//
// Curves go straight into the picture's pixels where they can be written
// directly (CurveDecimator), through the painter with fewer lines elsewhere
// (LineReducer), setting the pixels of one drawLine per segment either way.
class PlotPainter
{
    Q_DECLARE_TR_FUNCTIONS(PlotPainter)

public:
    static constexpr int maxChannels = ChannelSet::maxChannels;
    // The plot's top line, in pixels from the picture's top edge.
    static constexpr int topMargin = 2;
    // The markers are triangles of this length pointing at the plot's edge.
    static constexpr int markerLength = 9;

    // What a picture shows besides the channels' settings and samples.
    struct Scene
    {
        QColor background;
        QBrush grid;
        QColor text; // the pre-trigger mark and the cursors
        int selection = -1; // whose markers show; -1 for none
        std::array<bool, maxChannels> rolled {}; // drawn in roll mode
        QList<qreal> cursors; // columns from the plot's left edge
        // Drawn beneath the curves, lighter, when held.
        const ReferenceSweep *reference = nullptr;
    };

    PlotPainter();

    // One pixel wide at any device pixel ratio, which keeps the raster engine
    // on its fast path for thin lines.
    static QPen curvePen(const QColor &color);
    // A 12 x 12 square in a channel's colour, for its button, menu and legend.
    static QPixmap swatch(const QColor &color);
    // A channel's reference curve: its colour halfway to the background.
    static QColor referenceColor(const QColor &color, const QColor &background);

    // Lays the plot out for a picture of this size, which paint() draws with
    // `ratio` device pixels to a pixel: curves, grid and markers one device
    // pixel wide.
    void setSize(const QSize &size, qreal ratio = 1.0);
    QRect plotArea() const { return plotRect; }

    // Draws the picture. One of the right size that nobody else holds is
    // painted over rather than made anew. True when the whole picture is new
    // to whoever shows it: made anew, or on another background.
    bool paint(const ChannelSet &channels, const Scene &scene);
    const QPixmap &picture() const { return image; }
    // Whether the last paint painted the picture over in place, and where, in
    // the picture's own pixels, it may have changed it then: around the
    // pixels the last curves set and those the new ones set. The whole
    // picture otherwise.
    bool paintedInPlace() const { return erased; }
    const QRegion &changedArea() const { return changed; }
    // Whether the picture is of this size and ratio and was drawn with these
    // colours.
    bool shows(const QSize &size, qreal ratio, const QColor &background, const QBrush &grid) const;
    // The picture with a legend under it: each enabled channel in use with its
    // swatch and scales, and a line on the reference when one was drawn; at
    // the picture's device pixel ratio. Null without such a channel.
    QPixmap withLegend(const ChannelSet &channels, const QColor &background) const;

    // The mapping of the last paint for a channel with these settings.
    double xPixelsPerUnit(const Channel &c) const;
    double yPixelsPerUnit(const Channel &c) const;
    int rowOf(const Channel &c, double value) const;
    // The selected channel's markers as drawn, for hit testing: empty without
    // a selection, the trigger marker also while that channel's trigger is off.
    const QPolygonF &offsetMarker() const { return drawnOffsetMarker; }
    const QPolygonF &triggerMarker() const { return drawnTriggerMarker; }
    // The x at a column counted from the plot's left edge on a channel's curve
    // as last drawn; NaN when the channel was not drawn.
    double xAt(const ChannelSet &channels, int channel, double column) const;
    // The samples of a channel that the last paint placed on the plot.
    QList<QPointF> visibleSamples(const ChannelSet &channels, int channel) const;

    // Whether curves are drawn as runs of pixels per column, straight into the
    // picture (or, where its pixels cannot be written directly, from fewer
    // lines), setting the same pixels (the default), or one line per segment.
    // The picture is the same either way; the switch is there to compare.
    void setDecimation(bool enable) { decimation = enable; }
    bool decimates() const { return decimation; }
    // Whether a sweep's curve written as runs is kept (CurveCache), so that
    // the next paint writes the same runs again and steps only the samples
    // that came since, as long as its mapping and the samples it showed stay,
    // and a rolled curve's samples are kept summarised per x (TimeBins), so
    // that each paint maps each x once (the default); or every sample is
    // stepped at every paint. The picture is the same either way.
    void setIncremental(bool enable);
    bool isIncremental() const { return incremental; }
    // Whether a picture painted over with the same grid and markers puts the
    // background back only over the pixels the last curves set (the default),
    // or is filled whole at every paint. The picture is the same either way.
    void setRepaintInPlace(bool enable) { inPlace = enable; }
    bool repaintsInPlace() const { return inPlace; }
    // The points and lines of the last curve drawn: with decimation there are
    // fewer lines than points. Drawn straight into the picture's pixels, the
    // lines are those that set the same pixels: one per column run, and those
    // drawn through the painter; the closing lines included. The points are
    // mapped anew from the curve's samples as they are now.
    QVector<QPointF> lastCurvePoints(const ChannelSet &channels) const;
    const QVector<QLineF> &lastCurveLines() const { return curveLines; }

    // The grid's i-th vertical and j-th horizontal line (1 to divisions - 1),
    // the left one and the bottom one first.
    int gridColumn(int i) const;
    int gridRow(int j) const;

private:
    // What a paint draws beside the grid and the curves, which a picture
    // painted over keeps where it is the same as last time.
    struct Decor
    {
        QRect plot;
        QColor text;
        QList<qreal> cursors;
        int selection = -1;
        QColor selectionColor;
        int offsetRow = 0;
        int triggerRow = 0;
        int triggerPoint = 0; // the pre-trigger share marked, or 0
        bool opaque = false; // never equal when not
        bool operator==(const Decor &other) const;
    };
    Decor decorOf(const ChannelSet &channels, const Scene &scene) const;
    // False when it went through the painter rather than as runs. Written as
    // runs, only within these device rectangles where given: where the
    // background was put back.
    bool drawGrid(QPainter &painter, const QPen &pen, const std::vector<QRect> *within = nullptr);
    void drawMarkers(QPainter &painter, const Channel &c);
    // `last`: no other curve is drawn after this one.
    void drawChannel(
        QPainter &painter, const ChannelSet &channels, int channel, bool rolled, bool last);
    // The one place that draws a channel's curve, and the two lines that
    // close it along the zero line to closeTo; `cache` keeps a sweep's curve
    // and `bins` a rolled curve's samples per time for the next paint, of
    // `samples`, the store the curve maps.
    void drawCurve(QPainter &painter, const CurveMapping &curve, const QPointF &closeTo,
        int zeroY, bool last, CurveCache &cache, TimeBins &bins, const SampleStore &samples);
    // Each enabled channel's reference curve from the left edge, without the
    // closing lines and without touching the last curve's lines.
    void drawReference(QPainter &painter, const ChannelSet &channels,
        const ReferenceSweep &reference, const QColor &background);
    void drawTriggerPoint(QPainter &painter, const ChannelSet &channels, const QColor &color);
    void drawCursors(QPainter &painter, const Scene &scene);

    QSize pictureSize;
    qreal pictureRatio = 1.0;
    QRect plotRect;
    int centerY = 0;
    QPixmap image;
    // What the last paint drew from, beyond the channels and the scene.
    QColor drawnBackground;
    QBrush drawnGrid;
    bool drawnReference = false;
    Decor drawnDecor;
    // The background's value in the picture's pixels, as the last fill wrote it.
    quint32 backgroundValue = 0;
    bool erased = false;
    QRegion changed;
    // Where the last curves were, as SpanWriter::traceBands() gives it, in
    // device pixels.
    std::vector<QRect> lastBands;
    // Around each stretch of the last and the new curves (addTraceRects()).
    std::vector<QRect> changedRects;

    QPolygonF offsetMarkerShape;
    QPolygonF triggerMarkerShape;
    QPolygonF drawnOffsetMarker;
    QPolygonF drawnTriggerMarker;
    // The x at the plot's left edge of each channel's curve as last drawn.
    std::array<double, maxChannels> drawnLeftX;

    bool decimation = true;
    bool incremental = true;
    bool inPlace = true;
    std::array<CurveCache, maxChannels> curveCaches;
    std::array<TimeBins, maxChannels> timeBins;
    // Direct access to the picture's pixels during a paint, where it has any.
    SpanWriter spans;
    CurveDecimator decimator;
    LineReducer reducer;
    // Scratch space of the curve drawing where it goes through the painter,
    // kept to spare an allocation per paint.
    QVector<QPointF> screenPoints;
    QVector<QPointF> binPoints; // TimeBins::points()' buffer
    QVector<QLineF> curveLines;
    QVector<QLineF> referenceLines;
    // How the last curve of the last paint was mapped, for lastCurvePoints().
    CurveMapping lastCurveMapping;
    int lastCurveChannel = -1;
};

} // namespace morlan::qt::scope

#endif // SCOPE_PLOTPAINTER_H
