#ifndef SCOPE_SCALESTEPS_H
#define SCOPE_SCALESTEPS_H

namespace morlan::qt::scope {

// The scope's scales in steps of 1, 2 and 5: 1, 2, 5, 10, 20, 50, ... 10000.
// The channel menu offers them in ms per division for the time and in tenths
// of a unit per division for the amplification; the fit picks from them.
class ScaleSteps
{
public:
    static constexpr int count = 13;
    // The amplification's unit: a step t is t tenths of a unit per division.
    static constexpr double amplificationUnit = 0.1;

    // i from 0 to count - 1.
    static int at(int i);
    // The smallest step that is at least `span`, the largest when none is.
    static int holding(double span);
};

} // namespace morlan::qt::scope

#endif // SCOPE_SCALESTEPS_H
