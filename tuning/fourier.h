#ifndef FOURIER_H
#define FOURIER_H

#include <complex>
#include <vector>

// The discrete Fourier transform of a power-of-two length, in place:
// X[k] = Σ x[n]·e^(−2πi·k·n/N). Radix 2, iterative.
class Fourier
{
public:
    static bool isPowerOfTwo(std::size_t n) { return n >= 1 && (n & (n - 1)) == 0; }
    // data.size() must be a power of two.
    static void transform(std::vector<std::complex<double>> &data);
};

#endif // FOURIER_H
