/*
 * Moves each motor from waiting for a report, through a second wait if that report was echoed,
 * back to None, so that reported() returns true at most once per motor and connection.
 */
#include "monitoringresend.h"

void MonitoringResend::connectionBegun(const std::array<bool, Board::motorCount> &monitored)
{
    for (std::size_t motor = 0; motor < steps.size(); ++motor) {
        // A motor halfway through an earlier connection's wait starts again at the first report.
        if (monitored[motor] || steps[motor] != Step::None)
            steps[motor] = Step::ForReport;
    }
}

void MonitoringResend::reset()
{
    steps.fill(Step::None);
}

bool MonitoringResend::reported(unsigned int motor, int state, bool echoed)
{
    if (motor >= steps.size() || steps[motor] == Step::None)
        return false;
    if (state == Board::MonitorOn) {
        steps[motor] = Step::None;
        return false;
    }
    if (steps[motor] == Step::ForReport && echoed) {
        steps[motor] = Step::ForEchoAnswer;
        return false;
    }
    steps[motor] = Step::None;
    return true;
}

bool MonitoringResend::isWaiting(unsigned int motor) const
{
    return motor < steps.size() && steps[motor] != Step::None;
}
