/*
 * Lays out six labelled number displays in a grid and writes a sample's values into them. The
 * displays are constant pointers, so they are created in the initialiser list, before the
 * constructor body places them; the widget owns them as their parent.
 */
#include "messageawidgetvalues.h"

#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>

namespace {

QLCDNumber *createDisplay(QWidget *parent)
{
    auto *lcd = new QLCDNumber(parent);
    // Room for any 32-bit position as well: -2147483648 takes eleven places with its sign.
    lcd->setDigitCount(12);
    return lcd;
}

} // namespace

MessageAWidgetValues::MessageAWidgetValues(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags())
    , timeLCD(createDisplay(this))
    , speedSetPointLCD(createDisplay(this))
    , actualSpeedLCD(createDisplay(this))
    , currentLCD(createDisplay(this))
    , controlValueLCD(createDisplay(this))
    , positionLCD(createDisplay(this))
{
    auto *layout = new QGridLayout;
    setLayout(layout);

    // The order here is the order on screen, label in column 0 and display in column 1; a new
    // value needs an entry here and a call in showSample().
    const struct
    {
        const char *label;
        QLCDNumber *lcd;
    } rows[] = {
        {"Time [ms]", timeLCD},
        {"Speed set-point [rpm]", speedSetPointLCD},
        {"Actual speed [rpm]", actualSpeedLCD},
        {"Current [A]", currentLCD},
        {"Control value", controlValueLCD},
        {"Position [ticks]", positionLCD},
    };
    int row = 0;
    for (const auto &r : rows) {
        layout->addWidget(new QLabel(QString::fromLatin1(r.label), this), row, 0);
        layout->addWidget(r.lcd, row, 1);
        ++row;
    }
}

void MessageAWidgetValues::showSample(const Board::MotorSample &sample, double controlValue)
{
    // The time goes through the double overload: the int one would show times
    // from 2^31 ms (about 25 days of board uptime) as negative numbers. Twelve
    // digits hold every unsigned 32-bit value exactly.
    timeLCD->display(double(sample.time));
    speedSetPointLCD->display(double(sample.speedSetPoint));
    actualSpeedLCD->display(double(sample.actualSpeed));
    currentLCD->display(double(sample.current));
    // Taken from the argument, not from sample.controlValue, which may hold a placeholder of 0.
    controlValueLCD->display(controlValue);
    positionLCD->display(sample.position);
}
