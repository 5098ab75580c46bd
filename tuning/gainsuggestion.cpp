/*
 * Turns a motor model into PI gains, with lambda taken from a preset or from the caller.
 */
#include "gainsuggestion.h"

double GainSuggestion::lambdaMs(Preset preset, const PlantModel &model)
{
    const double tau = model.timeConstantMs();
    switch (preset) {
    case Preset::Gentle:
        return tau;
    case Preset::Balanced:
        return tau / 2;
    case Preset::Fast:
        return tau / 3;
    }
    return tau;
}

PiGains GainSuggestion::forLambda(const PlantModel &model, double lambdaMs)
{
    const double tau = model.timeConstantMs();
    PiGains gains;
    // With τ = 100, K = 4, λ = 45 and θ = 5, kp is 100 / (4 · 50) = 0.5.
    gains.kp = tau / (model.gainRpmPerUnit() * (lambdaMs + model.deadTimeMs()));
    gains.ki = gains.kp * PlantModel::StepMs / tau;
    return gains;
}
