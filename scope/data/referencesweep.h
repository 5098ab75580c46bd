#ifndef SCOPE_REFERENCESWEEP_H
#define SCOPE_REFERENCESWEEP_H

#include <QList>
#include <QPointF>

#include <array>

namespace morlan::qt::scope {

// A sweep kept to compare the live curves with: for each channel the samples
// that the plot showed and the x at the plot's left edge. It is drawn from
// that edge on in the channel's current scales, so that a step kept at the
// trigger point lies on the live sweep's trigger point.
class ReferenceSweep
{
public:
    static constexpr int maxChannels = 16;

    struct Curve
    {
        QList<QPointF> samples;
        double leftX = 0.0;
    };
    using Curves = std::array<Curve, maxChannels>;

    // Held until cleared, even when no channel has a curve in it.
    void hold(const Curves &kept);
    void clear();
    bool isHeld() const { return held; }

    // Empty for a channel without a curve and for one out of 0 to 15.
    const Curve &curve(int channel) const;

private:
    Curves curves;
    bool held = false;
};

} // namespace morlan::qt::scope

#endif // SCOPE_REFERENCESWEEP_H
