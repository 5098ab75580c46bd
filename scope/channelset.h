#ifndef SCOPE_CHANNELSET_H
#define SCOPE_CHANNELSET_H

#include "channel.h"

#include <QColor>
#include <QPolygonF>
#include <QSize>
#include <QString>

#include <array>

namespace morlan::qt::scope {

// The sixteen channels of a scope without the widget: their settings, their
// samples and the rules by which samples are stored and triggers fire. The
// View draws from it and keeps the results of drawing in it (pixels per unit,
// markers); roll mode trims a store here as well.
//
// Store bounds: a channel with a rising or falling edge trigger keeps at most
// maxTriggeredSamples samples per sweep and drops newer ones until it fires
// again. Every other channel keeps at most maxSamples samples and drops its
// oldest ones beyond that; this bounds the channels that no redraw trims (a
// disabled channel, a follower in sweep mode whose source stops firing, a
// channel following itself in sweep mode).
//
// Channel arguments out of 0 to 15 are ignored. The setters return whether
// they changed anything, so that the View repaints only then.
class ChannelSet
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int maxSamples = 100000;
    static constexpr int maxTriggeredSamples = 10000;

    // Channels named "Channel 1" to "Channel 16" in distinct colours, four of
    // them in use.
    ChannelSet();

    static bool isChannel(int channel) { return channel >= 0 && channel < maxChannels; }

    // index 0 to 15.
    const Channel &at(int index) const { return records.at(index); }
    int usedChannels() const { return channelCount; }

    // Bounded to 0 to 16. Channels out of use lose their samples.
    bool setChannelCount(int count);
    bool setName(int channel, const QString &name);
    bool setEnabled(int channel, bool enable);
    bool setYOffset(int channel, double offset);
    bool setXscale(int channel, double scale);
    // Resets the channel's y offset to 0 as well.
    bool setYscale(int channel, double scale);
    // Makes the channel's swatch anew as well.
    bool setColor(int channel, const QColor &color);
    // Joins or leaves the followers of a source and passes the sweep mode on
    // to the channel's own followers. Samples are kept.
    bool setTrigger(int channel, int trigger);
    bool setTriggerLevel(int channel, double level);

    // Only channels in use store samples; an edge crossing fires the channel's
    // trigger, which clears its store and its followers' stores.
    void addSample(int channel, double x, double y);

    // Whether a sample was stored or a store cleared or trimmed since the last
    // clearSamplesChanged(), so that the curves drawn may be out of date.
    bool samplesChanged() const { return changed; }
    void clearSamplesChanged() { changed = false; }

    // The results of drawing, kept with each channel for hit testing and for
    // hosts: pixels per unit for a plot of this size in pixels, and the
    // markers as drawn.
    void setPlotSize(const QSize &size);
    void setMarkers(int channel, const QPolygonF &offsetMarker, const QPolygonF &triggerMarker);
    // Drops the oldest samples until the rest span at most plotWidth pixels,
    // as roll mode shows them.
    void trimToWidth(int channel, int plotWidth);

private:
    void fireTrigger(int channel);
    void setTriggered(int channel, bool flag);

    std::array<Channel, maxChannels> records;
    int channelCount = 4;
    bool changed = true; // nothing drawn yet
};

} // namespace morlan::qt::scope

#endif // SCOPE_CHANNELSET_H
