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
// scope and the numbers are redrawn only by the 10 ms refresh timer, which runs
// while the window is shown and new samples come in, and stops when a tick
// finds none. The numbers are written only while their tab shows, and are
// current the moment it is shown.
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

    // Whether the window shows: only then does the refresh timer run.
    void setRefreshing(bool enable);

private slots:
    void on_timer_timeout();

private:
    void showLatestValues();

    QTimer *timer;
    morlan::qt::scope::View *view;
    MessageAWidgetValues *values;

    struct Sample
    {
        unsigned int time = 0;
        float speedSetPoint = 0;
        float actualSpeed = 0;
        float current = 0;
        float controlValue = 0;
        int position = 0;
    };
    Sample latest;
    bool latestShown = true;
    bool newSamples = false;
    bool refreshing = false;
};

#endif // MESSAGEAWIDGET_H
