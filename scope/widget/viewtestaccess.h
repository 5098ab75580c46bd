#ifndef SCOPE_VIEWTESTACCESS_H
#define SCOPE_VIEWTESTACCESS_H

#include "view.h"

namespace morlan::qt::scope {

// The one way for tests and benchmarks into a View's parts: its channels, its
// plot painter (whose own interface gives the mapping, the markers as drawn,
// the last curve and the decimation switch) and the drag under way. Hosts use
// the View's public interface.
class ViewTestAccess
{
public:
    static const ChannelSet &channels(const View &view) { return view.channels; }
    static const PlotPainter &plot(const View &view) { return view.plot; }
    static PlotPainter &plot(View &view) { return view.plot; }
    static View::DragMode activeDrag(const View &view) { return view.dragMode; }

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
