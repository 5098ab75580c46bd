#ifndef SPEEDCONTROLLER_H
#define SPEEDCONTROLLER_H

// The board's PI speed controller, stepped every 1 ms as the board runs it
// (docs/protocol.md, "Model"; sim/motormodel.cpp does the same):
// control = kp·e + Σ ki·e with e in rpm, clamped to ±1000, the integral growing
// only while that does not drive a saturated output further. With the
// acceleration limit on, the set-point it follows moves by at most 2000 rpm/s.
class SpeedController
{
public:
    static constexpr double MaxControlValue = 1000.0;
    static constexpr double AccelLimitRpmPerSecond = 2000.0;
    static constexpr double StepMs = 1.0;

    SpeedController(double kp, double ki, bool accelLimit);

    // Starts from a steady state: the set-point followed and the integral
    // that holds the output there.
    void reset(double followedSetPointRpm, double integral);
    // The control value of one step.
    double output(double setPointRpm, double speedRpm);

    double followedSetPoint() const { return m_followed; }

private:
    double m_kp;
    double m_ki;
    bool m_accelLimit;
    double m_followed = 0;
    double m_integral = 0;
};

#endif // SPEEDCONTROLLER_H
