/*
 * Builds each step from its index, three to a decade, and searches them upward for one that holds
 * a span.
 */
#include "scalesteps.h"

namespace morlan::qt::scope {

int ScaleSteps::at(int i)
{
    // For i = 7 the mantissa is 2 and two factors of ten follow: 200.
    static constexpr int mantissas[3] = {1, 2, 5};
    int v = mantissas[i % 3];
    for (int e = 0; e < i / 3; ++e)
        v *= 10;
    return v;
}

int ScaleSteps::holding(double span)
{
    for (int i = 0; i < count; ++i) {
        if (span <= at(i))
            return at(i);
    }
    // A NaN span ends here too, since it compares false with each step.
    return at(count - 1);
}

} // namespace morlan::qt::scope
