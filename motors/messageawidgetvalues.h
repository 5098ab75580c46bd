#ifndef MESSAGEAWIDGETVALUES_H
#define MESSAGEAWIDGETVALUES_H

#include <QWidget>

class QLCDNumber;

// The latest message A sample of one motor as six labelled numbers. It keeps no
// data of its own: the motor window writes each sample straight into the
// displays.
class MessageAWidgetValues : public QWidget
{
    Q_OBJECT

public:
    explicit MessageAWidgetValues(QWidget *parent);

    QLCDNumber *const timeLCD;
    QLCDNumber *const speedSetPointLCD;
    QLCDNumber *const actualSpeedLCD;
    QLCDNumber *const currentLCD;
    QLCDNumber *const controlValueLCD;
    QLCDNumber *const positionLCD;
};

#endif // MESSAGEAWIDGETVALUES_H
