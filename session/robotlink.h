#ifndef ROBOTLINK_H
#define ROBOTLINK_H

#include "boardvalues.h"
#include "motorsample.h"
#include "registercommand.h"

#include <QObject>
#include <QString>

// What every listener of a board hears and the one way a command goes out,
// whoever carries them: the board session over UDP (BoardSession), or a
// robot's agent through a broker. The recording, the tuning session, the
// motor windows and the register panel connect to a link and do not know
// which it is.
class RobotLink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Sends the command, or refuses it (a remote robot whose lease this tool
    // does not hold) and says why by commandRefused. Tells commandSent for a
    // command that left.
    virtual void send(const Board::RegisterCommand &command) = 0;

signals:
    // A command left for the board, and why: Reconnect for the session's own
    // resend of monitoring to a board that came back, Tool for every send().
    void commandSent(const Board::RegisterCommand &command, Board::CommandSource source);
    // A command that did not leave, with the reason as the user reads it.
    void commandRefused(const Board::RegisterCommand &command, const QString &reason);
    // A register state the board reported (Board::isReportedRegister).
    void stateReported(Board::Register reg, uint motor, int state);
    // A state was announced but the library held none (the link closed
    // meanwhile): nothing was reported, and the register panel shows 0 as it
    // always has.
    void stateMissing(Board::Register reg, uint motor);
    // Every message A the link hands out, whatever the motor number.
    void sampleReceived(int motor, const Board::MotorSample &sample);
    // The firmware text as the board sent it, one character per byte.
    void firmwareReported(const QString &text);
    // After firmwareReported: the answer that opened the link, or asked a
    // silent or restarted board again. A second answer, or one nobody asked
    // for, begins nothing.
    void connectionBegun();
};

#endif // ROBOTLINK_H
