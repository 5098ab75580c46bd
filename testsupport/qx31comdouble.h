#ifndef QX31COMDOUBLE_H
#define QX31COMDOUBLE_H

#include "motorsample.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

// A stand-in for the board library: records every call with its arguments in
// order, lets a test choose the bind result, and queues board messages that it
// announces through the installed callback, as the real library does.
namespace Qx31ComDouble {

struct Call
{
    QString name;
    QVariantList args;
};

void reset();
QList<Call> calls();
QStringList callNames();
void clearCalls();
void setBindResult(int result);
bool hasCallback();

// Queue one message and announce it through the callback.
void receiveComCtrl(int state);
void receiveMCtrl(int motor, int state);
void receiveMMonitor(int motor, int state);
void receiveMessageA(int motor, const Board::MotorSample &sample);
void receiveFirmware(const QByteArray &text);
// Announce without queueing anything, as for kinds the tool does not handle.
void announce(int kind, int index);
// The same inside the next qx31com_update(), as the real library announces.
void announceAtUpdate(int kind, int index);

int queued(int kind, int motor = 0);

// What qx31com_getCounters() reports as restarted numberings.
void setRestarted(unsigned long long count);

} // namespace Qx31ComDouble

#endif // QX31COMDOUBLE_H
