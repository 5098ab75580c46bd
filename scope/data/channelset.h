#ifndef SCOPE_CHANNELSET_H
#define SCOPE_CHANNELSET_H

#include "channel.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QtNumeric>

#include <array>

namespace morlan::qt::scope {

// What a scope's acquisition is doing, seen from one trigger source: running
// without a trigger, waiting for the first firing, filling a sweep, showing a
// complete sweep until the next firing, or not taking samples at all; Filling
// is a single shot without a trigger, filling one screen before it stops.
enum class Acquisition { Roll, Armed, Triggered, Holding, Stopped, Filling };

// The sixteen channels of a scope without the widget: their settings, their
// samples and the rules by which samples are stored, triggers fire and roll
// mode keeps one screen, all in x and y units. The drawing only reads it.
//
// A screen is ten divisions of a channel's x scale, shown in the plot's
// columns (setColumns()). Whether a span exceeds one screen is decided in one
// place, as the plot maps x to its columns, so that the rules agree with the
// picture down to the last bit: roll mode and a single shot without a trigger
// keep at most one screen, and a sweep is complete once its newest sample lies
// beyond the last column, where the drawing of a sweep stops.
//
// Store bounds: a channel with a rising or falling edge trigger keeps at most
// maxTriggeredSamples samples per sweep and drops newer ones until it fires
// again. Every other channel keeps at most maxSamples samples and drops its
// oldest ones beyond that; this bounds the channels that roll mode does not
// trim (a disabled channel, a follower in sweep mode whose source stops
// firing, a channel following itself in sweep mode).
//
// Channel arguments out of 0 to 15 are ignored. The setters return whether
// they changed anything, so that the View repaints only then.
//
// Acquisition: stopped, every sample offered is discarded (only previousY
// follows it, so that a trigger sees no false crossing on resuming); the
// stores keep what they held. A single shot runs until the sweep of its
// trigger source is complete (or, without a trigger, until one screen is
// filled) and then stops by itself. With a pre-trigger share above 0, each
// channel in sweep mode keeps a history of that share of its screen, and a
// firing starts the new sweep with it: the sweep's left edge then lies that
// share of a screen before the firing sample.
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
    // The colour a channel starts with.
    static QColor defaultColor(int channel);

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
    bool setColor(int channel, const QColor &color);
    // Joins or leaves the followers of a source and passes the sweep mode on
    // to the channel's own followers. Samples are kept.
    bool setTrigger(int channel, int trigger);
    bool setTriggerLevel(int channel, double level);

    // Only channels in use store samples; an edge crossing fires the channel's
    // trigger, which clears its store and its followers' stores.
    void addSample(int channel, double x, double y);

    // Whether a sample was stored or a store cleared since the last
    // clearSamplesChanged(), or a single shot completed, so that the curves
    // drawn may be out of date. Trimming is not a change: the trimmed samples
    // are those the rolled curve left out anyway.
    bool samplesChanged() const { return changed; }
    void clearSamplesChanged() { changed = false; }

    // The number of columns the plot shows a screen in; 0, as before anything
    // is drawn, makes no span exceed a screen and every sweep complete.
    void setColumns(int columns) { screenColumns = columns; }
    // Roll mode, as a channel is drawn: an enabled channel with samples and
    // without a sweep rolls when they span more than one screen or, with
    // `keepRolled`, when it has rolled since its store last started over.
    // Then its oldest samples go until the rest span one screen at most, and
    // its newest sample stays on the right edge in each repaint that keeps it
    // rolled, until its store starts over. Returns whether it rolls.
    bool roll(int channel, bool keepRolled);
    bool isRolled(int channel) const { return isChannel(channel) && rolled[channel]; }

    // The first enabled channel in use, 0 when none is enabled.
    int referenceChannel() const;
    // The channel's value at x, interpolated between its stored samples; NaN
    // outside them.
    double valueAt(int channel, double x) const;
    // The samples of the enabled channels in use as tab-separated text, a
    // pair of columns per channel (x from the channel's first sample, and y),
    // as many rows as the shortest has samples; nothing without an enabled
    // channel or while one of them has no samples.
    QString dataText(const QString &xLabel, const QLocale &locale) const;

    // The channel whose trigger fires for this one: along its follow codes to
    // a channel that follows none (or itself, or a loop).
    int triggerSource(int channel) const;
    Acquisition acquisition(int channel) const;

    bool isRunning() const { return running; }
    // Stopping ends a single shot; running cancels one.
    bool setRunning(bool run);
    // One sweep of the trigger source of `channel`, then stop. Without a
    // trigger the channels in use start empty and fill one screen.
    void armSingle(int channel);
    bool isSingleArmed() const { return single; }

    // Share of the screen before the firing sample, in percent (0 to 90).
    bool setPreTrigger(int percent);
    int preTrigger() const { return preTriggerPercent; }
    // The x at the left edge of the channel's current sweep; NaN when the
    // sweep starts at its first sample.
    double sweepStart(int channel) const { return isChannel(channel) ? origin[channel] : qQNaN(); }
    // Whether the channel's sweep reaches the right edge of the plot: its
    // newest sample lies beyond the last column, or its store is full.
    bool sweepComplete(int channel) const;

private:
    // Whether `to` lies more than `limit` columns right of `from` on the
    // channel's screen: the one rule behind roll mode, the single shot and
    // the complete sweep.
    bool beyond(int channel, double from, double to, int limit) const;
    void fireTrigger(int channel, double x);
    void setTriggered(int channel, bool flag);
    // A store emptied other than by a firing.
    void startOver(int channel);
    double preTriggerSpan(int channel) const;
    void keepHistory(int channel, const QPointF &sample);
    void checkSingle(int channel, double x);
    // A single shot complete: stopped, storing samples up to lastX still.
    void endSingle(double lastX);

    std::array<Channel, maxChannels> records;
    int channelCount = 4;
    bool changed = true; // nothing drawn yet

    std::array<SampleStore, maxChannels> history;
    std::array<double, maxChannels> origin;
    std::array<bool, maxChannels> fired {}; // since the trigger was set or armed
    std::array<bool, maxChannels> rolled {};
    int screenColumns = 0;
    bool running = true;
    bool single = false;
    int singleChannel = -1;
    // Stopped by a single shot: samples up to this x are still stored, so that
    // followers fed after the source complete the same sweep.
    double stopX = qQNaN();
    int preTriggerPercent = 0;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CHANNELSET_H
