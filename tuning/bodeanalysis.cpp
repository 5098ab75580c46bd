#include "bodeanalysis.h"

#include "sampledloop.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

const QString BeyondBand = QStringLiteral("beyond band");
const QString NoBand = QStringLiteral("no band");

double degrees(double radians)
{
    return radians * 180 / Pi;
}

double db(double magnitude)
{
    return 20 * std::log10(magnitude);
}

// z = e^(jω·1 ms)
std::complex<double> oneStep(double hz)
{
    return std::polar(1.0, 2 * Pi * hz * SampledLoop::StepMs / 1000);
}

// Peaks of `rise` (the measurement over the model, dB) by their prominence:
// the height above the higher of the lowest points between the peak and a
// higher one (or the end) on either side.
QList<BodeComparison::Resonance> peaks(const QList<double> &hz, const QList<double> &rise,
    const QList<double> &gainDb, const QList<double> &errorDb)
{
    QList<BodeComparison::Resonance> out;
    const qsizetype n = hz.size();
    for (qsizetype i = 1; i + 1 < n; ++i) {
        if (!(rise[i] >= rise[i - 1] && rise[i] > rise[i + 1]))
            continue;
        double leftLow = rise[i];
        for (qsizetype j = i - 1; j >= 0 && rise[j] <= rise[i]; --j)
            leftLow = std::min(leftLow, rise[j]);
        double rightLow = rise[i];
        for (qsizetype j = i + 1; j < n && rise[j] <= rise[i]; ++j)
            rightLow = std::min(rightLow, rise[j]);
        const double prominence = rise[i] - std::max(leftLow, rightLow);
        const double clear = BodeAnalysis::ResonanceErrors * errorDb[i];
        if (rise[i] < BodeAnalysis::ResonanceRiseDb + clear
            || prominence < BodeAnalysis::ResonanceRiseDb + clear)
            continue;
        // A mode's gain itself rises into its peak; a model that is merely
        // wrong (too slow, too fast) leaves the measured gain falling.
        double lowestBefore = gainDb[i];
        for (qsizetype j = i - 1; j >= 0 && rise[j] <= rise[i]; --j)
            lowestBefore = std::min(lowestBefore, gainDb[j]);
        double highestNear = gainDb[i];
        for (qsizetype j = std::max<qsizetype>(0, i - 2); j <= std::min(n - 1, i + 2); ++j)
            highestNear = std::max(highestNear, gainDb[j]);
        if (highestNear - lowestBefore < BodeAnalysis::ResonanceGainRiseDb + clear)
            continue;
        // The top of the parabola through the peak and its neighbours.
        const double a = rise[i - 1];
        const double b = rise[i];
        const double c = rise[i + 1];
        const double denominator = a - 2 * b + c;
        const double offset = denominator < 0 ? 0.5 * (a - c) / denominator : 0;
        const double step = offset < 0 ? hz[i] - hz[i - 1] : hz[i + 1] - hz[i];
        out.append({hz[i] + offset * step, b - 0.25 * (a - c) * offset});
    }
    return out;
}

} // namespace

std::complex<double> BodeAnalysis::modelPlant(const PlantModel &model, double hz)
{
    // SampledLoop's plant gives the speed at the end of the step after the
    // control value's; a sample pairs the speed with the control value of
    // the millisecond ending at it.
    return SampledLoop::plant(model, hz) * oneStep(hz);
}

BodeComparison BodeAnalysis::compare(
    const FrequencyResponseEstimate &estimate, const PlantModel &model, const PiGains &gains)
{
    BodeComparison out;
    double previousModel = 0;
    QList<double> bandHz;
    QList<std::complex<double>> bandLoop;
    QList<double> rise;
    QList<double> gainDb;
    QList<double> riseError;
    for (qsizetype i = 0; i < estimate.points.size(); ++i) {
        const FrequencyPoint &p = estimate.points[i];
        const std::complex<double> g = modelPlant(model, p.hz);
        const std::complex<double> lag = std::conj(oneStep(p.hz));
        const std::complex<double> c = SampledLoop::controller(gains, p.hz);
        out.modelPlant.append(g);
        out.measuredOpenLoop.append(c * p.plant * lag);
        out.modelOpenLoop.append(c * g * lag);
        double phase = degrees(std::arg(g));
        if (i > 0)
            phase += 360 * std::round((previousModel - phase) / 360);
        previousModel = phase;
        out.modelPhaseDeg.append(phase);
        out.measuredPhaseDeg.append(phase + degrees(std::arg(p.plant / g)));
        if (p.usable && estimate.inBand(p.hz)) {
            bandHz.append(p.hz);
            bandLoop.append(out.measuredOpenLoop.constLast());
            rise.append(db(std::abs(p.plant / g)));
            gainDb.append(db(std::abs(p.plant)));
            riseError.append(db(1 + p.relativeError));
        }
    }

    const QList<double> grid = SampledLoop::frequencyGrid();
    if (SampledLoop::isStable(model, gains))
        out.model = LoopMargins::measure(grid, SampledLoop::openLoop(model, gains, grid));

    if (bandHz.size() < 2) {
        out.measuredMs = out.measuredGainMarginDb = out.measuredPhaseMarginDeg
            = MeasuredFigure::because(NoBand);
        return out;
    }
    const LoopMargins measured = LoopMargins::measure(bandHz, bandLoop);
    // Ms at the band's top may rise further beyond it, and below the gain
    // crossover the band has not reached where the loop's sensitivity peaks.
    out.measuredMs = std::isfinite(measured.peakSensitivity)
            && std::isfinite(measured.gainCrossoverHz)
            && measured.peakSensitivityHz < bandHz.constLast()
        ? MeasuredFigure::of(measured.peakSensitivity)
        : MeasuredFigure::because(BeyondBand);
    out.measuredGainMarginDb = std::isfinite(measured.phaseCrossoverHz)
        ? MeasuredFigure::of(measured.gainMarginDb)
        : MeasuredFigure::because(BeyondBand);
    out.measuredPhaseMarginDeg = std::isfinite(measured.gainCrossoverHz)
        ? MeasuredFigure::of(measured.phaseMarginDeg)
        : MeasuredFigure::because(BeyondBand);
    out.resonances = peaks(bandHz, rise, gainDb, riseError);
    return out;
}
