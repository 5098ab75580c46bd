/*
 * Tests a fitted first-order motor model against the samples it was fitted to and gathers a
 * warning for each doubt. ModelCheck::run() first simulates the model for its residual, whose
 * correlation widens the error bars and the dead-time test and whose spectrum is searched for
 * ringing. It then refits: at neighbouring dead times, on each half of the samples, with a second
 * lag, and with a model per direction. Figures are stored whether or not they lead to a warning,
 * and the list of warnings alone decides the verdict and the caveat.
 */
#include "modelcheck.h"

#include "fourier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Span = OutputErrorFit::Span;
using Matrix = std::vector<std::vector<double>>;

// About 95 % either side.
constexpr double Spread = 2;
// A difference counts where it exceeds this many of its standard deviations
// and a share of the figure, so that neither noise nor a fit's last digits
// make a warning.
constexpr double Significant = 3;
// The residual must pass both limits: twice the noise, and 3 % in normalised error. With a very
// quiet sensor the first alone would flag a fit that is good for all practical purposes.
constexpr double ResidualToNoise = 2;
constexpr double ResidualNrmse = 0.03;
// Compared with two standard deviations, so a time constant of 100 ms may be uncertain by up to ±
// 20 ms.
constexpr double UncertainShare = 0.2;
constexpr double HalvesGainShare = 0.05;
constexpr double HalvesTimeConstantShare = 0.1;
constexpr double DirectionGainShare = 0.08;
// Friction can be close to zero, where a share of it means little, so a difference must also
// exceed an absolute number of control units.
constexpr double FrictionShare = 0.3;
constexpr double FrictionUnits = 2;
// The held-out error with a second lag must fall below this share of the first-order one: from 10
// rpm to under 8 rpm.
constexpr double SecondLagGain = 0.8;
constexpr double JumpShare = 0.25;
constexpr double JumpUnits = 20;
constexpr double QuantumShare = 0.01;
// A direction needs this share of the samples compared, turning clearly.
constexpr double DirectionShare = 0.1;
// The residual's spectrum: segments of this many samples, Hann-windowed and
// averaged; a peak holds its bin and this many either side.
constexpr size_t SpectrumSegment = 256;
// A Hann window spreads a pure tone over the neighbouring bins, so the power of one bin alone
// would understate a peak. With 2 either side, five bins count as one peak.
constexpr int PeakBins = 2;
// Above this many times the motor's own corner frequency a peak is ringing
// the model does not hold, where it holds this share of the residual.
constexpr double RingingCorners = 10;
constexpr double RingingShare = 0.5;

// The averaged periodogram of r, bins 0 to SpectrumSegment / 2.
std::vector<double> spectrum(const std::vector<double> &r)
{
    // The input is real, so the upper half of the transform mirrors the lower: 129 bins of 256
    // hold everything. They stay zero when r is shorter than one segment.
    std::vector<double> power(SpectrumSegment / 2 + 1, 0.0);
    std::vector<std::complex<double>> segment(SpectrumSegment);
    // Segments overlap by half, so samples the window fades out in one segment weigh fully in the
    // next: 512 samples give segments from 0, 128 and 256. A tail too short for a segment is left
    // out.
    for (size_t start = 0; start + SpectrumSegment <= r.size(); start += SpectrumSegment / 2) {
        double mean = 0;
        for (size_t i = 0; i < SpectrumSegment; ++i)
            mean += r[start + i];
        // Each segment loses its own mean, as a constant offset or slow drift would otherwise leak
        // through the window into the lowest bins.
        mean /= double(SpectrumSegment);
        for (size_t i = 0; i < SpectrumSegment; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(SpectrumSegment));
            segment[i] = (r[start + i] - mean) * hann;
        }
        Fourier::transform(segment);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(segment[k]);
    }
    // The powers are sums over the segments. The caller compares bins and takes shares of the
    // total, where a common factor cancels.
    return power;
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The residuals' correlation from one sample to the next: output-error
// residuals are far from independent, and the fit's own uncertainty grows by
// (1 + ρ) / (1 − ρ).
double inflation(const std::vector<double> &r)
{
    // lag sums the products of neighbours and zero the squares, so their ratio estimates ρ. The
    // residual's mean is not removed: a steady offset counts as correlation too.
    double lag = 0;
    double zero = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        zero += r[k] * r[k];
        if (k > 0)
            lag += r[k] * r[k - 1];
    }
    // An empty or all-zero residual has no correlation to measure, and the division below would
    // give NaN; the factor 1 leaves the deviations as they are.
    if (!(zero > 0))
        return 1;
    // Negative correlation counts as none, so the factor never narrows an error bar. The upper
    // limit keeps the divisor above zero and the factor at 1999 or less; ρ = 0.9 gives 1.9 / 0.1 =
    // 19.
    const double rho = std::clamp(lag / zero, 0.0, 0.999);
    return (1 + rho) / (1 - rho);
}

// Standard deviations of the parameters from Jᵀ·J at the optimum.
std::vector<double> deviations(const Matrix &jtj, double cost, size_t samples, double factor)
{
    const size_t n = jtj.size();
    // NaN marks a parameter the samples do not determine. Callers rely on it: differs() then sees
    // no difference, and the uncertainty test in run() warns.
    std::vector<double> out(n, std::nan(""));
    if (samples <= n)
        return out;
    // The residual variance with n degrees of freedom spent on the parameters, widened for
    // correlation: a cost of 1000 over 103 samples with 3 parameters gives 10, and a factor of 19
    // makes it 190.
    const double variance = cost / double(samples - n) * factor;
    for (size_t i = 0; i < n; ++i) {
        // Solving against a unit vector yields one column of the inverse of Jᵀ·J. Only its
        // diagonal element is needed, the parameter's variance before scaling.
        std::vector<double> unit(n, 0.0);
        unit[i] = 1;
        std::vector<double> column;
        // A singular matrix, or a negative diagonal from rounding, leaves NaN rather than a figure
        // that looks precise.
        if (OutputErrorFit::solve(jtj, unit, &column) && column[i] >= 0)
            out[i] = std::sqrt(column[i] * variance);
    }
    return out;
}

// One half's fit with what is needed to compare it with the other half's.
struct HalfFit
{
    PlantModel model;
    double cost = 0;
    // In the order of the fit's parameters: logarithm of the time constant, gain, friction. The
    // first is therefore a relative deviation and must be multiplied by the time constant to give
    // ms.
    std::vector<double> sd;
    bool ok = false;
};

// Starts from the model of all the samples, so both halves set out from the same point and a
// difference between them comes from their samples.
HalfFit fitHalf(const SampleSeries &s, Span span, const PlantModel &start)
{
    HalfFit out;
    Matrix jtj;
    out.model = OutputErrorFit::refineFirstOrder(s, span, start, &out.cost, &jtj);
    std::vector<double> r;
    // Simulated again for the residuals themselves, whose correlation is needed for the
    // deviations. The model goes in without a separate reverse model or second lag.
    OutputErrorFit::residuals(s, span, {out.model, std::nullopt, 0}, &r);
    out.sd = deviations(jtj, out.cost, span.compared(), inflation(r));
    out.ok = std::isfinite(out.cost) && out.model.gainRpmPerUnit() > 0;
    return out;
}

// True where a and b differ both beyond their noise and by enough to matter. With 10 and 10.8,
// each with a deviation of 0.1, the distance 0.8 exceeds 3 · 0.141 = 0.42; it counts at a share of
// 5 % (0.54) but not at 8 % (0.864). floor is in the unit of a and b.
bool differs(double a, double b, double sdA, double sdB, double share, double floor = 0)
{
    const double sd = std::sqrt(sdA * sdA + sdB * sdB);
    const double d = std::abs(a - b);
    // A NaN deviation gives false: a parameter that one fit could not determine is no evidence of
    // a change.
    return std::isfinite(sd) && d > Significant * sd
        && d > std::max(share * std::max(std::abs(a), std::abs(b)), floor);
}

} // namespace

QString ModelCheck::verdictText() const
{
    return fits() ? QStringLiteral("model check: fits") : QStringLiteral("model check: doubtful");
}

// Gives the number of reasons only; their texts stay in warnings for the caller to show.
QString ModelCheck::suggestionCaveat() const
{
    if (fits())
        return QString();
    return QStringLiteral("not to be trusted: the gains assume the first-order motor the model "
                          "check doubts (%1 reasons); the true loop may be slower, faster or "
                          "less stable than predicted")
        .arg(warnings.size());
}

// Expects cost and jtj to belong to the given model over the given span, as they are scaled by the
// number of samples compared there. The series is held by reference and must outlive the call.
ModelCheck ModelCheck::run(const Input &in)
{
    // No check ends the run early, so one model can collect several warnings, in the order of the
    // checks below.
    ModelCheck c;
    const SampleSeries &s = in.series;
    const PlantModel &model = in.model;
    const size_t compared = in.span.compared();
    const auto warn = [&c](Reason reason, const QString &text) { c.warnings.append({reason, text}); };
    // Rounding to steps of q alone gives an error of q / √12, 0.29 rpm for steps of 1 rpm. As a
    // lower bound it keeps a coarsely rounded but steady speed from appearing free of noise.
    const double sigma = std::max(in.noise.sigma, in.noise.quantum / std::sqrt(12.0));

    // The residual against the noise.
    std::vector<double> r;
    OutputErrorFit::residuals(s, in.span, {model, std::nullopt, 0}, &r);
    c.residualRmsRpm = std::sqrt(in.cost / double(compared));
    if (c.residualRmsRpm > ResidualToNoise * sigma && in.nrmse > ResidualNrmse)
        warn(Reason::Residual,
            QStringLiteral("the model leaves %1 rpm RMS of the speed unexplained, more than "
                           "the noise (σ %2 rpm) explains: the motor does not move as the "
                           "first-order model does")
                .arg(number(c.residualRmsRpm, 1), number(sigma, 1)));

    // The fit's own uncertainty, from the cost's curvature.
    const double factor = inflation(r);
    // Index 0 is the logarithm of the time constant, 1 the gain, 2 the friction. factor is used
    // again for the dead-time limit below.
    const std::vector<double> sd = deviations(in.jtj, in.cost, compared, factor);
    const double tau = model.timeConstantMs();
    const double gain = model.gainRpmPerUnit();
    // The deviation of a logarithm is a relative one: 0.05 at τ = 100 ms becomes 2 · 100 · 0.05 =
    // ± 10 ms.
    c.timeConstantUncertaintyMs = Spread * tau * sd[0];
    c.gainUncertainty = Spread * sd[1];
    // Written as a negated "at most" so that a NaN deviation warns too; a plain "greater than"
    // would pass over it in silence.
    if (!(c.timeConstantUncertaintyMs <= UncertainShare * tau)
        || !(c.gainUncertainty <= UncertainShare * gain))
        warn(Reason::Uncertain,
            QStringLiteral("the samples do not determine the model closely: K %1 ± %2 rpm per "
                           "unit, τ %3 ± %4 ms")
                .arg(number(gain, 2), number(c.gainUncertainty, 2), number(tau, 1),
                    number(c.timeConstantUncertaintyMs, 1)));

    // The dead times whose cost a significance test cannot tell from the best.
    const double flat = in.cost * (1 + 4 * factor / double(compared));
    const auto costAt = [&](int dead) {
        double cost = 0;
        // What is taken from the dead time is added to the lag, so the start keeps about the same
        // total delay: with τ = 100 ms and 5 ms taken, trying 3 ms starts from τ = 102 ms. The lag
        // starts at 1 ms or more.
        const PlantModel start(gain, std::max(1.0, tau + model.deadTimeMs() - dead),
            model.frictionUnits(), dead);
        OutputErrorFit::refineFirstOrder(s, in.span, start, &cost);
        return cost;
    };
    // Walks outwards from the dead time taken and stops on each side at the first that costs too
    // much, so the range is unbroken and holds the one taken. Each step is a whole refinement,
    // which makes this slow on a flat minimum.
    c.deadTimeLowMs = c.deadTimeHighMs = model.deadTimeMs();
    while (c.deadTimeLowMs > 0 && costAt(c.deadTimeLowMs - 1) <= flat)
        --c.deadTimeLowMs;
    while (c.deadTimeHighMs < in.maximumDeadTimeMs && costAt(c.deadTimeHighMs + 1) <= flat)
        ++c.deadTimeHighMs;
    // A spread that the sampling or the lag itself blurs is accepted: with samples every 10 ms and
    // τ = 300 ms the limit is max(5, 20, 30) = 30 ms.
    const double deadTimeWidth = std::max({5.0, 2 * in.samplePeriodMs, 0.1 * tau});
    if (c.deadTimeHighMs - c.deadTimeLowMs > deadTimeWidth)
        warn(Reason::DeadTime,
            QStringLiteral("dead time not determined: %1 to %2 ms fit alike (%3 ms taken)")
                .arg(c.deadTimeLowMs)
                .arg(c.deadTimeHighMs)
                .arg(model.deadTimeMs()));

    // The two halves, each fitted alone and run on the other.
    const size_t middle = in.span.first + (in.span.end - in.span.first) / 2;
    // The halves share the sample at middle, because comparison starts one sample after a span's
    // first. Of samples 0 to 99 the first half compares 1 to 50 and the second 51 to 99, so none
    // is counted twice or lost.
    const Span first {in.span.first, middle + 1};
    const Span second {middle, in.span.end};
    const HalfFit a = fitHalf(s, first, model);
    const HalfFit b = fitHalf(s, second, model);
    // If either half fails, the second-lag test is skipped along with this one, as it starts from
    // both models; its figures then stay 0.
    if (a.ok && b.ok) {
        c.firstHalf = a.model;
        c.secondHalf = b.model;
        // The deviation of the time constant is relative and is turned into ms before the
        // comparison. One differing parameter is enough.
        if (differs(a.model.gainRpmPerUnit(), b.model.gainRpmPerUnit(), a.sd[1], b.sd[1],
                HalvesGainShare)
            || differs(a.model.timeConstantMs(), b.model.timeConstantMs(),
                a.model.timeConstantMs() * a.sd[0], b.model.timeConstantMs() * b.sd[0],
                HalvesTimeConstantShare)
            || differs(a.model.frictionUnits(), b.model.frictionUnits(), a.sd[2], b.sd[2],
                FrictionShare, FrictionUnits))
            warn(Reason::Halves,
                QStringLiteral("the two halves of the samples tell different motors: K %1 then "
                               "%2 rpm per unit, τ %3 then %4 ms, friction %5 then %6: a load "
                               "or a change while recording")
                    .arg(number(a.model.gainRpmPerUnit(), 2), number(b.model.gainRpmPerUnit(), 2),
                        number(a.model.timeConstantMs(), 1), number(b.model.timeConstantMs(), 1),
                        number(a.model.frictionUnits(), 1), number(b.model.frictionUnits(), 1)));

        // Held out: each half's model on the samples it did not see, first
        // order and with a second lag.
        std::vector<double> scratch;
        // Pools the squared errors of both crossings before the root, so each sample weighs the
        // same even if the halves differ in length. More parameters do not win by themselves here,
        // as neither model saw the samples it is judged on.
        const auto heldOut = [&](const LagModel &onFirst, const LagModel &onSecond) {
            const double cost = OutputErrorFit::residuals(s, second, onFirst, &scratch)
                + OutputErrorFit::residuals(s, first, onSecond, &scratch);
            return std::sqrt(cost / double(first.compared() + second.compared()));
        };
        c.firstOrderHeldOutRpm = heldOut({a.model, std::nullopt, 0}, {b.model, std::nullopt, 0});
        // A second lag takes over some of what the first-order fit took for
        // dead time: tried with none, half and all of it, the best kept.
        const auto fitSecondLag = [&](Span span, const PlantModel &from) {
            LagModel best;
            double bestCost = std::numeric_limits<double>::infinity();
            const int dead = from.deadTimeMs();
            // A dead time of 9 ms is tried as 0, 4 and 9 ms.
            for (const int tried : {0, dead / 2, dead}) {
                const auto secondLag = [tried](const std::vector<double> &p) {
                    // Fitting logarithms keeps both lags positive whatever step the refinement
                    // takes, and the clamp keeps exp() from overflowing or reaching zero.
                    const double tau1 = std::exp(std::clamp(p[0], std::log(0.1), std::log(1e7)));
                    const double tau2 = std::exp(std::clamp(p[1], std::log(0.1), std::log(1e5)));
                    return LagModel {
                        PlantModel(p[2], tau1, std::max(0.0, p[3]), tried), std::nullopt, tau2};
                };
                // The second lag starts at the dead time given up plus a tenth of τ, and the first
                // lag gives up half of that. With τ = 100 ms, 9 ms of dead time and 4 ms tried,
                // they start at 15 ms and 92.5 ms.
                const double tau2 = std::max(1.0, double(dead - tried) + 0.1 * from.timeConstantMs());
                const OutputErrorFit::Result fit = OutputErrorFit::refine(s, span,
                    {std::log(std::max(0.5, from.timeConstantMs() - tau2 / 2)), std::log(tau2),
                        from.gainRpmPerUnit(), from.frictionUnits()},
                    secondLag);
                if (fit.cost < bestCost) {
                    bestCost = fit.cost;
                    best = secondLag(fit.parameters);
                }
                // Without dead time the three tries would be the same fit.
                if (dead == 0)
                    break;
            }
            return best;
        };
        const LagModel lagA = fitSecondLag(first, a.model);
        const LagModel lagB = fitSecondLag(second, b.model);
        c.secondLagHeldOutRpm = heldOut(lagA, lagB);
        c.secondLagMs = (lagA.secondLagMs + lagB.secondLagMs) / 2;
        // Squared errors subtract as variances, so this is the variance the second lag explains,
        // comparable with that of the noise.
        const double gainSquared = c.firstOrderHeldOutRpm * c.firstOrderHeldOutRpm
            - c.secondLagHeldOutRpm * c.secondLagHeldOutRpm;
        // All three must hold: a clear relative gain, one larger than the noise, and a lag no
        // shorter than StepMs. From 10 to 7 rpm passes the first, and the second while sigma² is
        // under 100 − 49 = 51.
        if (c.secondLagHeldOutRpm < SecondLagGain * c.firstOrderHeldOutRpm
            && gainSquared > sigma * sigma && c.secondLagMs >= PlantModel::StepMs)
            warn(Reason::SecondLag,
                QStringLiteral("a second lag of %1 ms predicts samples the fit did not see "
                               "better: %2 rpm RMS against %3 rpm first-order: the motor is "
                               "not first-order (a second pole, an elastic load)")
                    .arg(number(c.secondLagMs, 1), number(c.secondLagHeldOutRpm, 1),
                        number(c.firstOrderHeldOutRpm, 1)));
    }

    // Forward and reverse apart, where the motor ran both ways.
    double largest = 0;
    for (size_t k = in.span.first; k < in.span.end; ++k)
        largest = std::max(largest, std::abs(s.speed[k]));
    // Speeds near standstill count for neither direction, so noise around zero does not look like
    // reversing. At a largest speed of 3000 rpm the limit is 150 rpm.
    const double turning = std::max(10.0, 0.05 * largest);
    size_t forwardCount = 0;
    size_t reverseCount = 0;
    for (size_t k = in.span.first + 1; k < in.span.end; ++k) {
        forwardCount += s.speed[k] > turning;
        reverseCount += s.speed[k] < -turning;
    }
    // The rarer direction decides: of 1000 samples compared, at least 100 must turn each way, or
    // the fit for that direction would rest on too little.
    if (double(std::min(forwardCount, reverseCount)) >= DirectionShare * double(compared)) {
        // Five parameters: the logarithm of a shared time constant, then gain and friction
        // forward, then gain and friction reverse. The dead time stays at the model's, so only
        // gain and friction can tell the directions apart.
        const auto byDirection = [dead = model.deadTimeMs()](const std::vector<double> &p) {
            const double tau = std::exp(std::clamp(p[0], std::log(0.1), std::log(1e7)));
            return LagModel {PlantModel(p[1], tau, std::max(0.0, p[2]), dead),
                PlantModel(p[3], tau, std::max(0.0, p[4]), dead), 0};
        };
        // Both directions start from the common model, so a difference found afterwards comes from
        // the samples and not from the start.
        const OutputErrorFit::Result fit = OutputErrorFit::refine(s, in.span,
            {std::log(tau), gain, model.frictionUnits(), gain, model.frictionUnits()},
            byDirection);
        std::vector<double> rd;
        OutputErrorFit::residuals(s, in.span, byDirection(fit.parameters), &rd);
        // Indices follow byDirection: 1 and 2 are forward gain and friction, 3 and 4 the reverse
        // ones.
        const std::vector<double> sdd
            = deviations(fit.jtj, fit.cost, compared, inflation(rd));
        const LagModel both = byDirection(fit.parameters);
        c.forward = both.forward;
        // byDirection fills reverse on every call, so it can be read without a check.
        c.reverse = *both.reverse;
        const bool gainDiffers = differs(c.forward->gainRpmPerUnit(),
            c.reverse->gainRpmPerUnit(), sdd[1], sdd[3], DirectionGainShare);
        const bool frictionDiffers = differs(c.forward->frictionUnits(),
            c.reverse->frictionUnits(), sdd[2], sdd[4], FrictionShare, FrictionUnits);
        if (gainDiffers || frictionDiffers)
            warn(Reason::Direction,
                QStringLiteral("the motor differs by direction: K %1 forward, %2 reverse rpm per "
                               "unit, friction %3 forward, %4 reverse: one model fits neither")
                    .arg(number(c.forward->gainRpmPerUnit(), 2),
                        number(c.reverse->gainRpmPerUnit(), 2),
                        number(c.forward->frictionUnits(), 1),
                        number(c.reverse->frictionUnits(), 1)));
    }

    // Control values that jump between samples far apart.
    if (in.samplePeriodMs > 2 * PlantModel::StepMs) {
        double jump = 0;
        double low = s.control[in.span.first];
        double high = low;
        for (size_t k = in.span.first + 1; k < in.span.end; ++k) {
            jump = std::max(jump, std::abs(s.control[k] - s.control[k - 1]));
            low = std::min(low, s.control[k]);
            high = std::max(high, s.control[k]);
        }
        // The jump must be large against the range and in itself. Over a range of 400 it takes
        // more than 100; over a range of 40 the share asks for only 10, and the fixed limit of 20
        // decides.
        if (jump > JumpShare * (high - low) && jump > JumpUnits)
            warn(Reason::ControlJumps,
                QStringLiteral("the control value jumps by up to %1 between samples %2 ms "
                               "apart, and between them it is not known: the fit's lag and dead "
                               "time may be its own; record at 1 kHz")
                    .arg(number(jump, 0), number(in.samplePeriodMs, 1)));
    }

    // A residual that rings: most of its power near one frequency well above
    // the motor's corner, where a first-order model has nothing.
    if (r.size() >= 2 * SpectrumSegment && in.samplePeriodMs > 0
        && c.residualRmsRpm > ResidualToNoise * sigma) {
        const std::vector<double> power = spectrum(r);
        // Samples every 1 ms give bins of 1000 / 256 = 3.9 Hz.
        const double binHz = 1000 / (in.samplePeriodMs * double(SpectrumSegment));
        const double cornerHz = 1000 / (2 * M_PI * tau);
        // For τ = 100 ms the corner is 1.59 Hz, ten times that is 15.9 Hz, and at 3.9 Hz per bin
        // the band starts at bin 5. The search then begins at bin 7, so that the whole peak lies
        // within the band.
        const auto firstBin = size_t(std::ceil(RingingCorners * cornerHz / binHz));
        double total = 0;
        for (size_t k = 1; k < power.size(); ++k)
            total += power[k];
        // Zero stands for no peak; the search starts at bin 3 or later, so it cannot be a real
        // one. It stays zero where the band begins beyond the last bin.
        size_t peak = 0;
        // The whole peak, its bins either side too, above the corner's band.
        for (size_t k = std::max<size_t>(firstBin, 1) + PeakBins; k < power.size(); ++k) {
            if (peak == 0 || power[k] > power[peak])
                peak = k;
        }
        if (peak > 0 && total > 0) {
            double near = 0;
            // Clipped at both ends: bin 0 is left out as it is from total, and the last bin may
            // have no neighbours above it.
            for (size_t k = peak > size_t(PeakBins) ? peak - PeakBins : 1;
                 k <= std::min(power.size() - 1, peak + PeakBins); ++k)
                near += power[k];
            c.residualPeakHz = double(peak) * binHz;
            c.residualPeakShare = near / total;
            if (c.residualPeakShare > RingingShare)
                warn(Reason::Ringing,
                    QStringLiteral("the residual rings at %1 Hz (%2 % of it), far above the "
                                   "motor's own %3 Hz: a resonance the first-order model does "
                                   "not hold, nor do its margins; measure the frequency response")
                        .arg(number(c.residualPeakHz, 0), number(100 * c.residualPeakShare, 0),
                            number(cornerHz, 1)));
        }
    }

    // A coarse quantum.
    if (in.noise.quantum > 0) {
        const auto [low, high] = std::minmax_element(
            s.speed.cbegin() + qsizetype(in.span.first), s.speed.cbegin() + qsizetype(in.span.end));
        // Steps of 5 rpm over a range of 400 rpm are 1.25 % and warn; over 500 rpm they are
        // exactly the limit and do not.
        if (in.noise.quantum > QuantumShare * (*high - *low))
            warn(Reason::Quantised,
                QStringLiteral("the measured speed comes in steps of %1 rpm, %2 % of its range: "
                               "the loop will dither by a step, and lag and dead time are "
                               "uncertain by the time a step takes")
                    .arg(QString::number(in.noise.quantum, 'g', 4),
                        number(100 * in.noise.quantum / (*high - *low), 1)));
    }
    return c;
}
