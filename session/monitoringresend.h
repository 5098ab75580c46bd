#ifndef MONITORINGRESEND_H
#define MONITORINGRESEND_H

#include "boardvalues.h"

#include <array>
#include <cstddef>

// Which motors' monitoring the session switches on again when a connection
// begins, and when: each motor the user had on and the board reports off.
// The register panel sends a reported state that differs from its box back
// to the board once; switching the motor on before the board has answered
// that echo would meet the answer "off" after it, which the panel takes and
// sends back again, and so on. So the command waits for the echo's answer
// (or goes at once when the report was not echoed), and every motor gets one
// "off" (the echo) and one "on".
class MonitoringResend
{
public:
    // A connection begins; `monitored` as the user has it. A motor still
    // waiting from a connection before stays wanted.
    void connectionBegun(const std::array<bool, Board::motorCount> &monitored);
    void reset();
    // The board reported the motor's monitoring, and the listeners have
    // shown it; `echoed`: the report went back to the board. True when
    // monitoring on is to be sent now.
    bool reported(unsigned int motor, int state, bool echoed);
    bool isWaiting(unsigned int motor) const;

private:
    enum class Step { None, ForReport, ForEchoAnswer };
    std::array<Step, Board::motorCount> steps {};
};

#endif // MONITORINGRESEND_H
