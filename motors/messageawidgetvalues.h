#ifndef MESSAGEAWIDGETVALUES_H
#define MESSAGEAWIDGETVALUES_H

#include "motorsample.h"

#include <QWidget>

class QLCDNumber;

// The latest message A sample of one motor as six labelled numbers. It keeps no
// data of its own: each sample goes straight into the displays.
class MessageAWidgetValues : public QWidget
{
    Q_OBJECT

public:
    explicit MessageAWidgetValues(QWidget *parent);

    // The sample, but the control value as given (a float from the
    // specified addMessageA need not be an integer).
    void showSample(const Board::MotorSample &sample, double controlValue);

    // The displays, in row order, for reading; showSample writes them.

    QLCDNumber *const timeLCD;
    QLCDNumber *const speedSetPointLCD;
    QLCDNumber *const actualSpeedLCD;
    QLCDNumber *const currentLCD;
    QLCDNumber *const controlValueLCD;
    QLCDNumber *const positionLCD;
};

#endif // MESSAGEAWIDGETVALUES_H
