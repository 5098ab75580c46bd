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
    explicit MessageAWidget(QWidget *parent);

    void addMessageA(unsigned int time, float speedSetPoint, float actualSpeed, float current,
        float controlValue, int position);

    morlan::qt::scope::View *scopeView() const { return view; }
    MessageAWidgetValues *valuesPanel() const { return values; }
    QTimer *refreshTimer() const { return timer; }

private slots:
    void on_timer_timeout();

private:
    QTimer *timer;
    morlan::qt::scope::View *view;
    MessageAWidgetValues *values;
};

#endif // MESSAGEAWIDGET_H
