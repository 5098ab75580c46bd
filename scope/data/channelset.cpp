/*
 * Decides which offered samples each channel stores and when triggers clear the stores to begin a
 * new sweep. A sample enters through addSample(), which tests for an edge, stores the sample, adds
 * it to the pre-trigger history and then checks whether a single shot is done. Follow codes are
 * held twice, as a channel's trigger and in its source's followers set, and setTrigger() keeps the
 * two in step so that firings and sweep mode can be passed down recursively. Roll mode, single
 * shots and sweep completion share beyond(), so they depend on the column count set for the plot.
 */
#include "channelset.h"

#include <algorithm>
#include <cmath>

namespace morlan::qt::scope {

namespace {

// Equal down to the sign of zero, which a scale divides by; a NaN is never
// the same.
bool same(double a, double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

ChannelSet::ChannelSet()
{
    // NaN stands for a sweep that starts at its first stored sample.
    origin.fill(qQNaN());
    for (int i = 0; i < maxChannels; ++i) {
        Channel &c = records[i];
        c.color = defaultColor(i);
        c.name = QStringLiteral("Channel %1").arg(i + 1);
    }
}

QColor ChannelSet::defaultColor(int channel)
{
    static constexpr Qt::GlobalColor colors[maxChannels] = {Qt::red, Qt::green, Qt::blue, Qt::cyan,
        Qt::magenta, Qt::yellow, Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan,
        Qt::darkMagenta, Qt::darkYellow, Qt::white, Qt::black, Qt::red, Qt::green};
    return isChannel(channel) ? QColor(colors[channel]) : QColor();
}

bool ChannelSet::setChannelCount(int count)
{
    // Only the records that exist can be in use.
    const int bounded = qBound(0, count, int(maxChannels));
    if (bounded == channelCount)
        return false;
    channelCount = bounded;
    // Going from 4 channels to 2 empties 2 to 15. When the count grows, the stores visited are
    // empty already, as addSample() refuses channels out of use, so the changed flag stays as it
    // was.
    for (int i = channelCount; i < maxChannels; ++i) {
        if (!records[i].samples.isEmpty())
            changed = true;
        startOver(i);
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
    // The offset belongs to the test: the same scale again still counts as a change while there is
    // an offset to reset.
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
    return true;
}

bool ChannelSet::setTrigger(int channel, int trigger)
{
    // The same code again would leave the same followers and flags.
    if (!isChannel(channel) || records[channel].trigger == trigger)
        return false;
    Channel &c = records[channel];
    // Must come before the code is overwritten, which alone tells whose set holds this channel. It
    // also opens a loop before setTriggered() walks it: with 0 and 1 following each other,
    // switching 0 off takes it out of 1's set, so the walk goes 0, 1 and ends.
    if (isChannel(c.trigger))
        records[c.trigger].followers.remove(channel);
    c.trigger = trigger;
    fired[channel] = false;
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

void ChannelSet::setTriggered(int channel, bool flag)
{
    Channel &c = records[channel];
    // Only entering sweep mode forgets the rolled state; passing the flag on to a channel already
    // sweeping leaves it alone.
    if (flag && !c.triggered)
        rolled[channel] = false;
    if (!flag)
        history[channel].clear();
    c.triggered = flag;
    for (const int follower : std::as_const(c.followers))
        setTriggered(follower, flag);
}

void ChannelSet::addSample(int channel, double x, double y)
{
    if (channel < 0 || channel >= channelCount)
        return;
    Channel &c = records[channel];
    // Stopped, the stores keep the picture; only the edge detection follows.
    if (!running && !(x <= stopX)) {
        // A comparison with NaN is false, so after a plain stop every sample ends here. After a
        // shot that stopped at x = 50, a follower's sample at 48 is still stored and one at 51 is
        // not.
        c.previousY = y;
        return;
    }
    switch (c.trigger) {
    case TriggerRisingEdge:
    case TriggerFallingEdge: {
        // The level itself counts as the upper side. With a level of 1, going from 0.9 to 1.0 is a
        // rising edge and from 1.0 to 1.2 is none; from 1.0 to 0.9 is a falling one.
        const bool crossed = c.trigger == TriggerRisingEdge
            ? c.previousY < c.triggerLevel && y >= c.triggerLevel
            : c.previousY >= c.triggerLevel && y < c.triggerLevel;
        // Fires before storing, as firing empties the store: the crossing sample then goes into
        // the new sweep.
        if (crossed)
            fireTrigger(channel, x);
        if (c.samples.size() < maxTriggeredSamples) {
            c.samples.append(QPointF(x, y));
            changed = true;
        }
        break;
    }
    default:
        // Time running backwards means the host started over.
        if (!c.samples.isEmpty() && c.samples.last().x() > x)
            startOver(channel);
        // A single shot without a trigger stops before the screen overflows.
        if (single && channel == singleChannel && !c.triggered && !c.samples.isEmpty()
            && beyond(channel, c.samples.first().x(), x, screenColumns)) {
            // This sample would be the first beyond the screen and is not stored. NaN as the stop
            // position also ends storing for the other channels at once.
            endSingle(qQNaN());
            c.previousY = y;
            return;
        }
        c.samples.append(QPointF(x, y));
        if (c.samples.size() > maxSamples)
            c.samples.removeFirst(c.samples.size() - maxSamples);
        changed = true;
        break;
    }
    // Updated only after the edge test, which needs the y before this one; the early returns above
    // set it themselves.
    c.previousY = y;
    if (c.triggered && preTriggerPercent > 0)
        keepHistory(channel, QPointF(x, y));
    // Checked after storing, because completion is judged by the newest stored sample.
    if (single && channel == singleChannel)
        checkSingle(channel, x);
}

void ChannelSet::keepHistory(int channel, const QPointF &sample)
{
    SampleStore &h = history[channel];
    if (!h.isEmpty() && h.last().x() > sample.x())
        h.clear();
    h.append(sample);
    const double span = preTriggerSpan(channel);
    // Trims from the oldest end by span and by count, but leaves at least the newest sample.
    while (h.size() > 1 && (h.last().x() - h.first().x() > span || h.size() > maxTriggeredSamples))
        h.removeFirst();
}

void ChannelSet::checkSingle(int channel, double x)
{
    // The fired flag is cleared on arming, so a complete sweep left from before cannot end the
    // shot.
    if (records[channel].triggered && fired[channel] && sweepComplete(channel))
        endSingle(x);
}

void ChannelSet::endSingle(double lastX)
{
    running = false;
    single = false;
    stopX = lastX;
    changed = true;
}

double ChannelSet::preTriggerSpan(int channel) const
{
    // For example, 20 percent of ten divisions at 100 units each is 200 x units.
    return preTriggerPercent / 100.0 * Channel::divisions * records[channel].xscale;
}

// Leaves the fired flag as it is; setTrigger() and armSingle() clear that one.
void ChannelSet::startOver(int channel)
{
    records[channel].samples.clear();
    history[channel].clear();
    origin[channel] = qQNaN();
    rolled[channel] = false;
}

int ChannelSet::triggerSource(int channel) const
{
    if (!isChannel(channel))
        return channel;
    int source = channel;
    // The step limit ends the walk in a loop of follow codes. If 3 follows 2 and 2 follows 1,
    // which has an edge trigger, the source of 3 is 1.
    for (int step = 0; step < maxChannels; ++step) {
        const int next = records[source].trigger;
        if (!isChannel(next) || next == source)
            break;
        source = next;
    }
    return source;
}

bool ChannelSet::sweepComplete(int channel) const
{
    if (!isChannel(channel))
        return false;
    const Channel &c = records[channel];
    if (c.samples.isEmpty())
        return false;
    // A full store takes no more samples in an edge-triggered sweep, so waiting for the last
    // column could last until the next firing.
    if (c.samples.size() >= maxTriggeredSamples)
        return true;
    const double start = std::isnan(origin[channel]) ? c.samples.first().x() : origin[channel];
    return beyond(channel, start, c.samples.last().x(), screenColumns - 1);
}

Acquisition ChannelSet::acquisition(int channel) const
{
    if (!running)
        return Acquisition::Stopped;
    const int source = triggerSource(channel);
    if (!isChannel(source) || !records[source].triggered)
        return single ? Acquisition::Filling : Acquisition::Roll;
    // Everything from here is judged at the source, so a follower reports its source's state,
    // whatever its own store holds.
    if (!fired[source])
        return Acquisition::Armed;
    return sweepComplete(source) ? Acquisition::Holding : Acquisition::Triggered;
}

bool ChannelSet::setRunning(bool run)
{
    // Running again while a single shot is pending is a change too, since it cancels the shot.
    if (run == running && !single)
        return false;
    running = run;
    single = false;
    stopX = qQNaN();
    return true;
}

void ChannelSet::armSingle(int channel)
{
    running = true;
    single = true;
    stopX = qQNaN();
    singleChannel = triggerSource(channel);
    if (!isChannel(singleChannel)) {
        single = false;
        return;
    }
    fired[singleChannel] = false;
    // The screen of a shot without a trigger is measured from the first stored sample, so old
    // samples must go first. With a trigger the stores keep their picture until the firing clears
    // them.
    if (!records[singleChannel].triggered) {
        for (int i = 0; i < channelCount; ++i) {
            if (!records[i].samples.isEmpty())
                changed = true;
            startOver(i);
        }
    }
}

bool ChannelSet::setPreTrigger(int percent)
{
    const int bounded = qBound(0, percent, 90);
    if (bounded == preTriggerPercent)
        return false;
    preTriggerPercent = bounded;
    // With no share, addSample() stops feeding the histories; old samples left there could enter a
    // sweep once a share is set again.
    if (bounded == 0) {
        for (SampleStore &h : history)
            h.clear();
    }
    return true;
}

void ChannelSet::fireTrigger(int channel, double x)
{
    // Each channel is in at most one followers set and an edge-triggered
    // channel in none, so this walks a tree and cannot come back.
    Channel &c = records[channel];
    c.samples.clear();
    rolled[channel] = false;
    fired[channel] = true;
    changed = true;
    if (preTriggerPercent > 0) {
        // Followers get the same firing x but use their own x scale. At 20 percent and 100 units
        // per division, a firing at 500 puts the left edge at 300, even if the history begins
        // later.
        const double start = x - preTriggerSpan(channel);
        origin[channel] = start;
        for (const QPointF &sample : history[channel]) {
            if (sample.x() >= start && sample.x() < x)
                c.samples.append(sample);
        }
    } else {
        origin[channel] = qQNaN();
    }
    for (const int follower : std::as_const(c.followers))
        fireTrigger(follower, x);
}

bool ChannelSet::beyond(int channel, double from, double to, int limit) const
{
    // As the plot maps x: the divisions across its columns. In this form, not
    // as a span in x units, so that it decides each sample as the picture
    // places it.
    const double columnsPerUnit = (1.0 / (records[channel].xscale * Channel::divisions)) * screenColumns;
    // With 500 columns and 100 units per division a unit is half a column, so a span of 1002 gives
    // 501 and exceeds a limit of 500. With 0 columns the product is 0, which is not above 0 but is
    // above the -1 that sweepComplete() passes.
    return (to - from) * columnsPerUnit > limit;
}

bool ChannelSet::roll(int channel, bool keepRolled)
{
    if (!isChannel(channel))
        return false;
    SampleStore &samples = records[channel].samples;
    if (!records[channel].enabled || samples.isEmpty() || records[channel].triggered)
        return false;
    if (!beyond(channel, samples.first().x(), samples.last().x(), screenColumns)
        && !(keepRolled && rolled[channel]))
        return false;
    // A lone sample spans 0 columns, so the newest one survives the trimming.
    while (!samples.isEmpty()
        && beyond(channel, samples.first().x(), samples.last().x(), screenColumns))
        samples.removeFirst();
    rolled[channel] = true;
    return true;
}

int ChannelSet::referenceChannel() const
{
    for (int i = 0; i < channelCount; ++i) {
        if (records[i].enabled)
            return i;
    }
    return 0;
}

double ChannelSet::valueAt(int channel, double x) const
{
    if (!isChannel(channel) || std::isnan(x))
        return qQNaN();
    const SampleStore &s = records[channel].samples;
    if (s.isEmpty() || x < s.first().x() || x > s.last().x())
        return qQNaN();
    // The binary search needs the samples in ascending x.
    const QPointF *after = std::lower_bound(
        s.begin(), s.end(), x, [](const QPointF &p, double v) { return p.x() < v; });
    if (after == s.end())
        return qQNaN();
    if (after->x() == x || after == s.begin())
        return after->y();
    const QPointF &before = *(after - 1);
    // Here x lies strictly between the two samples, so the divisor is not zero. Between (10, 2)
    // and (20, 6), x = 15 gives t = 0.5 and the value 4.
    const double t = (x - before.x()) / (after->x() - before.x());
    return before.y() + t * (after->y() - before.y());
}

QString ChannelSet::dataText(const QString &xLabel, const QLocale &locale) const
{
    QList<const Channel *> copied;
    for (int i = 0; i < channelCount; ++i) {
        const Channel &c = records[i];
        if (!c.enabled)
            continue;
        // One enabled channel without samples makes the whole text empty, not just its columns.
        if (c.samples.isEmpty())
            return QString();
        copied.append(&c);
    }
    // Without a channel every row would be complete: there is nothing to copy.
    if (copied.isEmpty())
        return QString();

    QString text;
    qsizetype rows = copied.first()->samples.size();
    for (const Channel *c : std::as_const(copied)) {
        text += xLabel + u'\t' + c->name + u'\t';
        rows = qMin(rows, c->samples.size());
    }
    text += u'\n';
    for (qsizetype j = 0; j < rows; ++j) {
        for (const Channel *c : std::as_const(copied)) {
            // Rows pair samples by index, not by x; stores of 5 and 3 samples give 3 rows.
            const QPointF &sample = c->samples.at(j);
            text += locale.toString(sample.x() - c->samples.first().x(), 'f', 12) + u'\t';
            text += locale.toString(sample.y(), 'f', 12) + u'\t';
        }
        text += u'\n';
    }
    text += u'\n';
    return text;
}

} // namespace morlan::qt::scope
