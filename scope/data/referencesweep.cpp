/*
 * Swaps in, empties and looks up one set of curves; a lookup out of range returns a shared empty
 * curve.
 */
#include "referencesweep.h"

namespace morlan::qt::scope {

void ReferenceSweep::hold(const Curves &kept)
{
    curves = kept;
    held = true;
}

void ReferenceSweep::clear()
{
    curves = {};
    held = false;
}

const ReferenceSweep::Curve &ReferenceSweep::curve(int channel) const
{
    static const Curve none;
    return channel >= 0 && channel < maxChannels ? curves[size_t(channel)] : none;
}

} // namespace morlan::qt::scope
