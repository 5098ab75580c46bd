/*
 * Builds a menu from a View's current settings and carries each choice back to it. Scale and
 * trigger items carry an integer code: the action fires its QSignalMapper, whose mappedInt reaches
 * the matching slot. That slot loops over targets(), calls the View's setter first and then emits,
 * so a listener that reads the View back finds the setting already applied. The signal goes out
 * even where the setter found nothing to change.
 */
#include "channelmenu.h"

#include "plotpainter.h"
#include "scalesteps.h"
#include "view.h"

#include <QAction>
#include <QColorDialog>
#include <QIcon>
#include <QSignalMapper>

#include <algorithm>

namespace morlan::qt::scope {

ChannelMenu::ChannelMenu(int channel, View *view, QWidget *parent)
    : QMenu(parent)
    , channel(channel)
    , view(view)
    , xscaleMapper(new QSignalMapper(this))
    , yscaleMapper(new QSignalMapper(this))
    , triggerMapper(new QSignalMapper(this))
{
    if (channel >= 0) {
        const Channel &c = view->channel(channel);
        setIcon(QIcon(PlotPainter::swatch(c.color)));
        setTitle(c.name);
    } else {
        setTitle(tr("All channels"));
        connect(
            addAction(tr("Enable")), &QAction::triggered, this, &ChannelMenu::on_enable_channel);
    }
    connect(addAction(tr("Disable")), &QAction::triggered, this, &ChannelMenu::on_disable_channel);

    QMenu *timeMenu = addMenu(tr("Time"));
    for (int i = 0; i < ScaleSteps::count; ++i) {
        // The check mark relies on exact floating-point equality, so a scale set by the host that
        // lies between the steps leaves every item unchecked.
        const int v = ScaleSteps::at(i);
        addCodeItem(timeMenu, xscaleMapper, tr("%1ms").arg(v), v,
            allTargets([v](const Channel &c) { return c.xscale == double(v); }));
    }

    QMenu *amplificationMenu = addMenu(tr("Amplification"));
    for (int i = 0; i < ScaleSteps::count; ++i) {
        const int t = ScaleSteps::at(i);
        const double scale = t * ScaleSteps::amplificationUnit;
        addCodeItem(amplificationMenu, yscaleMapper, tr("%1 / Div").arg(scale), t,
            allTargets([scale](const Channel &c) { return c.yscale == scale; }));
    }

    // The all-channels menu shows no trigger as checked.
    QMenu *triggerMenu = addMenu(tr("Trigger"));
    // Codes share one integer range: 0 and up name a source channel, so the three Trigger
    // constants must stay outside the channel indices. Testing channel >= 0 first keeps -1 from
    // reaching view->channel().
    const auto triggerIs = [channel, view](int code) {
        return channel >= 0 && view->channel(channel).trigger == code;
    };
    addCodeItem(triggerMenu, triggerMapper, tr("Off"), TriggerOff, triggerIs(TriggerOff));
    addCodeItem(triggerMenu, triggerMapper, tr("Rising edge"), TriggerRisingEdge,
        triggerIs(TriggerRisingEdge));
    addCodeItem(triggerMenu, triggerMapper, tr("Falling edge"), TriggerFallingEdge,
        triggerIs(TriggerFallingEdge));
    for (int k = 0; k < view->usedChannels(); ++k) {
        // A channel is not offered as its own trigger source; with channel -1 the test excludes
        // none.
        if (k != channel)
            addCodeItem(triggerMenu, triggerMapper, view->channel(k).name, k, triggerIs(k));
    }

    if (channel >= 0)
        connect(addAction(tr("Set color")), &QAction::triggered, this, &ChannelMenu::on_color);

    connect(xscaleMapper, &QSignalMapper::mappedInt, this, &ChannelMenu::on_xscale);
    connect(yscaleMapper, &QSignalMapper::mappedInt, this, &ChannelMenu::on_yscale);
    connect(triggerMapper, &QSignalMapper::mappedInt, this, &ChannelMenu::on_trigger);
}

QList<int> ChannelMenu::targets() const
{
    if (channel >= 0)
        return {channel};
    QList<int> all;
    // Disabled channels are included, so Enable in the all-channels menu reaches them: with three
    // in use this gives 0, 1, 2.
    for (int i = 0; i < view->usedChannels(); ++i)
        all.append(i);
    return all;
}

template <typename Predicate> bool ChannelMenu::allTargets(Predicate predicate) const
{
    const QList<int> channels = targets();
    // Channels that differ in a scale leave all its items unchecked.
    return std::all_of(channels.cbegin(), channels.cend(),
        [this, &predicate](int c) { return predicate(view->channel(c)); });
}

void ChannelMenu::addCodeItem(
    QMenu *menu, QSignalMapper *mapper, const QString &text, int code, bool checked)
{
    QAction *action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    // The overload without arguments looks up the sending action, so each action needs its own
    // setMapping() entry.
    connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
    mapper->setMapping(action, code);
}

void ChannelMenu::on_enable_channel()
{
    for (const int c : targets()) {
        view->setChannelEnabled(c, true);
        emit channelEnabled(c, true);
    }
}

void ChannelMenu::on_disable_channel()
{
    for (const int c : targets()) {
        view->setChannelEnabled(c, false);
        emit channelEnabled(c, false);
    }
}

void ChannelMenu::on_xscale(int v)
{
    const double scale = v;
    for (const int c : targets()) {
        view->setXscale(c, scale);
        emit xscaleChanged(c, scale);
    }
}

void ChannelMenu::on_yscale(int t)
{
    // Must stay the same product as in the constructor, or the exact comparison there would miss
    // the chosen step.
    const double scale = t * ScaleSteps::amplificationUnit;
    for (const int c : targets()) {
        view->setYscale(c, scale);
        emit yscaleChanged(c, scale);
    }
}

void ChannelMenu::on_trigger(int code)
{
    for (const int c : targets()) {
        view->setTrigger(c, code);
        emit triggerChanged(c, code);
    }
}

void ChannelMenu::on_color()
{
    if (channel < 0)
        return;
    const QColor color = QColorDialog::getColor(view->channel(channel).color, view);
    // Cancelling the dialog returns an invalid colour, which leaves the channel as it was.
    if (!color.isValid())
        return;
    view->setChannelColor(channel, color);
    // rgb() reports the colour as opaque, so pure red goes out as 0xffff0000.
    emit colorChanged(channel, color.rgb());
}

} // namespace morlan::qt::scope
