#ifndef SCOPE_FIXEDPOINT_H
#define SCOPE_FIXEDPOINT_H

#include <QtGlobal>

namespace morlan::qt::scope {

// The raster engine's fixed-point arithmetic for one-pixel cosmetic lines,
// which both ways of drawing a curve without the engine reproduce.

// Line ends lie on a grid of 1/64 pixel, truncated.
inline int toFixed(double deviceCoordinate)
{
    return int(deviceCoordinate * 64.0);
}

// The engine's 16.16 quotient, in 32 bits where it fits as the engine does it.
inline int engineDiv(int a, int b)
{
    if (a > 0x7fff || a < -0x7fff)
        return int(qint64(a) * 65536 / b);
    return (a * 65536) / b;
}

} // namespace morlan::qt::scope

#endif // SCOPE_FIXEDPOINT_H
