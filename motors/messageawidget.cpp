#include "messageawidget.h"

#include "messageawidgetvalues.h"
#include "readout.h"
#include "refreshclock.h"
#include "stepfigureswidget.h"
#include "stepresponse.h"
#include "view.h"

#include <QTimer>
#include <QVBoxLayout>

using morlan::qt::scope::Acquisition;
using morlan::qt::scope::Readout;
using morlan::qt::scope::StepResponse;
using morlan::qt::scope::View;

MessageAWidget::MessageAWidget(QWidget *parent)
    : QTabWidget(parent)
    , ownClock(new RefreshClock(this))
    , clock(ownClock)
    , view(new View)
    , values(new MessageAWidgetValues(this))
    , readoutLine(nullptr)
    , stepLine(nullptr)
{
    // The View takes no parent; the Scope page adopts it at once, with the
    // readout and the step figures under it.
    auto *scopePage = new QWidget(this);
    auto *scopeLayout = new QVBoxLayout(scopePage);
    scopeLayout->setContentsMargins(0, 0, 0, 2);
    scopeLayout->setSpacing(2);
    scopeLayout->addWidget(view, 1);
    readoutLine = new Readout(view, scopePage);
    scopeLayout->addWidget(readoutLine);
    stepLine = new StepFiguresWidget(scopePage);
    scopeLayout->addWidget(stepLine);
    scopePage->setFocusProxy(view);
    addTab(scopePage, QStringLiteral("Scope"));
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

    connect(view, &View::displayChanged, this, &MessageAWidget::on_view_displayChanged);
    connect(clock, &RefreshClock::tick, this, &MessageAWidget::on_clock_tick);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (widget(index) == values)
            showLatestValues();
    });
}

void MessageAWidget::addMessageA(unsigned int time, float speedSetPoint, float actualSpeed,
    float current, float controlValue, int position)
{
    takeSample({time, speedSetPoint, actualSpeed, current, 0, position}, controlValue);
}

void MessageAWidget::addMessageA(const Board::MotorSample &sample)
{
    takeSample(sample, sample.controlValue);
}

void MessageAWidget::takeSample(const Board::MotorSample &sample, double controlValue)
{
    const double x = sample.time;
    view->addSample(SpeedSetPointChannel, x, sample.speedSetPoint);
    view->addSample(ActualSpeedChannel, x, sample.actualSpeed);
    view->addSample(CurrentChannel, x, sample.current);
    view->addSample(ControlValueChannel, x, controlValue);
    latest = sample;
    latestControlValue = controlValue;
    latestShown = false;
    newSamples = true;
    if (refreshing)
        requestTick();
}

void MessageAWidget::requestTick()
{
    clock->request();
}

const QTimer *MessageAWidget::refreshTimer() const
{
    return clock->timer();
}

void MessageAWidget::setRefreshing(bool enable)
{
    refreshing = enable;
    if (enable) {
        // One tick catches whatever changed while hidden.
        requestTick();
        if (currentWidget() == values)
            showLatestValues();
    } else if (clock == ownClock) {
        // A shared clock stops by itself once no window asks for it.
        ownClock->stop();
    }
}

void MessageAWidget::setRefreshClock(RefreshClock *shared)
{
    RefreshClock *next = shared ? shared : ownClock;
    if (next == clock)
        return;
    const bool ticking = clock->timer()->isActive();
    disconnect(clock, &RefreshClock::tick, this, &MessageAWidget::on_clock_tick);
    if (clock == ownClock)
        ownClock->stop();
    clock = next;
    connect(clock, &RefreshClock::tick, this, &MessageAWidget::on_clock_tick);
    if (ticking)
        clock->request();
}

void MessageAWidget::showLatestValues()
{
    if (latestShown)
        return;
    latestShown = true;
    values->showSample(latest, latestControlValue);
}

void MessageAWidget::on_clock_tick()
{
    // The shared clock ticks for the other windows too.
    if (!refreshing)
        return;
    // Nothing new: nothing runs until the next sample. The scope redraws
    // itself for the user's changes and on resizing.
    if (!newSamples) {
        view->redrawIfChanged();
        return;
    }
    newSamples = false;
    view->redrawIfChanged();
    if (values->isVisible())
        showLatestValues();
    // One tick more, to find out whether the samples have stopped.
    clock->request();
}

void MessageAWidget::on_view_displayChanged()
{
    const Acquisition state = view->acquisition();
    if (state != Acquisition::Holding && state != Acquisition::Stopped) {
        if (measured.setPointCount >= 0) {
            measured = {};
            stepLine->showWaiting();
        }
    } else {
        const QList<QPointF> setPoint = view->visibleSamples(SpeedSetPointChannel);
        const QList<QPointF> actual = view->visibleSamples(ActualSpeedChannel);
        const MeasuredSweep sweep {setPoint.size(), actual.size(),
            setPoint.isEmpty() ? 0.0 : setPoint.first().x(),
            setPoint.isEmpty() ? 0.0 : setPoint.last().x(), view->preTrigger()};
        if (sweep != measured) {
            measured = sweep;
            StepResponse::Failure failure = StepResponse::Failure::None;
            const auto figures = StepResponse::measure(setPoint, actual, &failure);
            stepLine->showFigures(figures, failure, view->preTrigger());
        }
    }
    // The reference's figures are those of the sweep held as the reference.
    if (view->hasReference() != stepLine->hasReference()) {
        if (view->hasReference())
            stepLine->holdReference();
        else
            stepLine->clearReference();
    }
    // The figures' rows are never cut: what they need beyond one row comes
    // off the scope's least height, so that the page's least height stays.
    // Only a change of it: the least height is otherwise the host's to set.
    const int extra = stepLine->extraHeight();
    if (extra != figuresExtra) {
        view->setMinimumHeight(view->minimumHeight() - (extra - figuresExtra));
        figuresExtra = extra;
    }
}
