#ifndef SCOPE_VIEWTESTACCESS_H
#define SCOPE_VIEWTESTACCESS_H

#include "view.h"

namespace morlan::qt::scope {

// The one way for tests and benchmarks into a View's parts: its channels, its
// plot painter (whose own interface gives the mapping, the markers as drawn,
// the last curve and the decimation switch), the drag under way, and what
// only tests read: the picture, the selection, an armed single shot, a
// cursor's column and the reference's samples. Hosts use the View's public
// interface.
class ViewTestAccess
{
public:
    static const ChannelSet &channels(const View &view) { return view.channels; }
    static const PlotPainter &plot(const View &view) { return view.plot; }
    static PlotPainter &plot(View &view) { return view.plot; }
    static View::DragMode activeDrag(const View &view) { return view.dragMode; }
    // The picture of the last redraw, which paintEvent shows.
    static const QPixmap &pixmap(const View &view) { return view.plot.picture(); }
    // The selected channel, whose markers show and can be dragged; -1 for none.
    static int selection(const View &view) { return view.selectedChannel; }
    static bool isSingleArmed(const View &view) { return view.channels.isSingleArmed(); }
    static qreal cursorColumn(const View &view, int index) { return view.cursorColumns.at(index); }
    // A channel's kept samples; empty without a reference.
    static QList<QPointF> referenceSamples(const View &view, int channel)
    {
        return view.reference.curve(channel).samples;
    }

    // The row a value of a channel lies on, as the last redraw mapped it.
    static int rowOf(const View &view, int channel, double value)
    {
        return view.plot.rowOf(view.channel(channel), value);
    }
    static QVector<QPointF> lastCurvePoints(const View &view)
    {
        return view.plot.lastCurvePoints(view.channels);
    }
};

} // namespace morlan::qt::scope

#endif // SCOPE_VIEWTESTACCESS_H
