#ifndef PLOTSCALE_H
#define PLOTSCALE_H

#include <algorithm>
#include <cmath>

// The tuning panel's plots' axis steps.
class PlotScale
{
public:
    // A step of 1, 2 or 5 times a power of ten that divides `range` into at
    // most `count` parts.
    static double tickStep(double range, int count)
    {
        const double raw = range / std::max(count, 1);
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        for (const double factor : {1.0, 2.0, 5.0}) {
            if (factor * power >= raw)
                return factor * power;
        }
        return 10 * power;
    }
};

#endif // PLOTSCALE_H
