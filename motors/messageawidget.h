#ifndef MESSAGEAWIDGET_H
#define MESSAGEAWIDGET_H

#include <QTabWidget>

class QTimer;
class MessageAWidgetValues;

namespace morlan::qt::scope {
class View;
}

// The contents of a motor window: a "Scope" tab plotting the motor's speed
// set-point, actual speed, current and control value over time, and a "Values"
// tab with the latest sample as numbers. Samples are stored as they arrive; the
// scope is redrawn only by the refresh timer, which the window runs while it is
// shown.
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

    void addMessageA(unsigned int time, float speedSetPoint, float actualSpeed, float current,
        float controlValue, int position);

    morlan::qt::scope::View *scopeView() const { return view; }
    MessageAWidgetValues *valuesPanel() const { return values; }
    const QTimer *refreshTimer() const { return timer; }

    // Runs or stops the 10 ms refresh timer; the window runs it while shown.
    void setRefreshing(bool enable);

private slots:
    void on_timer_timeout();

private:
    QTimer *timer;
    morlan::qt::scope::View *view;
    MessageAWidgetValues *values;
};

#endif // MESSAGEAWIDGET_H
