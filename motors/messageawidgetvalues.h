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

    void showSample(const Board::MotorSample &sample);

    // The displays, in row order, for reading; showSample writes them.

    QLCDNumber *const timeLCD;
    QLCDNumber *const speedSetPointLCD;
    QLCDNumber *const actualSpeedLCD;
    QLCDNumber *const currentLCD;
    QLCDNumber *const controlValueLCD;
    QLCDNumber *const positionLCD;
};

#endif // MESSAGEAWIDGETVALUES_H
