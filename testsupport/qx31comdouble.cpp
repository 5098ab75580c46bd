/*
 * Keeps the board library's C functions working without a board, over queues in memory. A test
 * pushes a message in with a receive function, which queues it and announces it through the
 * callback registered by the code under test; that code then takes it out again, oldest first,
 * with the matching takeFirst function. Calls into the C functions are logged with their
 * arguments, except qx31com_getCounters(), so that a test can check what was sent and in which
 * order. Both sides share one state without a lock, so they belong on one thread.
 */
#include "qx31comdouble.h"

#include "boardvalues.h"
#include "qx31com.h"

#include <QQueue>

#include <cstring>

namespace {

// A default-constructed State is the fresh double that reset() assigns, so a new field needs a
// default that suits the start of a test.
struct State
{
    QList<Qx31ComDouble::Call> calls;
    // 1 means bound: LibraryClient::connectTo() takes any other result as failure.
    int bindResult = 1;
    qx31com_MessageReceivedCallback callback = nullptr;
    QQueue<int> comCtrl;
    QQueue<int> mCtrl[Board::motorCount];
    QQueue<int> mMonitor[Board::motorCount];
    QQueue<Board::MotorSample> messageA[Board::motorCount];
    QQueue<QByteArray> firmware;
    QList<std::pair<int, int>> atUpdate;
    unsigned long long restarted = 0;
};

State &state()
{
    static State s;
    return s;
}

// Names are logged without the qx31com_ prefix ("bind", "update"), but the send_ and takeFirst_
// ones whole.
void record(const char *name, const QVariantList &args = {})
{
    state().calls.append({QString::fromLatin1(name), args});
}

// Guards the takeFirst functions only; the receive functions and queued() index directly, so their
// motor must be in range.
bool validMotor(int motor)
{
    return motor >= 0 && motor < Board::motorCount;
}

} // namespace

namespace Qx31ComDouble {

void reset()
{
    // Drops the callback too: announcements go nowhere until one is registered again.
    state() = State();
}

QList<Call> calls()
{
    return state().calls;
}

QStringList callNames()
{
    QStringList names;
    for (const Call &call : state().calls)
        names.append(call.name);
    return names;
}

void clearCalls()
{
    state().calls.clear();
}

void setBindResult(int result)
{
    state().bindResult = result;
}

bool hasCallback()
{
    return state().callback != nullptr;
}

void announce(int kind, int index)
{
    // Runs the callback before returning. Without one the announcement is lost, though a queued
    // message stays.
    if (state().callback)
        state().callback(kind, index);
}

void announceAtUpdate(int kind, int index)
{
    state().atUpdate.append({kind, index});
}

void receiveComCtrl(int value)
{
    // Queued before it is announced, since the callback may take the value at once.
    state().comCtrl.enqueue(value);
    announce(Board::ComCtrlStateMessage, 0);
}

void receiveMCtrl(int motor, int value)
{
    state().mCtrl[motor].enqueue(value);
    announce(Board::MotorControlStateMessage, motor);
}

void receiveMMonitor(int motor, int value)
{
    state().mMonitor[motor].enqueue(value);
    announce(Board::MotorMonitorStateMessage, motor);
}

void receiveMessageA(int motor, const Board::MotorSample &sample)
{
    state().messageA[motor].enqueue(sample);
    announce(Board::MessageA, motor);
}

void receiveFirmware(const QByteArray &text)
{
    state().firmware.enqueue(text);
    announce(Board::FirmwareVersionMessage, 0);
}

int queued(int kind, int motor)
{
    switch (kind) {
    case Board::ComCtrlStateMessage:
        return state().comCtrl.size();
    case Board::MotorControlStateMessage:
        return state().mCtrl[motor].size();
    case Board::MotorMonitorStateMessage:
        return state().mMonitor[motor].size();
    case Board::MessageA:
        return state().messageA[motor].size();
    case Board::FirmwareVersionMessage:
        return state().firmware.size();
    }
    return 0;
}

void setRestarted(unsigned long long count)
{
    state().restarted = count;
}

} // namespace Qx31ComDouble

extern "C" {

void qx31com_setMessageReceivedCallback(qx31com_MessageReceivedCallback callback)
{
    // Logs only whether a callback was given, false for null.
    record("setMessageReceivedCallback", {callback != nullptr});
    state().callback = callback;
}

int qx31com_bind(int port)
{
    record("bind", {port});
    return state().bindResult;
}

void qx31com_setAddress(const char *address, int port)
{
    record("setAddress", {QByteArray(address), port});
}

void qx31com_close(void)
{
    record("close");
}

void qx31com_update(void)
{
    record("update");
    // The list is emptied before the first callback runs, so an announcement added by a callback
    // waits for the next update instead of changing the list being walked.
    for (const auto &[kind, index] : std::exchange(state().atUpdate, {}))
        Qx31ComDouble::announce(kind, index);
}

void send_RFV(void)
{
    record("send_RFV");
}

void send_SetCOMCTRL(unsigned int value)
{
    record("send_SetCOMCTRL", {value});
}

void send_SetMCTRL(unsigned int motor, unsigned int value)
{
    record("send_SetMCTRL", {motor, value});
}

void send_SetMMONITOR(unsigned int motor, unsigned int value)
{
    record("send_SetMMONITOR", {motor, value});
}

void send_SetPID(unsigned int motor, float kp, float ki, float kd)
{
    record("send_SetPID", {motor, kp, ki, kd});
}

void send_SetAccelLimitsEnabled(bool enable)
{
    record("send_SetAccelLimitsEnabled", {enable});
}

int takeFirst_FV(char *buffer, int size)
{
    record("takeFirst_FV", {size});
    // Without room for even the terminator the text stays queued.
    if (state().firmware.isEmpty() || size <= 0)
        return 0;
    const QByteArray text = state().firmware.dequeue();
    // Leaves a byte for the terminator: with size 8, a text of 10 bytes gives 7 and the zero at
    // buffer[7]; the rest is gone with the dequeued text.
    const int n = qMin(int(text.size()), size - 1);
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
    return 1;
}

int takeFirst_MessageAScaled(int motor, unsigned int *time, float *speedSetPoint,
    float *actualSpeed, float *current, int *controlValue, int *position)
{
    record("takeFirst_MessageAScaled", {motor});
    // The range check comes first, as it protects the indexing after it. On 0 the outputs are left
    // untouched.
    if (!validMotor(motor) || state().messageA[motor].isEmpty())
        return 0;
    const Board::MotorSample m = state().messageA[motor].dequeue();
    *time = m.time;
    *speedSetPoint = m.speedSetPoint;
    *actualSpeed = m.actualSpeed;
    *current = m.current;
    *controlValue = m.controlValue;
    *position = m.position;
    return 1;
}

int takeFirst_SetCOMCTRL(int *value)
{
    record("takeFirst_SetCOMCTRL");
    if (state().comCtrl.isEmpty())
        return 0;
    *value = state().comCtrl.dequeue();
    return 1;
}

int takeFirst_SetMCTRL(int motor, int *value)
{
    record("takeFirst_SetMCTRL", {motor});
    if (!validMotor(motor) || state().mCtrl[motor].isEmpty())
        return 0;
    *value = state().mCtrl[motor].dequeue();
    return 1;
}

int takeFirst_SetMMONITOR(int motor, int *value)
{
    record("takeFirst_SetMMONITOR", {motor});
    if (!validMotor(motor) || state().mMonitor[motor].isEmpty())
        return 0;
    *value = state().mMonitor[motor].dequeue();
    return 1;
}

void qx31com_getCounters(qx31com_Counters *counters)
{
    *counters = qx31com_Counters();
    counters->restarted = state().restarted;
}

} // extern "C"
