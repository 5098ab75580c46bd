/*
 * Turns the library's flat C calls into calls on the single BoardLink and keeps no state of its
 * own. A command is packed into its protocol struct and handed to send(). The takeFirst_ functions
 * go the other way: they take one queued message into a local variable, then copy it out through
 * the caller's pointers. Success and failure leave as 1 and 0.
 */
#include "qx31com.h"

#include "boardlink.h"
#include "qx31com_p.h"

// The C interface; everything happens in the one BoardLink.

void qx31com_setMessageReceivedCallback(qx31com_MessageReceivedCallback callback)
{
    BoardLink::instance().setCallback(callback);
}

int qx31com_bind(int port)
{
    return BoardLink::instance().bind(port) ? 1 : 0;
}

void qx31com_setAddress(const char *address, int port)
{
    BoardLink::instance().setAddress(address, port);
}

void qx31com_close(void)
{
    BoardLink::instance().close();
}

void qx31com_update(void)
{
    BoardLink::instance().update();
}

void send_RFV(void)
{
    BoardLink::instance().send(qx31proto::RequestFirmwareVersion {});
}

void send_SetCOMCTRL(unsigned int state)
{
    BoardLink::instance().send(qx31proto::SetComCtrl {state});
}

// No range check is made at this level: motor and state go into the command just as the caller
// gave them.
void send_SetMCTRL(unsigned int motor, unsigned int state)
{
    BoardLink::instance().send(qx31proto::SetMotorCtrl {motor, state});
}

void send_SetMMONITOR(unsigned int motor, unsigned int state)
{
    BoardLink::instance().send(qx31proto::SetMotorMonitor {motor, state});
}

void send_SetPID(unsigned int motor, float kp, float ki, float kd)
{
    BoardLink::instance().send(qx31proto::SetPid {motor, kp, ki, kd});
}

void send_SetAccelLimitsEnabled(bool enable)
{
    BoardLink::instance().send(qx31proto::SetAccelLimits {enable});
}

int takeFirst_FV(char *buffer, int size)
{
    return BoardLink::instance().takeFirmwareVersion(buffer, size) ? 1 : 0;
}

// The sample is taken whole before anything is written, so a failed take leaves the caller's
// variables alone. A null pointer skips just that field. The sample has left the queue all the
// same, so a skipped value cannot be fetched by a second call.
int takeFirst_MessageAScaled(int motor, unsigned int *time, float *speedSetPoint,
    float *actualSpeed, float *current, int *controlValue, int *position)
{
    qx31proto::MessageA m;
    if (!BoardLink::instance().takeMessageA(motor, m))
        return 0;
    if (time)
        *time = m.sample.time;
    if (speedSetPoint)
        *speedSetPoint = m.sample.speedSetPoint;
    if (actualSpeed)
        *actualSpeed = m.sample.actualSpeed;
    if (current)
        *current = m.sample.current;
    if (controlValue)
        *controlValue = m.sample.controlValue;
    if (position)
        *position = m.sample.position;
    return 1;
}

int takeFirst_SetCOMCTRL(int *state)
{
    int value = 0;
    // The null test must stay first: it short-circuits the take, so a call without a target
    // returns 0 and the message stays queued.
    if (!state || !BoardLink::instance().takeComCtrlState(value))
        return 0;
    *state = value;
    return 1;
}

int takeFirst_SetMCTRL(int motor, int *state)
{
    int value = 0;
    if (!state || !BoardLink::instance().takeMotorCtrlState(motor, value))
        return 0;
    *state = value;
    return 1;
}

int takeFirst_SetMMONITOR(int motor, int *state)
{
    int value = 0;
    if (!state || !BoardLink::instance().takeMotorMonitorState(motor, value))
        return 0;
    *state = value;
    return 1;
}

void qx31com_getCounters(qx31com_Counters *counters)
{
    // counters() returns by value, so the caller holds a snapshot that later traffic does not
    // change.
    if (counters)
        *counters = BoardLink::instance().counters();
}

void qx31com_receiveDatagram(const void *data, size_t size, uint32_t fromAddress, uint16_t fromPort)
{
    BoardLink::instance().receiveDatagram(data, size, fromAddress, fromPort);
}
