#ifndef SPEEDCONTROLLER_H
#define SPEEDCONTROLLER_H

#include <algorithm>
#include <cmath>

// The board's PI speed controller, stepped every 1 ms as the board runs it
// (docs/protocol.md, "Model"): control = kp·e + Σ ki·e with e in rpm, clamped
// to ±1000, the integral growing only while that does not drive a saturated
// output further. With the acceleration limit on, the set-point it follows
// moves by at most 2000 rpm/s. The one statement of the law: the simulator's
// motor model runs it, the tuning predictor predicts with it.
class SpeedController
{
public:
    static constexpr double MaxControlValue = 1000.0;
    static constexpr double AccelLimitRpmPerSecond = 2000.0;
    static constexpr double StepMs = 1.0;

    SpeedController() = default;
    SpeedController(double kp, double ki, bool accelLimit)
        : m_kp(kp)
        , m_ki(ki)
        , m_accelLimit(accelLimit)
    {
    }

    static double clampControl(double value)
    {
        return std::clamp(value, -MaxControlValue, MaxControlValue);
    }

    // The set-point followed one step later with the acceleration limit on.
    static double rampStep(double followedRpm, double setPointRpm)
    {
        const double maxChange = AccelLimitRpmPerSecond * StepMs / 1000.0;
        return followedRpm + std::clamp(setPointRpm - followedRpm, -maxChange, maxChange);
    }

    // New gains or limit take effect at the next step; the state stays.
    void setGains(double kp, double ki)
    {
        m_kp = kp;
        m_ki = ki;
    }
    void setAccelLimit(bool enabled) { m_accelLimit = enabled; }
    double kp() const { return m_kp; }
    double ki() const { return m_ki; }

    // Starts from a steady state: the set-point followed and the integral
    // that holds the output there.
    void reset(double followedSetPointRpm, double integral)
    {
        m_followed = followedSetPointRpm;
        m_integral = clampControl(integral);
    }

    // The control value of one step.
    double output(double setPointRpm, double speedRpm)
    {
        m_followed = m_accelLimit ? rampStep(m_followed, setPointRpm) : setPointRpm;
        const double error = m_followed - speedRpm;
        const double proportional = m_kp * error;
        const double candidate = m_integral + m_ki * error;
        if (std::abs(proportional + candidate) <= MaxControlValue
            || std::abs(candidate) < std::abs(m_integral))
            m_integral = clampControl(candidate);
        return clampControl(proportional + m_integral);
    }

    double followedSetPoint() const { return m_followed; }

private:
    double m_kp = 0;
    double m_ki = 0;
    bool m_accelLimit = false;
    double m_followed = 0;
    double m_integral = 0;
};

#endif // SPEEDCONTROLLER_H
