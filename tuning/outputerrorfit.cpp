/*
 * Fits a lag model to one motor's samples by simulating its speed and shrinking the squared error
 * against the measured one. SampleSeries::interpolateControl has to run first, since residuals and
 * leastSquaresStart read the control values it fills. leastSquaresStart solves a linear problem
 * for a rough model at one dead time; refineFirstOrder takes such a model to refine, which judges
 * its trials by residuals and gets its steps from solve.
 */
#include "outputerrorfit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int MaxIterations = 60;

// One step of a LagModel, its state the speed after the first lag and the one
// after the second.
struct Stepper
{
    const LagModel &model;
    double secondKeep;

    explicit Stepper(const LagModel &m)
        : model(m)
        , secondKeep(m.secondLagMs > 0 ? std::exp(-PlantModel::StepMs / m.secondLagMs) : 0)
    {
    }

    double first(double speed, double control) const
    {
        if (!model.reverse)
            return model.forward.step(speed, control);
        const bool reverse = speed < 0 || (speed == 0 && control < 0);
        return (reverse ? *model.reverse : model.forward).step(speed, control);
    }
};

} // namespace

void SampleSeries::interpolateControl()
{
    // Needs at least one sample, the first at 0 ms and none earlier than its predecessor: samples
    // at 0 and 20 ms give 21 entries.
    controlMs.assign(size_t(timeMs.back()) + 1, 0.0);
    controlMs[0] = control[0];
    for (size_t k = 1; k < timeMs.size(); ++k) {
        const qint64 t0 = timeMs[k - 1];
        const qint64 t1 = timeMs[k];
        // Values 100 at 0 ms and 140 at 4 ms fill ms 1 to 4 with 110, 120, 130 and 140. Two
        // samples at the same time skip this loop, so it never divides by 0.
        for (qint64 j = t0 + 1; j <= t1; ++j)
            controlMs[size_t(j)]
                = control[k - 1] + (control[k] - control[k - 1]) * double(j - t0) / double(t1 - t0);
    }
}

double OutputErrorFit::residuals(
    const SampleSeries &s, Span span, const LagModel &model, std::vector<double> *out)
{
    out->resize(span.compared());
    const Stepper stepper(model);
    const int dead = model.forward.deadTimeMs();
    double lagged = s.speed[span.first];
    double speed = lagged;
    double sum = 0;
    for (size_t k = span.first + 1; k < span.end; ++k) {
        for (qint64 j = s.timeMs[k - 1] + 1; j <= s.timeMs[k]; ++j) {
            // Before the first sample the control value is unknown, so the one at 0 ms stands in:
            // with a dead time of 5 ms, ms 3 reads index 0.
            const qint64 at = std::max<qint64>(0, j - dead);
            const double before = lagged;
            lagged = stepper.first(lagged, s.controlMs[size_t(at)]);
            if (model.secondLagMs > 0) {
                // The second lag driven by the first's mean over the step.
                const double input = (before + lagged) / 2;
                speed = input + (speed - input) * stepper.secondKeep;
            } else {
                speed = lagged;
            }
        }
        const double r = s.speed[k] - speed;
        (*out)[k - span.first - 1] = r;
        sum += r * r;
    }
    // A NaN or overflowed sum becomes +∞, which refine cannot take as an improvement.
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

// Gaussian elimination with partial pivoting on copies of a and b; *x may be partly filled when
// this returns false.
bool OutputErrorFit::solve(
    std::vector<std::vector<double>> a, std::vector<double> b, std::vector<double> *x)
{
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r) {
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        }
        // Negated so that a NaN pivot is refused too.
        if (!(std::abs(a[pivot][c]) > 1e-300))
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    x->assign(n, 0.0);
    for (size_t c = n; c-- > 0;) {
        double v = b[c];
        for (size_t k = c + 1; k < n; ++k)
            v -= a[c][k] * (*x)[k];
        (*x)[c] = v / a[c][c];
        if (!std::isfinite((*x)[c]))
            return false;
    }
    return true;
}

OutputErrorFit::Result OutputErrorFit::refine(const SampleSeries &s, Span span,
    std::vector<double> p, const std::function<LagModel(const std::vector<double> &)> &build)
{
    const size_t n = p.size();
    std::vector<double> r;
    std::vector<double> rTrial;
    std::vector<std::vector<double>> rShifted(n);
    Result out;
    out.jtj.assign(n, std::vector<double>(n, 0.0));
    double best = residuals(s, span, build(p), &r);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < MaxIterations && std::isfinite(best); ++iteration) {
        std::vector<double> h(n);
        for (size_t i = 0; i < n; ++i) {
            // The floor keeps the step off zero for a parameter at 0: 5 is shifted by 5e-4, 0 by
            // 1e-6.
            h[i] = 1e-4 * std::max(std::abs(p[i]), 1e-2);
            std::vector<double> q = p;
            q[i] += h[i];
            residuals(s, span, build(q), &rShifted[i]);
        }
        // Jᵀ·J and Jᵀ·r, with J the derivative of the simulated speed.
        std::vector<std::vector<double>> jtj(n, std::vector<double>(n, 0.0));
        std::vector<double> jtr(n, 0.0);
        std::vector<double> j(n);
        for (size_t k = 0; k < r.size(); ++k) {
            // Residuals are measured less simulated, so unshifted less shifted is the rise of the
            // simulated speed, and delta is added to p below.
            for (size_t i = 0; i < n; ++i)
                j[i] = (r[k] - rShifted[i][k]) / h[i];
            for (size_t a = 0; a < n; ++a) {
                for (size_t b = 0; b < n; ++b)
                    jtj[a][b] += j[a] * j[b];
                jtr[a] += j[a] * r[k];
            }
        }
        // Stored before the step, so after an accepted last step it belongs to the parameters that
        // step started from.
        out.jtj = jtj;
        bool improved = false;
        while (lambda < 1e12) {
            std::vector<std::vector<double>> damped = jtj;
            // Scaling the diagonal damps each parameter relative to its own sensitivity, so ln τ
            // and a gain need no common unit.
            for (size_t i = 0; i < n; ++i)
                damped[i][i] *= 1 + lambda;
            std::vector<double> delta;
            if (!solve(damped, jtr, &delta)) {
                lambda *= 10;
                continue;
            }
            std::vector<double> q(n);
            for (size_t i = 0; i < n; ++i)
                q[i] = p[i] + delta[i];
            const double trial = residuals(s, span, build(q), &rTrial);
            if (trial < best) {
                // A drop of at most 1e-10 of the cost is still accepted, but leaves improved false
                // and so ends the outer loop.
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
    out.parameters = p;
    out.cost = best;
    return out;
}

std::optional<PlantModel> OutputErrorFit::leastSquaresStart(
    const SampleSeries &s, Span span, int deadMs)
{
    std::vector<std::vector<double>> normal(3, std::vector<double>(3, 0.0));
    std::vector<double> rhs(3, 0.0);
    for (size_t k = span.first; k + 1 < span.end; ++k) {
        const double v0 = s.speed[k];
        const double v1 = s.speed[k + 1];
        // At or across standstill the friction term has no single sign, so such a pair does not
        // fit the linear form.
        if (v0 == 0 || v1 == 0 || (v0 > 0) != (v1 > 0))
            continue;
        const qint64 t0 = s.timeMs[k];
        const qint64 t1 = s.timeMs[k + 1];
        double u = 0;
        for (qint64 j = t0 + 1; j <= t1; ++j)
            u += s.controlMs[size_t(std::max<qint64>(0, j - deadMs))];
        const double dt = double(t1 - t0);
        const double x[3] = {u / dt, v0 > 0 ? 1.0 : -1.0, (v0 + v1) / 2};
        const double y = (v1 - v0) / dt;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                normal[size_t(r)][size_t(c)] += x[r] * x[c];
            rhs[size_t(r)] += x[r] * y;
        }
    }
    std::vector<double> p;
    // A speed coefficient that is not negative, NaN included, gives no positive τ, and a zero gain
    // could not divide the friction below.
    if (!solve(normal, rhs, &p) || !(p[2] < 0) || p[0] == 0)
        return std::nullopt;
    // The coefficients are K/τ, −K·F/τ and −1/τ: 0.1, −2 and −0.02 give τ = 50 ms, K = 5 and F =
    // 20.
    const double tau = -1 / p[2];
    const double gain = p[0] * tau;
    return PlantModel(gain, tau, -p[1] * tau / gain, deadMs);
}

PlantModel OutputErrorFit::refineFirstOrder(const SampleSeries &s, Span span,
    const PlantModel &start, double *cost, std::vector<std::vector<double>> *jtj)
{
    const int dead = start.deadTimeMs();
    // ln τ keeps τ positive; F is kept at 0 or more.
    const auto build = [dead](const std::vector<double> &p) {
        // Held within 0.1 to 1e7 ms, so that no trial step makes exp overflow or reach 0.
        const double tau = std::exp(std::clamp(p[0], std::log(0.1), std::log(1e7)));
        return LagModel {PlantModel(p[1], tau, std::max(0.0, p[2]), dead), std::nullopt, 0};
    };
    // The order has to match the indices build reads. The dead time stays fixed: in whole ms, it
    // has no derivative to follow.
    const Result result = refine(s, span,
        {std::log(start.timeConstantMs()), start.gainRpmPerUnit(), start.frictionUnits()}, build);
    *cost = result.cost;
    if (jtj)
        *jtj = result.jtj;
    return build(result.parameters).forward;
}
