#ifndef FLOATBITS_H
#define FLOATBITS_H

#include <QtGlobal>

#include <cstring>

// A float's bits and back, so that tests compare floats bit for bit (a NaN's
// sign, -0) and build any float from its bits.
inline quint32 bits(float value)
{
    quint32 b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

inline float floatFromBits(quint32 b)
{
    float value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

#endif // FLOATBITS_H
