#ifndef MOTORSAMPLE_H
#define MOTORSAMPLE_H

#include <cstdint>

namespace Board {

// One motor's sample as message A carries it.
struct MotorSample
{
    std::uint32_t time = 0; // ms on the board's clock
    float speedSetPoint = 0; // rpm
    float actualSpeed = 0; // rpm
    float current = 0; // A
    std::int32_t controlValue = 0;
    std::int32_t position = 0; // encoder ticks
};

} // namespace Board

#endif // MOTORSAMPLE_H
