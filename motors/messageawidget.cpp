#include "messageawidget.h"

#include "messageawidgetvalues.h"
#include "view.h"

#include <QTimer>

using morlan::qt::scope::View;

MessageAWidget::MessageAWidget(QWidget *parent)
    : QTabWidget(parent)
    , timer(new QTimer(this))
    , view(new View)
    , values(new MessageAWidgetValues(this))
{
    // The View takes no parent; the tab adopts it at once.
    addTab(view, QStringLiteral("Scope"));
    addTab(values, QStringLiteral("Values"));

    view->setChannelCount(channelCount);
    view->setChannelName(SpeedSetPointChannel, QStringLiteral("Speed Set-Point [rpm]"));
    view->setChannelName(ActualSpeedChannel, QStringLiteral("Actual Speed [rpm]"));
    view->setChannelName(CurrentChannel, QStringLiteral("Current [A]"));
    view->setChannelName(ControlValueChannel, QStringLiteral("Control Value"));
    view->setXLabel(QStringLiteral("Time [ms]"));

    // The other channels follow the speed set-point, so one trigger setting
    // governs the whole picture.
    view->setYscale(SpeedSetPointChannel, 100);
    view->setYscale(ActualSpeedChannel, 100);
    view->setTrigger(ActualSpeedChannel, SpeedSetPointChannel);
    view->setYscale(CurrentChannel, 1);
    view->setTrigger(CurrentChannel, SpeedSetPointChannel);
    view->setYscale(ControlValueChannel, 50);
    view->setTrigger(ControlValueChannel, SpeedSetPointChannel);

    connect(timer, &QTimer::timeout, this, &MessageAWidget::on_timer_timeout);
    timer->setInterval(10);
    timer->setSingleShot(false);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (widget(index) == values)
            showLatestValues();
    });
}

void MessageAWidget::addMessageA(unsigned int time, float speedSetPoint, float actualSpeed,
    float current, float controlValue, int position)
{
    const double x = time;
    view->addSample(SpeedSetPointChannel, x, speedSetPoint);
    view->addSample(ActualSpeedChannel, x, actualSpeed);
    view->addSample(CurrentChannel, x, current);
    view->addSample(ControlValueChannel, x, controlValue);
    latest = {time, speedSetPoint, actualSpeed, current, controlValue, position};
    latestShown = false;
    newSamples = true;
    if (refreshing && !timer->isActive())
        timer->start();
}

void MessageAWidget::setRefreshing(bool enable)
{
    refreshing = enable;
    if (enable) {
        // One tick catches whatever changed while hidden.
        timer->start();
        if (currentWidget() == values)
            showLatestValues();
    } else {
        timer->stop();
    }
}

void MessageAWidget::showLatestValues()
{
    if (latestShown)
        return;
    latestShown = true;
    values->showSample(latest.time, latest.speedSetPoint, latest.actualSpeed, latest.current,
        latest.controlValue, latest.position);
}

void MessageAWidget::on_timer_timeout()
{
    // Nothing new: nothing runs until the next sample. The scope redraws
    // itself for the user's changes and on resizing.
    if (!newSamples) {
        view->redrawIfChanged();
        timer->stop();
        return;
    }
    newSamples = false;
    view->redrawIfChanged();
    if (values->isVisible())
        showLatestValues();
}
