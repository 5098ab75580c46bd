#ifndef MESSAGEAWIDGETVALUES_H
#define MESSAGEAWIDGETVALUES_H

#include <QWidget>

class QLCDNumber;

// The latest message A sample of one motor as six labelled numbers. It keeps no
// data of its own: each sample goes straight into the displays.
class MessageAWidgetValues : public QWidget
{
    Q_OBJECT

public:
    explicit MessageAWidgetValues(QWidget *parent);

    void showSample(unsigned int time, float speedSetPoint, float actualSpeed, float current,
        float controlValue, int position);

    // The displays, in row order, for reading; showSample writes them.

    QLCDNumber *const timeLCD;
    QLCDNumber *const speedSetPointLCD;
    QLCDNumber *const actualSpeedLCD;
    QLCDNumber *const currentLCD;
    QLCDNumber *const controlValueLCD;
    QLCDNumber *const positionLCD;
};

#endif // MESSAGEAWIDGETVALUES_H
