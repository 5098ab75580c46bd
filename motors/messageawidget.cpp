#include "messageawidget.h"

#include "messageawidgetvalues.h"
#include "view.h"

#include <QLCDNumber>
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

    view->setChannelCount(4);
    view->setChannelName(0, QStringLiteral("Speed Set-Point [rpm]"));
    view->setChannelName(1, QStringLiteral("Actual Speed [rpm]"));
    view->setChannelName(2, QStringLiteral("Current [A]"));
    view->setChannelName(3, QStringLiteral("Control Value"));
    view->setXLabel(QStringLiteral("Time [ms]"));

    // Channels 1 to 3 follow channel 0, so one trigger setting governs the
    // whole picture.
    view->setYscale(0, 100);
    view->setYscale(1, 100);
    view->setTrigger(1, 0);
    view->setYscale(2, 1);
    view->setTrigger(2, 0);
    view->setYscale(3, 50);
    view->setTrigger(3, 0);

    connect(timer, &QTimer::timeout, this, &MessageAWidget::on_timer_timeout);
    timer->setInterval(10);
    timer->setSingleShot(false);
}

void MessageAWidget::addMessageA(unsigned int time, float speedSetPoint, float actualSpeed,
    float current, float controlValue, int position)
{
    const double x = time;
    view->addSample(0, x, speedSetPoint);
    view->addSample(1, x, actualSpeed);
    view->addSample(2, x, current);
    view->addSample(3, x, controlValue);

    // The time goes through the double overload: the int one would show times
    // from 2^31 ms (about 25 days of board uptime) as negative numbers. Twelve
    // digits hold every unsigned 32-bit value exactly.
    values->timeLCD->display(x);
    values->speedSetPointLCD->display(double(speedSetPoint));
    values->actualSpeedLCD->display(double(actualSpeed));
    values->currentLCD->display(double(current));
    values->controlValueLCD->display(double(controlValue));
    values->positionLCD->display(position);
}

void MessageAWidget::on_timer_timeout()
{
    // A tick without new samples or changes would draw the same picture.
    view->redrawIfChanged();
}
