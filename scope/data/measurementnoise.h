#ifndef SCOPE_MEASUREMENTNOISE_H
#define SCOPE_MEASUREMENTNOISE_H

#include <QList>
#include <QPointF>

#include <vector>

namespace morlan::qt::scope {

// The noise on a measured curve, from its samples alone.
//
// σ is robust: 1.4826 · median |Δ³y| / √20, the third differences of the
// values, in which a smooth curve nearly vanishes while white noise has a
// variance of 20σ²; the median lets steps and corners through unseen. It sees
// noise that changes from sample to sample, not a slow wander; on a few
// samples of a fast transient at a low rate it reads the curve's own bend as
// noise.
//
// The quantum is the step between the values where they take only multiples
// of one (an encoder's resolution): at least 4 levels, at most one for every
// 3 samples, every level a whole number of quanta from the lowest.
struct MeasurementNoise
{
    double sigma = 0;
    double quantum = 0;

    // Within this of its true value a sample reads: 3σ, or a quantum where
    // that is more.
    double halfWidth() const;
    bool isNone() const { return sigma == 0 && quantum == 0; }

    static MeasurementNoise estimate(const std::vector<double> &values);
    static MeasurementNoise estimate(const QList<QPointF> &curve);
};

} // namespace morlan::qt::scope

#endif // SCOPE_MEASUREMENTNOISE_H
