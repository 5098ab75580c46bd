#ifndef PLANTMODEL_H
#define PLANTMODEL_H

// A motor as the board's speed controller sees it: the speed follows the
// control value as a first-order lag, Coulomb friction holds a standing motor
// until the drive overcomes it and costs a turning one a fixed speed, and the
// control value acts after a dead time. Stepped in 1 ms, the period of the
// board's controller, with the control value held over each step.
//
// In steady state a turning motor runs at K·(u − F·sign(speed)) rpm for a
// control value u; a standing one stays put while |u| ≤ F.
class PlantModel
{
public:
    static constexpr double StepMs = 1.0;

    PlantModel()
        : PlantModel(0, 1, 0, 0)
    {
    }
    PlantModel(double gainRpmPerUnit, double timeConstantMs, double frictionUnits, int deadTimeMs);

    // K: rpm per unit of control value.
    double gainRpmPerUnit() const { return m_gain; }
    // τ: ms the speed takes to cover 63 % of a step of its target.
    double timeConstantMs() const { return m_timeConstant; }
    // F: the control value that just overcomes friction.
    double frictionUnits() const { return m_friction; }
    // Whole ms between a control value and its first effect on the speed.
    int deadTimeMs() const { return m_deadTime; }

    // The speed after one step of `control`, from `speedRpm` at its start.
    // Friction never reverses a turning motor within a step: it stops it.
    double step(double speedRpm, double control) const;
    // The control value that holds the motor at `speedRpm`.
    double holdingControl(double speedRpm) const;

private:
    double m_gain;
    double m_timeConstant;
    double m_friction;
    int m_deadTime;
    double m_decay; // exp(−1 ms / τ), the share of the speed one step keeps
};

#endif // PLANTMODEL_H
