/*
 * Writes a scope view's settings into one QSettings group and reads them back, with both
 * directions building the per-channel keys through the same helper. Saving replaces the whole
 * group. Restoring tests numbers, colours and codes one by one and hands the view only those that
 * pass, so a bad entry is skipped without giving up the rest. Triggers wait for a second pass over
 * the channels, because a trigger code can name another channel.
 */
#include "scopesettingsstore.h"

#include "view.h"

#include <QColor>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <iterator>

using morlan::qt::scope::Channel;
using morlan::qt::scope::TriggerFallingEdge;
using morlan::qt::scope::TriggerOff;
using morlan::qt::scope::View;

namespace {

// Channel 2 with "xscale" gives "channel2/xscale". QSettings reads the slash as a subgroup, which
// is why restore() looks at childGroups() as well as childKeys().
QString channelKey(int channel, const char *name)
{
    return QStringLiteral("channel%1/%2").arg(channel).arg(QLatin1String(name));
}

// A finite number read from the store; false for anything else.
bool readNumber(const QSettings &settings, const QString &key, double *value)
{
    if (!settings.contains(key))
        return false;
    bool ok = false;
    const double number = settings.value(key).toDouble(&ok);
    // Text such as "inf" or "nan" converts without an error, so finiteness needs a check of its
    // own.
    if (!ok || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

} // namespace

void ScopeSettingsStore::save(const View &view, QSettings &settings, const QString &group)
{
    // Without this, channels stored by an earlier save with more channels in use would stay in the
    // group.
    settings.remove(group);
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("preTrigger"), view.preTrigger());
    for (int channel = 0; channel < view.usedChannels(); ++channel) {
        const Channel &c = view.channel(channel);
        settings.setValue(channelKey(channel, "enabled"), c.enabled);
        settings.setValue(channelKey(channel, "xscale"), c.xscale);
        settings.setValue(channelKey(channel, "yscale"), c.yscale);
        settings.setValue(channelKey(channel, "yOffset"), c.yOffset);
        settings.setValue(channelKey(channel, "color"), c.color.name(QColor::HexRgb));
        settings.setValue(channelKey(channel, "trigger"), c.trigger);
        settings.setValue(channelKey(channel, "triggerLevel"), c.triggerLevel);
    }
    settings.endGroup();
}

bool ScopeSettingsStore::restore(View &view, QSettings &settings, const QString &group)
{
    settings.beginGroup(group);
    const bool stored = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
    if (!stored) {
        // Every beginGroup() needs its endGroup(), on this early return too, or the caller's later
        // keys would land inside the group.
        settings.endGroup();
        return false;
    }
    for (int channel = 0; channel < view.usedChannels(); ++channel) {
        const QString enabledKey = channelKey(channel, "enabled");
        if (settings.contains(enabledKey))
            view.setChannelEnabled(channel, settings.value(enabledKey).toBool());
        double number = 0.0;
        if (readNumber(settings, channelKey(channel, "xscale"), &number) && number > 0.0)
            view.setXscale(channel, number);
        // The scale first: setting it puts the offset back to 0.
        if (readNumber(settings, channelKey(channel, "yscale"), &number) && number > 0.0)
            view.setYscale(channel, number);
        if (readNumber(settings, channelKey(channel, "yOffset"), &number))
            view.setYOffset(channel, number);
        // A missing key or an unreadable name gives an invalid colour, and the channel keeps the
        // one it has.
        const QColor color(settings.value(channelKey(channel, "color")).toString());
        if (color.isValid())
            view.setChannelColor(channel, color);
        if (readNumber(settings, channelKey(channel, "triggerLevel"), &number))
            view.setTriggerLevel(channel, number);
    }
    // Codes after the levels and scales, and every channel's before any
    // follows it: a code names another channel of the scope.
    // A channel follows only one that follows none, as the channel menu offers.
    const auto storedTrigger = [&settings](int channel) {
        bool ok = false;
        const int code = settings.value(channelKey(channel, "trigger")).toInt(&ok);
        return ok ? code : -1;
    };
    for (int channel = 0; channel < view.usedChannels(); ++channel) {
        const int trigger = storedTrigger(channel);
        const bool edgeOrOff = trigger >= TriggerOff && trigger <= TriggerFallingEdge;
        // With three channels in use, code 1 on channel 0 is taken only if channel 1's stored code
        // is TriggerOff or above; if channel 1 follows a channel itself, channel 0 keeps its
        // present trigger. The test reads the stored codes, not the view's, so the order in which
        // channels are restored does not matter.
        const bool follows = trigger >= 0 && trigger < view.usedChannels() && trigger != channel
            && storedTrigger(trigger) >= TriggerOff;
        if (edgeOrOff || follows)
            view.setTrigger(channel, trigger);
    }
    bool ok = false;
    const int preTrigger = settings.value(QStringLiteral("preTrigger")).toInt(&ok);
    if (ok
        && std::find(std::begin(View::preTriggerShares), std::end(View::preTriggerShares),
               preTrigger)
            != std::end(View::preTriggerShares))
        view.setPreTrigger(preTrigger);
    settings.endGroup();
    return true;
}
