/*
 * Holds the channels' settings and decides which samples stay. Each sample is compared with the
 * one before it on its channel; crossing the trigger level empties that channel's store and, along
 * the followers sets, those of the channels that follow it directly or through others. Changing a
 * trigger rewires these sets and hands the triggered flag down the same links. The changed flag
 * concerns stores only: a new name, scale or colour leaves it alone.
 */
#include "channelset.h"

#include <QPixmap>

#include <cmath>

namespace morlan::qt::scope {

namespace {

// Equal down to the sign of zero, which a scale divides by; a NaN is never
// the same.
bool same(double a, double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

QPixmap swatch(const QColor &color)
{
    // A QPixmap needs a running QGuiApplication, so a ChannelSet can only be built after one
    // exists.
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

ChannelSet::ChannelSet()
{
    const Qt::GlobalColor colors[maxChannels] = {Qt::red, Qt::green, Qt::blue, Qt::cyan,
        Qt::magenta, Qt::yellow, Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan,
        Qt::darkMagenta, Qt::darkYellow, Qt::white, Qt::black, Qt::red, Qt::green};
    for (int i = 0; i < maxChannels; ++i) {
        Channel &c = records[i];
        c.color = colors[i];
        c.swatch = swatch(c.color);
        c.name = QStringLiteral("Channel %1").arg(i + 1);
    }
}

bool ChannelSet::setChannelCount(int count)
{
    // Only the records that exist can be in use.
    const int bounded = qBound(0, count, int(maxChannels));
    if (bounded == channelCount)
        return false;
    channelCount = bounded;
    // When the count grows, these stores are already empty, because addSample() refuses channels
    // out of use. Settings, follower links and previousY survive, so a channel comes back as it
    // was, without its samples.
    for (int i = channelCount; i < maxChannels; ++i) {
        if (!records[i].samples.isEmpty()) {
            records[i].samples.clear();
            changed = true;
        }
    }
    return true;
}

bool ChannelSet::setName(int channel, const QString &name)
{
    if (!isChannel(channel) || records[channel].name == name)
        return false;
    records[channel].name = name;
    return true;
}

bool ChannelSet::setEnabled(int channel, bool enable)
{
    if (!isChannel(channel) || records[channel].enabled == enable)
        return false;
    records[channel].enabled = enable;
    return true;
}

bool ChannelSet::setYOffset(int channel, double offset)
{
    if (!isChannel(channel) || same(records[channel].yOffset, offset))
        return false;
    records[channel].yOffset = offset;
    return true;
}

bool ChannelSet::setXscale(int channel, double scale)
{
    if (!isChannel(channel) || same(records[channel].xscale, scale))
        return false;
    records[channel].xscale = scale;
    return true;
}

bool ChannelSet::setYscale(int channel, double scale)
{
    if (!isChannel(channel))
        return false;
    Channel &c = records[channel];
    // The same scale still counts as a change while an offset is set: with offset 2 and scale 1,
    // setting scale 1 again moves the offset to 0 and returns true.
    if (same(c.yOffset, 0.0) && same(c.yscale, scale))
        return false;
    c.yOffset = 0.0;
    c.yscale = scale;
    return true;
}

bool ChannelSet::setColor(int channel, const QColor &color)
{
    if (!isChannel(channel) || records[channel].color == color)
        return false;
    records[channel].color = color;
    records[channel].swatch = swatch(color);
    return true;
}

bool ChannelSet::setTrigger(int channel, int trigger)
{
    // The same code again would leave the same followers and flags.
    if (!isChannel(channel) || records[channel].trigger == trigger)
        return false;
    Channel &c = records[channel];
    // Leaving the old source must come before setTriggered(). If channels 1 and 2 follow each
    // other and 1 is switched off, the walk then goes from 1 to 2 and ends; with the old link in
    // place it would return to 1 without end.
    if (isChannel(c.trigger))
        records[c.trigger].followers.remove(channel);
    c.trigger = trigger;
    if (trigger == TriggerOff) {
        setTriggered(channel, false);
    } else if (trigger == TriggerRisingEdge || trigger == TriggerFallingEdge) {
        setTriggered(channel, true);
    } else if (isChannel(trigger)) {
        // Taken before joining the followers, so that a channel following
        // itself keeps its flag and the walk below stays finite.
        setTriggered(channel, records[trigger].triggered);
        records[trigger].followers.insert(channel);
    }
    return true;
}

bool ChannelSet::setTriggerLevel(int channel, double level)
{
    if (!isChannel(channel) || same(records[channel].triggerLevel, level))
        return false;
    records[channel].triggerLevel = level;
    return true;
}

// Passes the flag down whole chains: if 3 follows 2 and 2 follows 1, setting 1 sets all three. The
// index is not checked here.
void ChannelSet::setTriggered(int channel, bool flag)
{
    Channel &c = records[channel];
    c.triggered = flag;
    for (const int follower : std::as_const(c.followers))
        setTriggered(follower, flag);
}

void ChannelSet::addSample(int channel, double x, double y)
{
    // The enabled setting plays no part: a disabled channel in use still stores samples and fires.
    if (channel < 0 || channel >= channelCount)
        return;
    Channel &c = records[channel];
    switch (c.trigger) {
    case TriggerRisingEdge:
        // A value equal to the level counts as above it. With level 1, going from 0.5 to 1 fires,
        // and 1.2 after that does not. Firing comes before storing, so the crossing sample is the
        // first of the new sweep and finds room even if the store was full.
        if (c.previousY < c.triggerLevel && y >= c.triggerLevel)
            fireTrigger(channel);
        if (c.samples.size() < maxTriggeredSamples) {
            c.samples.append(QPointF(x, y));
            changed = true;
        }
        break;
    case TriggerFallingEdge:
        // With level 1, going from 1 to 0.9 fires, while 1.2 to 1 does not.
        if (c.previousY >= c.triggerLevel && y < c.triggerLevel)
            fireTrigger(channel);
        if (c.samples.size() < maxTriggeredSamples) {
            c.samples.append(QPointF(x, y));
            changed = true;
        }
        break;
    // Followers store here too and are emptied when their source fires. A follower's sample added
    // just before the source's crossing sample is therefore lost, and one added just after it is
    // kept.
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
    // Updated even when a full store dropped the sample; otherwise the next crossing would be
    // judged against an old value.
    c.previousY = y;
}

void ChannelSet::fireTrigger(int channel)
{
    // Each channel is in at most one followers set and an edge-triggered
    // channel in none, so this walks a tree and cannot come back.
    Channel &c = records[channel];
    c.samples.clear();
    changed = true;
    for (const int follower : std::as_const(c.followers))
        fireTrigger(follower);
}

void ChannelSet::setPlotSize(const QSize &size)
{
    for (Channel &c : records) {
        // The plot spans ten times the scale: with xscale 0.5 and a width of 500 pixels, one unit
        // takes 100 pixels. The scale setters do not update this, so it must be called again after
        // them.
        c.xPixelsPerUnit = (1.0 / (c.xscale * 10.0)) * size.width();
        c.yPixelsPerUnit = (1.0 / (c.yscale * 10.0)) * size.height();
    }
}

void ChannelSet::setMarkers(
    int channel, const QPolygonF &offsetMarker, const QPolygonF &triggerMarker)
{
    if (!isChannel(channel))
        return;
    records[channel].offsetMarker = offsetMarker;
    records[channel].triggerMarker = triggerMarker;
}

void ChannelSet::trimToWidth(int channel, int plotWidth)
{
    if (!isChannel(channel))
        return;
    SampleStore &samples = records[channel].samples;
    const double xPixelsPerUnit = records[channel].xPixelsPerUnit;
    // Relies on the last setPlotSize(). At 100 pixels per unit and a width of 500, samples from x
    // = 0 to 6 in steps of 1 lose only the first, as 500 is not above 500.
    while (!samples.isEmpty()
        && (samples.last().x() - samples.first().x()) * xPixelsPerUnit > plotWidth) {
        samples.removeFirst();
        changed = true;
    }
}

} // namespace morlan::qt::scope
