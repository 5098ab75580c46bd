#ifndef OUTPUTERRORFIT_H
#define OUTPUTERRORFIT_H

#include "plantmodel.h"

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// One motor's samples on a time axis that starts at the first one, and the
// control value acting in each ms (j − 1, j] of their span: the samples'
// values interpolated linearly at the millisecond's end, so that a sample's
// own value acts in the millisecond up to it.
struct SampleSeries
{
    std::vector<qint64> timeMs;
    std::vector<double> control;
    std::vector<double> speed;
    std::vector<double> controlMs;

    // Fills controlMs from the samples.
    void interpolateControl();
    size_t size() const { return timeMs.size(); }
};

// A motor the fit may vary, stepped every 1 ms as PlantModel is: the model
// itself, or with a gain and friction of its own for reverse (speed below 0,
// or starting that way from standstill), or with a second lag after it. The
// dead time is the forward model's.
struct LagModel
{
    PlantModel forward;
    std::optional<PlantModel> reverse;
    // The second lag's time constant in ms; 0 without one.
    double secondLagMs = 0;
};

// Output error: the model's speed simulated from the measured control values
// alone, started once from the measured speed at the sample `first`, against
// the measured speed at each later sample before `end`.
class OutputErrorFit
{
public:
    struct Span
    {
        size_t first = 0;
        size_t end = 0;
        // The samples compared: those after the first.
        size_t compared() const { return end > first + 1 ? end - first - 1 : 0; }
    };

    // The sum of squared residuals, +∞ where the simulation does not stay
    // finite; each sample's residual (measured less simulated) in *out.
    static double residuals(
        const SampleSeries &series, Span span, const LagModel &model, std::vector<double> *out);

    // Levenberg-Marquardt from `start` over the parameters `build` turns into
    // a model, with forward differences for the Jacobian; `step` holds each
    // parameter's difference step. The parameters that fit best, their cost,
    // and in *jtj the last Jᵀ·J (for the parameters' uncertainty).
    struct Result
    {
        std::vector<double> parameters;
        double cost = 0;
        std::vector<std::vector<double>> jtj;
    };
    static Result refine(const SampleSeries &series, Span span, std::vector<double> start,
        const std::function<LagModel(const std::vector<double> &)> &build);

    // Solves a·x = b for a small square a; false when it is singular.
    static bool solve(std::vector<std::vector<double>> a, std::vector<double> b,
        std::vector<double> *x);

    // A first-order start for the dead time `deadMs`: least squares on the
    // trapezoidal form of τ·dv/dt = K·u − K·F·sign(v) − v between neighbouring
    // samples of one sign. Nothing when no positive time constant fits.
    static std::optional<PlantModel> leastSquaresStart(
        const SampleSeries &series, Span span, int deadMs);

    // The first-order model refined on ln τ, K and F (kept at 0 or more).
    static PlantModel refineFirstOrder(
        const SampleSeries &series, Span span, const PlantModel &start, double *cost,
        std::vector<std::vector<double>> *jtj = nullptr);
};

#endif // OUTPUTERRORFIT_H
