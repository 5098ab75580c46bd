#include "steppredictor.h"

#include "speedcontroller.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

PredictedStep simulate(const PlantModel &model, const PiGains &gains, double fromRpm, double toRpm,
    bool accelLimit, int durationMs, const morlan::qt::scope::MeasurementNoise &noise)
{
    PredictedStep out;
    out.fromRpm = fromRpm;
    out.toRpm = toRpm;
    SpeedController controller(gains.kp, gains.ki, accelLimit);
    const double holding = model.holdingControl(fromRpm);
    controller.reset(fromRpm, holding);
    // The control values on their way through the dead time, oldest first.
    std::deque<double> delayed(size_t(model.deadTimeMs()), holding);
    double speed = fromRpm;
    const int count = StepPredictor::LeadMs + durationMs + 1;
    out.setPoint.reserve(count);
    out.speed.reserve(count);
    out.control.reserve(count);
    // As on the board: each step's control value comes from the speed at its
    // start, and message A reports it with the speed at its end.
    for (int t = -StepPredictor::LeadMs; t <= durationMs; ++t) {
        const double setPoint = t < 0 ? fromRpm : toRpm;
        const double control = controller.output(setPoint, speed);
        delayed.push_back(control);
        speed = model.step(speed, delayed.front());
        delayed.pop_front();
        out.setPoint.append(QPointF(t, setPoint));
        out.speed.append(QPointF(t, speed));
        out.control.append(QPointF(t, control));
    }
    out.figures = morlan::qt::scope::StepResponse::measure(out.setPoint, out.speed, noise);
    return out;
}

} // namespace

std::optional<morlan::qt::scope::StepFigures> StepPredictor::figuresAt(
    const PredictedStep &step, int periodMs, const morlan::qt::scope::MeasurementNoise &noise)
{
    if (periodMs <= 1)
        return morlan::qt::scope::StepResponse::measure(step.setPoint, step.speed, noise);
    // Every periodMs-th ms, in phase with the step at 0.
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    for (qsizetype i = 0; i < step.speed.size(); ++i) {
        if (qint64(std::lround(step.speed[i].x())) % periodMs != 0)
            continue;
        setPoint.append(step.setPoint[i]);
        speed.append(step.speed[i]);
    }
    return morlan::qt::scope::StepResponse::measure(setPoint, speed, noise);
}

std::pair<double, double> StepPredictor::defaultStep(double largestSpeedRpm)
{
    return {largestSpeedRpm / 4, largestSpeedRpm * 3 / 4};
}

PredictedStep StepPredictor::predict(const PlantModel &model, const PiGains &gains, double fromRpm,
    double toRpm, bool accelLimit, const morlan::qt::scope::MeasurementNoise &noise)
{
    const double rampMs = accelLimit
        ? std::abs(toRpm - fromRpm) / SpeedController::AccelLimitRpmPerSecond * 1000
        : 0;
    // Long enough for a loop as slow as the motor or as λ to settle many
    // times over; longer only while it has not.
    const double tau = model.timeConstantMs();
    const double loopGain = model.gainRpmPerUnit() * gains.kp;
    const double lambda = loopGain > 0 ? tau / loopGain : double(MaximumMs);
    double duration = rampMs + 20 * (std::max(tau, lambda) + model.deadTimeMs());
    duration = std::clamp(duration, 200.0, double(MaximumMs));
    for (;;) {
        PredictedStep step
            = simulate(model, gains, fromRpm, toRpm, accelLimit, int(std::ceil(duration)), noise);
        const bool settled = step.figures
            && (!std::isnan(step.figures->settlingTime) || step.figures->noiseTooLarge);
        if (settled || duration >= MaximumMs)
            return step;
        duration = std::min(2 * duration, double(MaximumMs));
    }
}
