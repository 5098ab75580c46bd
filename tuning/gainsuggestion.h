#ifndef GAINSUGGESTION_H
#define GAINSUGGESTION_H

#include "plantmodel.h"

// Gains of the board's PI speed controller; ki is per 1 ms controller step.
struct PiGains
{
    double kp = 0;
    double ki = 0;
};

// The lambda (IMC) rule for a first-order motor with dead time θ under the
// board's PI law: kp = τ / (K·(λ + θ)) and ki = kp / τ per ms, so that the
// integral cancels the motor's lag and the closed loop answers a set-point
// step like a first-order lag of time constant λ (after θ), as long as
// neither the ±1000 clamp nor the acceleration limit steps in.
class GainSuggestion
{
public:
    enum class Preset {
        Gentle, // λ = τ: the closed loop as fast as the motor alone
        Balanced, // λ = τ / 2
        Fast, // λ = τ / 3
    };

    static double lambdaMs(Preset preset, const PlantModel &model);
    // λ > 0 ms.
    static PiGains forLambda(const PlantModel &model, double lambdaMs);
};

#endif // GAINSUGGESTION_H
