#ifndef STEPPREDICTOR_H
#define STEPPREDICTOR_H

#include "gainsuggestion.h"
#include "plantmodel.h"
#include "stepresponse.h"

#include <QList>
#include <QPointF>

#include <optional>

// A set-point step of the board's controller on a model, as message A would
// show it every 1 ms.
struct PredictedStep
{
    double fromRpm = 0;
    double toRpm = 0;
    // Time in ms from the step; the curves start StepPredictor::LeadMs before it.
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    QList<QPointF> control;
    // As the scope measures a step; nothing when the curves do not allow it.
    std::optional<morlan::qt::scope::StepFigures> figures;
};

// Predicts a step response: the model (friction and dead time included) under
// SpeedController with the given gains, its ±1000 clamp, its anti-windup and,
// when on, its acceleration limit, started at rest at the old set-point.
class StepPredictor
{
public:
    static constexpr int LeadMs = 20;
    // A response that has not settled after this long is shown as such.
    static constexpr int MaximumMs = 60000;

    // From a quarter to three quarters of `largestSpeedRpm`, with its sign: a
    // step within the speeds the motor was seen at, clear of standstill.
    static std::pair<double, double> defaultStep(double largestSpeedRpm);

    // The figures are measured under `noise`, the measured speed's, so that
    // they compare with a measured step's like with like: the same band, the
    // same averaging.
    static PredictedStep predict(const PlantModel &model, const PiGains &gains, double fromRpm,
        double toRpm, bool accelLimit, const morlan::qt::scope::MeasurementNoise &noise = {});

    // The step's figures as samples every `periodMs` (whole ms, 1 or more)
    // would give them under `noise`: the same averaging and band as a step
    // measured at that rate. The curves stay every 1 ms.
    static std::optional<morlan::qt::scope::StepFigures> figuresAt(const PredictedStep &step,
        int periodMs, const morlan::qt::scope::MeasurementNoise &noise);
};

#endif // STEPPREDICTOR_H
