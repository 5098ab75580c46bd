#ifndef REGISTERCOMMAND_H
#define REGISTERCOMMAND_H

#include "boardvalues.h"

namespace Board {

// Why a command left for the board.
enum class CommandSource : unsigned char {
    Unknown, // not known (a CSV recording does not keep it)
    Tool, // the user, in the register panel or the tuning panel, or a tuning file
    Reconnect, // monitoring switched on again after the board came back
};

// One command to the board: the register it sets, the motor for a motor's
// register, and the value (a state, or the gains for Register::Pid). Every
// command the tool sends is one of these, whoever sends it; the board library's
// send_ function it becomes is chosen by the register alone.
struct RegisterCommand
{
    Register reg = Register::ComCtrl;
    unsigned int motor = 0; // a motor's registers only
    unsigned int state = 0; // all but Register::Pid
    float kp = 0; // Register::Pid
    float ki = 0;
    float kd = 0;

    static constexpr RegisterCommand comCtrl(unsigned int state)
    {
        return {Register::ComCtrl, 0, state};
    }
    static constexpr RegisterCommand controlMode(unsigned int motor, unsigned int state)
    {
        return {Register::MotorControl, motor, state};
    }
    static constexpr RegisterCommand monitoring(unsigned int motor, unsigned int state)
    {
        return {Register::MotorMonitor, motor, state};
    }
    static constexpr RegisterCommand gains(unsigned int motor, float kp, float ki, float kd)
    {
        return {Register::Pid, motor, 0, kp, ki, kd};
    }
    static constexpr RegisterCommand accelLimits(bool enabled)
    {
        return {Register::AccelLimits, 0, enabled ? 1u : 0u};
    }

    bool enabled() const { return state != 0; }

    // Field by field; a NaN gain equals nothing, as floats do.
    friend constexpr bool operator==(const RegisterCommand &a, const RegisterCommand &b)
    {
        return a.reg == b.reg && a.motor == b.motor && a.state == b.state && a.kp == b.kp
            && a.ki == b.ki && a.kd == b.kd;
    }
    friend constexpr bool operator!=(const RegisterCommand &a, const RegisterCommand &b)
    {
        return !(a == b);
    }
};

} // namespace Board

#endif // REGISTERCOMMAND_H
