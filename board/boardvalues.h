#ifndef BOARDVALUES_H
#define BOARDVALUES_H

// The board's named values, for every part of the system: the board library
// and the wire format (plain C++, no Qt), the simulator, the widgets, the
// recordings and the tests.
namespace Board {

constexpr int motorCount = 4;

// The tool's fixed UDP ports: its own, and the board's.
constexpr int localPort = 8899;
constexpr int boardPort = 8809;

// Longest firmware text the board sends; with its end byte it fills the tool's
// buffer.
constexpr int maxFirmwareTextLength = 255;

// Kinds announced by the board library's callback; others are ignored. A board
// message's type on the wire is 0x80 plus its kind.
enum MessageKind : int {
    ComCtrlStateMessage = 0,
    MotorControlStateMessage = 1,
    MotorMonitorStateMessage = 2,
    MessageA = 3,
    FirmwareVersionMessage = 6,
    // No message: the library's intake thread calls with it, on that thread,
    // when messages came after an update that found none, so that a caller
    // that stopped updating knows to update again. Nothing to take.
    MessagesWaiting = 255,
};

constexpr MessageKind messageKinds[] = {ComCtrlStateMessage, MotorControlStateMessage,
    MotorMonitorStateMessage, MessageA, FirmwareVersionMessage};

// Carried by qxboardConnected(int). Only QX44 changes anything.
enum Type : int {
    QX31 = 9,
    QX44 = 12,
};

// The speed set-point source (COM control register); 2 is not used.
enum ComCtrlState : unsigned int {
    ComCtrlDisabled = 0,
    ComCtrlSerial = 1, // USB on a QX44 board
    ComCtrlTelnet = 3,
};

// A motor's control mode. The board switches a motor's bridge off in any other.
enum ControlState : unsigned int {
    InternalController = 1, // PI speed controller on the board
    ExternalController = 2,
    SetPointProportional = 3, // speed set-point proportional to control value
};

// A motor's monitoring switch: whether the board streams its message A.
enum MonitorState : unsigned int {
    MonitorOff = 0,
    MonitorOn = 1,
};

// The board's registers: what a command sets; the first three are also
// reported by the board (ComCtrlStateMessage, MotorControlStateMessage,
// MotorMonitorStateMessage).
enum class Register : unsigned char {
    ComCtrl, // the speed set-point source, a ComCtrlState
    MotorControl, // a motor's ControlState
    MotorMonitor, // a motor's MonitorState
    Pid, // a motor's PI gains (kd is always 0)
    AccelLimits, // the acceleration limit switch, 0 or 1
};

constexpr Register registers[] = {Register::ComCtrl, Register::MotorControl,
    Register::MotorMonitor, Register::Pid, Register::AccelLimits};

// The register's one name, as recordings, MCAP channels and the broker's
// payloads write it (lower case in channel names).
constexpr const char *registerName(Register reg)
{
    switch (reg) {
    case Register::ComCtrl:
        return "COMCTRL";
    case Register::MotorControl:
        return "MCTRL";
    case Register::MotorMonitor:
        return "MMONITOR";
    case Register::Pid:
        return "PID";
    case Register::AccelLimits:
        return "ACCEL";
    }
    return "";
}

// Whether a register is one motor's (the others are the board's).
constexpr bool isMotorRegister(Register reg)
{
    return reg == Register::MotorControl || reg == Register::MotorMonitor || reg == Register::Pid;
}

// Whether the board reports the register's state.
constexpr bool isReportedRegister(Register reg)
{
    return reg == Register::ComCtrl || reg == Register::MotorControl
        || reg == Register::MotorMonitor;
}

} // namespace Board

#endif // BOARDVALUES_H
