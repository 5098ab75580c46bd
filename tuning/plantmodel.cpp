/*
 * Moves a motor's speed on by one millisecond for a given control value, and works out a control
 * value for holding a speed; the dead time is only stored here, so the caller has to delay the
 * control values itself.
 */
#include "plantmodel.h"

#include <algorithm>
#include <cmath>

PlantModel::PlantModel(
    double gainRpmPerUnit, double timeConstantMs, double frictionUnits, int deadTimeMs)
    : m_gain(gainRpmPerUnit)
    , m_timeConstant(timeConstantMs)
    , m_friction(std::max(0.0, frictionUnits))
    , m_deadTime(std::max(0, deadTimeMs))
    , m_decay(std::exp(-StepMs / timeConstantMs))
{
}

double PlantModel::step(double speedRpm, double control) const
{
    const double drive = m_gain * control;
    // Friction as a speed in rpm; the absolute value keeps it positive for a negative gain.
    const double friction = std::abs(m_gain) * m_friction;
    double direction;
    if (speedRpm == 0.0) {
        if (std::abs(drive) <= friction)
            return 0.0;
        direction = drive > 0 ? 1.0 : -1.0;
    } else {
        direction = speedRpm > 0 ? 1.0 : -1.0;
    }
    // The exact solution of τ·dv/dt = target − v over one step.
    const double target = drive - direction * friction;
    const double next = target + (speedRpm - target) * m_decay;
    // A change of sign within the step counts as a stop, and the next step decides from standstill
    // whether the drive overcomes friction.
    if (speedRpm != 0.0 && next * speedRpm < 0)
        return 0.0;
    return next;
}

double PlantModel::holdingControl(double speedRpm) const
{
    // Also keeps a zero gain out of the division below.
    if (speedRpm == 0.0 || m_gain == 0.0)
        return 0.0;
    return speedRpm / m_gain + (speedRpm > 0 ? m_friction : -m_friction);
}
