#ifndef MESSAGEAWIDGET_H
#define MESSAGEAWIDGET_H

#include "motorsample.h"

#include <QTabWidget>

class QTimer;
class MessageAWidgetValues;
class RefreshClock;
class StepFiguresWidget;

namespace morlan::qt::scope {
class Readout;
class View;
}

// The contents of a motor window: a "Scope" tab plotting the motor's speed
// set-point, actual speed, current and control value over time, and a "Values"
// tab with the latest sample as numbers. Samples are stored as they arrive; the
// scope and the numbers are redrawn only at the ticks of a 10 ms RefreshClock
// (its own, or one shared by the main window's four), which runs while the
// window is shown and new samples come in, and stops when a tick finds none. The numbers
// are written only while their tab shows, and are current the moment it is
// shown.
//
// Under the scope, in its tab, are the scope's readout and the step-response
// figures of the speed set-point and the actual speed, measured whenever a
// sweep is held or the scope stopped, and those of the reference sweep while
// the scope holds one.
class MessageAWidget : public QTabWidget
{
    Q_OBJECT

public:
    // The scope's channels, in order.
    enum ScopeChannel : int {
        SpeedSetPointChannel,
        ActualSpeedChannel,
        CurrentChannel,
        ControlValueChannel,
        channelCount
    };

    explicit MessageAWidget(QWidget *parent);

    // One message A sample of the window's motor; the control value as a
    // float, as the dispatch has always handed it (an integer from the board,
    // but any value is shown as given).
    void addMessageA(unsigned int time, float speedSetPoint, float actualSpeed, float current,
        float controlValue, int position);
    void addMessageA(const Board::MotorSample &sample);

    morlan::qt::scope::View *scopeView() const { return view; }
    morlan::qt::scope::Readout *readout() const { return readoutLine; }
    StepFiguresWidget *stepFigures() const { return stepLine; }
    MessageAWidgetValues *valuesPanel() const { return values; }
    // The timer of the clock that refreshes this widget: its own, or the shared one.
    const QTimer *refreshTimer() const;

    // Whether the window shows: only then does the refresh timer run.
    void setRefreshing(bool enable);
    // Refreshes at the ticks of a clock shared with other windows instead of
    // at its own clock's, which then stays stopped; none returns to its own.
    void setRefreshClock(RefreshClock *clock);

private slots:
    void on_clock_tick();
    void on_view_displayChanged();

private:
    void takeSample(const Board::MotorSample &sample, double controlValue);
    void showLatestValues();
    // A refresh at the next tick.
    void requestTick();

    RefreshClock *ownClock;
    // The clock it refreshes at: its own or a shared one.
    RefreshClock *clock;
    morlan::qt::scope::View *view;
    MessageAWidgetValues *values;
    morlan::qt::scope::Readout *readoutLine;
    StepFiguresWidget *stepLine;

    Board::MotorSample latest;
    double latestControlValue = 0;
    bool latestShown = true;
    bool newSamples = false;
    bool refreshing = false;
    // How much of the scope's least height the figures' extra rows take.
    int figuresExtra = 0;

    // What the figures shown were measured from, so that a held sweep is
    // measured once.
    struct MeasuredSweep
    {
        qsizetype setPointCount = -1;
        qsizetype actualCount = -1;
        double first = 0;
        double last = 0;
        // Decides what a sweep without a step calls for.
        int preTrigger = 0;
        bool operator==(const MeasuredSweep &o) const
        {
            return setPointCount == o.setPointCount && actualCount == o.actualCount
                && first == o.first && last == o.last && preTrigger == o.preTrigger;
        }
        bool operator!=(const MeasuredSweep &o) const { return !(*this == o); }
    };
    MeasuredSweep measured;
};

#endif // MESSAGEAWIDGET_H
