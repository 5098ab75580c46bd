#ifndef LINEARPLANT_H
#define LINEARPLANT_H

// Plants of the tests' own for the frequency-response estimate: linear
// continuous motors (first order, two lags, two masses on a shaft measured on
// the motor or the load) discretised exactly for a control value held over
// each 1 ms, and run in the board's loop (SpeedController) with measurement
// noise and the control value reported whole, as message A does. Their
// sampled 1 ms response in closed form is what the estimate must find.

#include "excitationprofile.h"
#include "motorsample.h"
#include "speedcontroller.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <random>

class LinearPlant
{
public:
    static constexpr int N = 3;
    using Matrix = std::array<std::array<double, N>, N>;
    using Vector = std::array<double, N>;

    // K/(τs + 1): K rpm per unit, τ in ms.
    static LinearPlant firstOrder(double k, double tauMs)
    {
        LinearPlant p;
        p.a[0][0] = -1000 / tauMs;
        p.b[0] = k * 1000 / tauMs;
        p.c[0] = 1;
        p.a[1][1] = p.a[2][2] = -1000; // unused: decaying, apart
        p.discretise();
        return p;
    }
    // K/((τ1·s + 1)(τ2·s + 1)).
    static LinearPlant secondOrder(double k, double tau1Ms, double tau2Ms)
    {
        LinearPlant p;
        p.a[0][0] = -1000 / tau1Ms;
        p.b[0] = k * 1000 / tau1Ms;
        p.a[1][0] = 1000 / tau2Ms;
        p.a[1][1] = -1000 / tau2Ms;
        p.c[1] = 1;
        p.a[2][2] = -1000; // unused: decaying, apart
        p.discretise();
        return p;
    }
    // A rigid K/(τs + 1) split into two equal masses on a spring of the
    // resonance `hz` and damping ratio `zeta`; the speed of the motor or of
    // the load.
    static LinearPlant twoMass(double k, double tauMs, double hz, double zeta, bool loadSide)
    {
        LinearPlant p;
        const double tau = tauMs / 1000;
        const double jm = tau / 2;
        const double jl = tau / 2;
        const double reduced = jm * jl / (jm + jl);
        const double w = 2 * 3.14159265358979323846 * hz;
        const double spring = w * w * reduced;
        const double damper = 2 * zeta * w * reduced;
        // x = (motor speed, load speed, twist).
        p.a = {{{(-1 - damper) / jm, damper / jm, -spring / jm},
            {damper / jl, -damper / jl, spring / jl},
            {1, -1, 0}}};
        p.b = {k / jm, 0, 0};
        p.c = {loadSide ? 0.0 : 1.0, loadSide ? 1.0 : 0.0, 0.0};
        p.discretise();
        return p;
    }

    // y(e^{jω}) / u(e^{jω}) for the sampled plant with x_k = Φx_{k−1} + Γu_k,
    // y_k = C·x_k: the control value of the ms ending at a sample acts on its
    // speed, as message A reports them.
    std::complex<double> response(double hz) const
    {
        using C = std::complex<double>;
        const C z1 = std::polar(1.0, -2 * 3.14159265358979323846 * hz / 1000);
        std::array<std::array<C, N + 1>, N> m;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j)
                m[i][j] = (i == j ? 1.0 : 0.0) - phi[i][j] * z1;
            m[i][N] = gamma[i];
        }
        for (int col = 0; col < N; ++col) {
            int pivot = col;
            for (int r = col + 1; r < N; ++r) {
                if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                    pivot = r;
            }
            std::swap(m[col], m[pivot]);
            for (int r = 0; r < N; ++r) {
                if (r == col)
                    continue;
                const C f = m[r][col] / m[col][col];
                for (int j = col; j <= N; ++j)
                    m[r][j] -= f * m[col][j];
            }
        }
        C y = 0;
        for (int i = 0; i < N; ++i)
            y += c[i] * m[i][N] / m[i][i];
        return y;
    }

    // The steady control value of a speed.
    double holdingControl(double rpm) const { return rpm / response(0).real(); }

    // The board's loop on this plant, started steady at the first set-point,
    // every 1 ms for `ms`, message A every `periodMs`.
    QList<Board::MotorSample> run(double kp, double ki, bool accelLimit,
        const std::function<double(quint32)> &setPointAt, quint32 ms, quint32 periodMs,
        double noiseRpm, unsigned seed = 1) const
    {
        std::mt19937_64 random(seed);
        std::normal_distribution<double> noise(0, 1);
        const double start = setPointAt(0);
        const double u0 = holdingControl(start);
        // The steady state of x = Φx + Γu0.
        Vector x {};
        for (int i = 0; i < 200000; ++i)
            x = next(x, u0);
        SpeedController controller(kp, ki, accelLimit);
        controller.reset(start, u0);
        double measured = output(x);
        QList<Board::MotorSample> out;
        for (quint32 t = 1; t <= ms; ++t) {
            const double r = setPointAt(t);
            const double u = controller.output(r, measured);
            x = next(x, u);
            measured = output(x) + noiseRpm * noise(random);
            if (t % periodMs == 0) {
                Board::MotorSample s;
                s.time = t;
                s.speedSetPoint = float(r);
                s.actualSpeed = float(measured);
                s.controlValue = std::int32_t(std::lround(u));
                out.append(s);
            }
        }
        return out;
    }

    Matrix a {};
    Vector b {};
    Vector c {};
    Matrix phi {};
    Vector gamma {};

private:
    Vector next(const Vector &x, double u) const
    {
        Vector out {};
        for (int i = 0; i < N; ++i) {
            out[i] = gamma[i] * u;
            for (int j = 0; j < N; ++j)
                out[i] += phi[i][j] * x[j];
        }
        return out;
    }
    double output(const Vector &x) const { return c[0] * x[0] + c[1] * x[1] + c[2] * x[2]; }

    // Φ = e^{A·T} and Γ = ∫ e^{A·s} ds · B over T = 1 ms, from the exponential
    // of the augmented matrix [[A, B], [0, 0]]·T by scaling and squaring.
    void discretise()
    {
        constexpr int M = N + 1;
        using Big = std::array<std::array<double, M>, M>;
        Big m {};
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j)
                m[i][j] = a[i][j] / 1000;
            m[i][N] = b[i] / 1000;
        }
        constexpr int Squarings = 16;
        for (auto &row : m) {
            for (double &v : row)
                v /= double(1 << Squarings);
        }
        auto multiply = [](const Big &p, const Big &q) {
            Big r {};
            for (int i = 0; i < M; ++i)
                for (int k = 0; k < M; ++k)
                    for (int j = 0; j < M; ++j)
                        r[i][j] += p[i][k] * q[k][j];
            return r;
        };
        Big e {};
        Big term {};
        for (int i = 0; i < M; ++i)
            e[i][i] = term[i][i] = 1;
        for (int n = 1; n <= 12; ++n) {
            term = multiply(term, m);
            for (int i = 0; i < M; ++i) {
                for (int j = 0; j < M; ++j) {
                    term[i][j] /= n;
                    e[i][j] += term[i][j];
                }
            }
        }
        for (int s = 0; s < Squarings; ++s)
            e = multiply(e, e);
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j)
                phi[i][j] = e[i][j];
            gamma[i] = e[i][N];
        }
    }
};

// The set-point of a profile's cycle at a time, as qx31sim plays it.
inline std::function<double(quint32)> profilePlayer(const ExcitationProfile &profile)
{
    return [points = profile.points(), length = profile.lengthMs()](quint32 t) {
        t %= length;
        auto it = std::upper_bound(points.cbegin(), points.cend(), t,
            [](quint32 time, const ExcitationProfile::Point &p) { return time < p.timeMs; });
        return std::prev(it)->rpm;
    };
}

#endif // LINEARPLANT_H
