#include "motoridentifier.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

constexpr double MaxControlValue = 1000;
constexpr int MaxIterations = 60;

// The samples on a time axis that starts at the first one.
struct Series
{
    std::vector<qint64> timeMs;
    std::vector<double> control;
    std::vector<double> speed;
};

// The control value acting in each ms (j − 1, j] of the samples' span: the
// samples' values interpolated linearly at the millisecond's end, so that a
// sample's own value acts in the millisecond up to it.
std::vector<double> controlPerMs(const Series &s)
{
    std::vector<double> out(size_t(s.timeMs.back()) + 1);
    out[0] = s.control[0];
    for (size_t k = 1; k < s.timeMs.size(); ++k) {
        const qint64 t0 = s.timeMs[k - 1];
        const qint64 t1 = s.timeMs[k];
        for (qint64 j = t0 + 1; j <= t1; ++j)
            out[size_t(j)] = s.control[k - 1]
                + (s.control[k] - s.control[k - 1]) * double(j - t0) / double(t1 - t0);
    }
    return out;
}

// The model's speed at the samples from `first` on, started from the measured
// speed there, less the measured one.
struct Simulation
{
    const Series &series;
    const std::vector<double> &controlMs;
    size_t first;

    double residuals(const PlantModel &model, std::vector<double> *out) const
    {
        out->resize(series.timeMs.size() - first - 1);
        double speed = series.speed[first];
        double sum = 0;
        const int dead = model.deadTimeMs();
        for (size_t k = first + 1; k < series.timeMs.size(); ++k) {
            for (qint64 j = series.timeMs[k - 1] + 1; j <= series.timeMs[k]; ++j)
                speed = model.step(speed, controlMs[size_t(j - dead)]);
            const double r = series.speed[k] - speed;
            (*out)[k - first - 1] = r;
            sum += r * r;
        }
        return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
    }
};

// Solves the 3×3 system a·x = b; false when it is singular.
bool solve3(
    std::array<std::array<double, 3>, 3> a, std::array<double, 3> b, std::array<double, 3> *x)
{
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        }
        if (!(std::abs(a[pivot][c]) > 1e-300))
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < 3; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 3; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = 2; c >= 0; --c) {
        double v = b[c];
        for (int k = c + 1; k < 3; ++k)
            v -= a[c][k] * (*x)[k];
        (*x)[c] = v / a[c][c];
    }
    return std::isfinite((*x)[0]) && std::isfinite((*x)[1]) && std::isfinite((*x)[2]);
}

// A start for the refinement: least squares on the trapezoidal form of
// τ·dv/dt = K·u − K·F·sign(v) − v between neighbouring samples of one sign,
// (v[k+1] − v[k]) / Δt = p0·ū + p1·sign + p2·(v[k] + v[k+1]) / 2.
std::optional<PlantModel> leastSquaresStart(
    const Series &s, const std::vector<double> &controlMs, size_t first, int deadMs)
{
    std::array<std::array<double, 3>, 3> normal {};
    std::array<double, 3> rhs {};
    for (size_t k = first; k + 1 < s.timeMs.size(); ++k) {
        const double v0 = s.speed[k];
        const double v1 = s.speed[k + 1];
        if (v0 == 0 || v1 == 0 || (v0 > 0) != (v1 > 0))
            continue;
        const qint64 t0 = s.timeMs[k];
        const qint64 t1 = s.timeMs[k + 1];
        double u = 0;
        for (qint64 j = t0 + 1; j <= t1; ++j)
            u += controlMs[size_t(j - deadMs)];
        const double dt = double(t1 - t0);
        const std::array<double, 3> x {u / dt, v0 > 0 ? 1.0 : -1.0, (v0 + v1) / 2};
        const double y = (v1 - v0) / dt;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                normal[r][c] += x[r] * x[c];
            rhs[r] += x[r] * y;
        }
    }
    std::array<double, 3> p {};
    if (!solve3(normal, rhs, &p) || !(p[2] < 0) || p[0] == 0)
        return std::nullopt;
    const double tau = -1 / p[2];
    const double gain = p[0] * tau;
    return PlantModel(gain, tau, -p[1] * tau / gain, deadMs);
}

// Levenberg-Marquardt on the simulated speed, over ln τ (τ stays positive), K
// and F (kept at 0 or more), with forward differences for the Jacobian.
PlantModel refine(const Simulation &sim, const PlantModel &start, double *cost)
{
    auto modelOf = [&](const std::array<double, 3> &p) {
        return PlantModel(p[1], std::exp(p[0]), std::max(0.0, p[2]), start.deadTimeMs());
    };
    std::array<double, 3> p {
        std::log(start.timeConstantMs()), start.gainRpmPerUnit(), start.frictionUnits()};
    std::vector<double> r;
    std::vector<double> rTrial;
    std::array<std::vector<double>, 3> rShifted;
    double best = sim.residuals(modelOf(p), &r);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < MaxIterations && std::isfinite(best); ++iteration) {
        const std::array<double, 3> h {
            1e-4, 1e-4 * std::abs(p[1]) + 1e-9, 1e-4 * std::max(std::abs(p[2]), 1.0)};
        for (int i = 0; i < 3; ++i) {
            std::array<double, 3> q = p;
            q[i] += h[i];
            sim.residuals(modelOf(q), &rShifted[i]);
        }
        // Jᵀ·J and Jᵀ·r, with J the derivative of the simulated speed.
        std::array<std::array<double, 3>, 3> jtj {};
        std::array<double, 3> jtr {};
        for (size_t k = 0; k < r.size(); ++k) {
            std::array<double, 3> j;
            for (int i = 0; i < 3; ++i)
                j[i] = (r[k] - rShifted[i][k]) / h[i];
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b)
                    jtj[a][b] += j[a] * j[b];
                jtr[a] += j[a] * r[k];
            }
        }
        bool improved = false;
        while (lambda < 1e12) {
            std::array<std::array<double, 3>, 3> damped = jtj;
            for (int i = 0; i < 3; ++i)
                damped[i][i] *= 1 + lambda;
            std::array<double, 3> delta {};
            if (!solve3(damped, jtr, &delta)) {
                lambda *= 10;
                continue;
            }
            std::array<double, 3> q {
                p[0] + delta[0], p[1] + delta[1], std::max(0.0, p[2] + delta[2])};
            q[0] = std::clamp(q[0], std::log(0.1), std::log(1e7));
            const double trial = sim.residuals(modelOf(q), &rTrial);
            if (trial < best) {
                const bool converged = best - trial <= 1e-10 * best;
                p = q;
                best = trial;
                std::swap(r, rTrial);
                lambda = std::max(lambda / 3, 1e-9);
                improved = !converged;
                break;
            }
            lambda *= 4;
        }
        if (!improved)
            break;
    }
    *cost = best;
    return modelOf(p);
}

bool refuse(QString *refusal, const QString &reason)
{
    if (refusal)
        *refusal = reason;
    return false;
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

std::optional<Identification> MotorIdentifier::identify(
    const QList<Board::MotorSample> &samples, QString *refusal)
{
    const qsizetype n = samples.size();
    if (n < MinimumSamples) {
        refuse(refusal,
            QStringLiteral("too few samples: %1, the fit needs at least %2")
                .arg(n)
                .arg(MinimumSamples));
        return std::nullopt;
    }

    Series s;
    s.timeMs.reserve(size_t(n));
    s.control.reserve(size_t(n));
    s.speed.reserve(size_t(n));
    std::vector<qint64> steps;
    qint64 t = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const Board::MotorSample &sample = samples[k];
        if (k > 0) {
            // The board's clock wraps around after 2^32 ms.
            const auto step = qint32(sample.time - samples[k - 1].time);
            if (step <= 0) {
                refuse(refusal,
                    QStringLiteral("the time goes back or stands still at %1 ms, after %2 ms")
                        .arg(sample.time)
                        .arg(samples[k - 1].time));
                return std::nullopt;
            }
            steps.push_back(step);
            t += step;
        }
        if (!std::isfinite(sample.actualSpeed)) {
            refuse(refusal,
                QStringLiteral("the actual speed is not a finite number at %1 ms")
                    .arg(sample.time));
            return std::nullopt;
        }
        s.timeMs.push_back(t);
        s.control.push_back(
            std::clamp(double(sample.controlValue), -MaxControlValue, MaxControlValue));
        s.speed.push_back(sample.actualSpeed);
    }

    std::vector<qint64> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size() / 2), sorted.end());
    const qint64 usualStep = sorted[sorted.size() / 2];
    if (usualStep > MaximumSamplePeriodMs) {
        refuse(refusal,
            QStringLiteral("samples every %1 ms: the fit takes samples at most %2 ms apart, "
                           "as a motor's time constant needs four of them; record at a higher "
                           "rate")
                .arg(usualStep)
                .arg(MaximumSamplePeriodMs));
        return std::nullopt;
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        if (steps[k] > GapFactor * usualStep + 1) {
            refuse(refusal,
                QStringLiteral("a gap of %1 ms after the sample at %2 ms, where samples come "
                               "every %3 ms: the fit needs evenly spaced samples; take the "
                               "stretch before or after it")
                    .arg(steps[k])
                    .arg(samples[qsizetype(k)].time)
                    .arg(usualStep));
            return std::nullopt;
        }
    }

    Identification result;
    result.speedNoise = morlan::qt::scope::MeasurementNoise::estimate(s.speed);
    const auto [minSpeed, maxSpeed] = std::minmax_element(s.speed.cbegin(), s.speed.cend());
    result.largestSpeedRpm = std::abs(*maxSpeed) >= std::abs(*minSpeed) ? *maxSpeed : *minSpeed;
    if (std::abs(result.largestSpeedRpm) < MinimumMotionRpm) {
        refuse(refusal,
            QStringLiteral("no motion: the actual speed stays within ±%1 rpm, the fit needs "
                           "%2 rpm or more")
                .arg(number(std::abs(result.largestSpeedRpm), 1))
                .arg(MinimumMotionRpm));
        return std::nullopt;
    }
    if (*maxSpeed - *minSpeed < MinimumMotionRpm) {
        refuse(refusal,
            QStringLiteral("the actual speed hardly changes (%1 to %2 rpm): the fit needs it to "
                           "vary by %3 rpm or more")
                .arg(number(*minSpeed, 1), number(*maxSpeed, 1))
                .arg(MinimumMotionRpm));
        return std::nullopt;
    }

    const auto [minControl, maxControl] = std::minmax_element(s.control.cbegin(), s.control.cend());
    result.controlMin = int(*minControl);
    result.controlMax = int(*maxControl);
    const auto saturated = std::count_if(s.control.cbegin(), s.control.cend(),
        [](double u) { return std::abs(u) >= MaxControlValue; });
    result.saturatedPercent = 100.0 * double(saturated) / double(n);
    if (result.saturatedPercent > MaximumSaturatedPercent) {
        refuse(refusal,
            QStringLiteral("the control value is at its limit of ±1000 in %1 % of the samples, "
                           "more than %2 %: there the speed tells nothing of the gain; use "
                           "smaller steps or the acceleration limit")
                .arg(number(result.saturatedPercent, 1))
                .arg(MaximumSaturatedPercent));
        return std::nullopt;
    }
    if (result.controlMax - result.controlMin < MinimumControlSpread) {
        refuse(refusal,
            QStringLiteral("the control value hardly changes (%1 to %2): the fit needs it to "
                           "vary by %3 or more, e.g. through set-point steps")
                .arg(result.controlMin)
                .arg(result.controlMax)
                .arg(MinimumControlSpread));
        return std::nullopt;
    }

    const qint64 span = s.timeMs.back();
    result.samplePeriodMs = double(span) / double(n - 1);
    const int maxDead = int(std::min<qint64>(MaximumDeadTimeMs, span / 10));
    size_t first = 0;
    while (s.timeMs[first] < maxDead)
        ++first;
    const std::vector<double> controlMs = controlPerMs(s);
    const Simulation sim {s, controlMs, first};

    // A rough cost for each dead time from its least-squares start; the
    // refinement then walks from the best of them to its neighbours while
    // they fit better.
    std::vector<double> startCost(size_t(maxDead) + 1, std::numeric_limits<double>::infinity());
    std::vector<std::optional<PlantModel>> starts(size_t(maxDead) + 1);
    std::vector<double> scratch;
    for (int d = 0; d <= maxDead; ++d) {
        starts[size_t(d)] = leastSquaresStart(s, controlMs, first, d);
        if (starts[size_t(d)])
            startCost[size_t(d)] = sim.residuals(*starts[size_t(d)], &scratch);
    }
    const auto bestStart = std::min_element(startCost.cbegin(), startCost.cend());
    if (!std::isfinite(*bestStart)) {
        refuse(refusal,
            QStringLiteral("the speed does not follow the control value as a first-order "
                           "motor does: no time constant fits"));
        return std::nullopt;
    }
    std::map<int, std::pair<double, PlantModel>> refined;
    auto refineAt = [&](int d) {
        if (d < 0 || d > maxDead || refined.count(d) || !starts[size_t(d)])
            return;
        double cost = 0;
        const PlantModel model = refine(sim, *starts[size_t(d)], &cost);
        refined[d] = {cost, model};
    };
    int best = int(bestStart - startCost.cbegin());
    for (;;) {
        refineAt(best - 1);
        refineAt(best);
        refineAt(best + 1);
        const auto it = std::min_element(refined.cbegin(), refined.cend(),
            [](const auto &a, const auto &b) { return a.second.first < b.second.first; });
        if (it->first == best)
            break;
        best = it->first;
    }
    const double cost = refined[best].first;
    result.model = refined[best].second;

    double mean = 0;
    for (size_t k = first + 1; k < s.speed.size(); ++k)
        mean += s.speed[k];
    result.samplesUsed = int(s.speed.size() - first - 1);
    mean /= result.samplesUsed;
    double variance = 0;
    for (size_t k = first + 1; k < s.speed.size(); ++k)
        variance += (s.speed[k] - mean) * (s.speed[k] - mean);
    result.nrmse = std::sqrt(cost / variance);

    const double tau = result.model.timeConstantMs();
    const double gain = result.model.gainRpmPerUnit();
    if (!(gain > 0) || !std::isfinite(cost)) {
        refuse(refusal,
            QStringLiteral("the speed does not follow the control value as a first-order "
                           "motor does: the fit gives a gain of %1 rpm per unit")
                .arg(number(gain, 3)));
        return std::nullopt;
    }
    if (tau < MinimumPeriodsPerTimeConstant * result.samplePeriodMs) {
        refuse(refusal,
            QStringLiteral("the fit gives a time constant of %1 ms, less than %2 sample periods "
                           "of %3 ms: too short to tell from these samples; record at a "
                           "higher rate")
                .arg(number(tau, 1))
                .arg(MinimumPeriodsPerTimeConstant)
                .arg(number(result.samplePeriodMs, 1)));
        return std::nullopt;
    }
    if (double(span) < MinimumSpanInTimeConstants * tau) {
        refuse(refusal,
            QStringLiteral("the samples span %1 ms, less than %2 time constants of the motor "
                           "(%3 ms each): record longer")
                .arg(span)
                .arg(MinimumSpanInTimeConstants)
                .arg(number(tau, 1)));
        return std::nullopt;
    }
    if (!(result.nrmse <= MaximumNrmse)) {
        refuse(refusal,
            QStringLiteral("the model does not fit the samples: normalised RMS error %1, "
                           "more than %2")
                .arg(number(result.nrmse, 3))
                .arg(MaximumNrmse));
        return std::nullopt;
    }
    return result;
}
