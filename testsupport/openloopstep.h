#ifndef OPENLOOPSTEP_H
#define OPENLOOPSTEP_H

#include "boardvalues.h"
#include "motormodel.h"

#include <cmath>

// The simulator's motor model open loop (external control), settled at control
// value `from` and then stepped to `to`: its gain in rpm per unit of control
// value, from the two steady speeds (Coulomb friction cancels out while both
// have one sign), and its time constant, where the speed covers 63 % of its
// way (interpolated between the 1 ms steps).
struct OpenLoopStep
{
    double gain;
    double timeConstantMs;

    static OpenLoopStep of(const MotorModel::Plant &plant, double from, double to)
    {
        constexpr int SettleMs = 5000;
        MotorModel motor;
        motor.setPlant(plant, 0);
        motor.setMode(Board::ExternalController);
        motor.setExternalControl(from);
        for (int t = 0; t < SettleMs; ++t)
            motor.step();
        const double low = motor.actualSpeed();
        motor.setExternalControl(to);
        MotorModel settled = motor;
        for (int t = 0; t < SettleMs; ++t)
            settled.step();
        const double high = settled.actualSpeed();
        const double mark = low + (high - low) * (1 - std::exp(-1.0));
        double before = low;
        for (int t = 1; t <= SettleMs; ++t) {
            motor.step();
            const double speed = motor.actualSpeed();
            if ((speed - mark) * (high - low) >= 0)
                return {(high - low) / (to - from), t - 1 + (mark - before) / (speed - before)};
            before = speed;
        }
        return {(high - low) / (to - from), double(SettleMs)};
    }
};

#endif // OPENLOOPSTEP_H
