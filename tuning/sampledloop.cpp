/*
 * Evaluates the linearised 1 ms speed loop in two ways. For frequency curves, controller and plant
 * are computed at a point on the unit circle and openLoop multiplies them; for a verdict, isStable
 * builds the closed loop's polynomial and counts its roots without solving for them. Both rest on
 * the same per-step decay.
 */
#include "sampledloop.h"

#include <cmath>
#include <vector>

namespace {

std::complex<double> unitCircle(double hz)
{
    return std::polar(1.0, 2 * M_PI * hz * SampledLoop::StepMs / 1000);
}

double decayPerStep(const PlantModel &model)
{
    return std::exp(-SampledLoop::StepMs / model.timeConstantMs());
}

} // namespace

std::complex<double> SampledLoop::controller(const PiGains &gains, double hz)
{
    const std::complex<double> z = unitCircle(hz);
    // At 0 Hz z is 1 and this divides by zero, so hz has to be above 0.
    return gains.kp + gains.ki * z / (z - 1.0);
}

std::complex<double> SampledLoop::plant(const PlantModel &model, double hz)
{
    const std::complex<double> z = unitCircle(hz);
    const double a = decayPerStep(model);
    return model.gainRpmPerUnit() * (1 - a) / ((z - a) * std::pow(z, model.deadTimeMs()));
}

QList<std::complex<double>> SampledLoop::openLoop(
    const PlantModel &model, const PiGains &gains, const QList<double> &frequencyHz)
{
    QList<std::complex<double>> out;
    out.reserve(frequencyHz.size());
    for (const double hz : frequencyHz)
        out.append(controller(gains, hz) * plant(model, hz));
    return out;
}

QList<double> SampledLoop::frequencyGrid(double lowestHz, int points)
{
    QList<double> out;
    out.reserve(points);
    const double from = std::log(lowestHz);
    const double to = std::log(NyquistHz);
    // Set directly, the last point cannot miss NyquistHz by rounding, and a single point never
    // reaches the division by 0. From 5 Hz, 3 points are 5, 50 and 500.
    for (int i = 0; i < points; ++i)
        out.append(i + 1 == points ? NyquistHz : std::exp(from + (to - from) * i / (points - 1)));
    return out;
}

bool SampledLoop::isStable(const PlantModel &model, const PiGains &gains)
{
    // The polynomial's coefficients, lowest power first.
    const int dead = model.deadTimeMs();
    const double a = decayPerStep(model);
    const double b = model.gainRpmPerUnit() * (1 - a);
    std::vector<double> p(size_t(dead) + 3, 0.0);
    // With ki at 0 the general polynomial would keep a root at z = 1, on the circle, and be called
    // unstable; this one is a degree lower.
    if (gains.ki == 0) {
        // No integrator: (z − a)·z^θ + b·kp.
        p.pop_back();
        p[size_t(dead)] = -a;
        p[size_t(dead) + 1] = 1;
        p[0] += b * gains.kp;
    } else {
        p[size_t(dead)] = a;
        p[size_t(dead) + 1] = -(1 + a);
        p[size_t(dead) + 2] = 1;
        // Added, not assigned: at a dead time of 0 or 1 ms the low entries already hold lag
        // coefficients.
        p[0] += -b * gains.kp;
        p[1] += b * (gains.kp + gains.ki);
    }
    const int degree = int(p.size()) - 1;
    // The winding of p around 0 along the unit circle counts its roots inside;
    // steps fine enough that no turn between two points is missed.
    const int points = 4096 + 512 * degree;
    double winding = 0;
    double previous = 0;
    for (int i = 0; i <= points; ++i) {
        const std::complex<double> z = std::polar(1.0, 2 * M_PI * i / points);
        std::complex<double> value = 0;
        for (size_t k = p.size(); k-- > 0;)
            value = value * z + p[k];
        if (std::abs(value) < 1e-12)
            return false; // a root on the circle
        const double angle = std::arg(value);
        // Brings each turn into ±π: from 3.1 to −3.1 rad counts as +0.08, not −6.2.
        if (i > 0)
            winding += std::remainder(angle - previous, 2 * M_PI);
        previous = angle;
    }
    return int(std::lround(winding / (2 * M_PI))) == degree;
}
