/*
 * Reorders the input by bit-reversed index, then merges it in passes of doubling length, which
 * leaves the spectrum in natural order in the caller's vector.
 */
#include "fourier.h"

#include <cmath>
#include <utility>

void Fourier::transform(std::vector<std::complex<double>> &data)
{
    const std::size_t n = data.size();
    // j counts along with i but carries from the top bit downwards: for n = 8 it goes 4, 2, 6, 1,
    // so 1 swaps with 4 and 3 with 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    constexpr double Pi = 3.14159265358979323846;
    // Each twiddle from its angle, not by repeated multiplication: no rounding
    // piles up along a long transform.
    std::vector<std::complex<double>> twiddle(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, -2 * Pi * double(k) / double(n));
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        // Shorter passes skip through the one table: for n = 8, length 4 takes entries 0 and 2.
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = twiddle[k * stride] * data[start + k + half];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}
