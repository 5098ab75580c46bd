/*
 * Turns a set-point and the current speed into one clamped control value per call; the followed
 * set-point and the integral carry over between calls, so reset() has to come before a new run.
 */
#include "speedcontroller.h"

#include <algorithm>
#include <cmath>

namespace {

double clampControl(double value)
{
    return std::clamp(value, -SpeedController::MaxControlValue, SpeedController::MaxControlValue);
}

} // namespace

SpeedController::SpeedController(double kp, double ki, bool accelLimit)
    : m_kp(kp)
    , m_ki(ki)
    , m_accelLimit(accelLimit)
{
}

void SpeedController::reset(double followedSetPointRpm, double integral)
{
    m_followed = followedSetPointRpm;
    m_integral = clampControl(integral);
}

double SpeedController::output(double setPointRpm, double speedRpm)
{
    if (m_accelLimit) {
        // 2000 rpm/s over 1 ms is 2 rpm per step.
        const double maxChange = AccelLimitRpmPerSecond * StepMs / 1000.0;
        m_followed += std::clamp(setPointRpm - m_followed, -maxChange, maxChange);
    } else {
        m_followed = setPointRpm;
    }
    const double error = m_followed - speedRpm;
    const double proportional = m_kp * error;
    const double candidate = m_integral + m_ki * error;
    // With the integral at 900, kp·e = 200 and ki·e = 5, the sum 1105 is past 1000 and 905 is no
    // smaller than 900, so the integral stays at 900. A candidate nearer zero is taken even while
    // saturated, so that the integral can unwind.
    if (std::abs(proportional + candidate) <= MaxControlValue
        || std::abs(candidate) < std::abs(m_integral))
        m_integral = clampControl(candidate);
    return clampControl(proportional + m_integral);
}
