// The motor identifier on arbitrary samples. Eight bytes a sample, little
// endian: the board's time in ms (u32, so any spacing, wrap and step back),
// the control value (i16) and the actual speed in rpm (i16; -32768 is not a
// number). It must return a model or a reason, never crash, and within the
// memory and time that its bounds give; a model it returns has a positive
// gain, a finite time constant and friction, and a fit within its bound.
#include "motoridentifier.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_identifier: %s\n", what);
        std::abort();
    }
}

template <typename T> T take(const std::uint8_t *data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t record = 8;
    QList<Board::MotorSample> samples;
    for (std::size_t at = 0; at + record <= size; at += record) {
        Board::MotorSample s;
        s.time = take<std::uint32_t>(data + at);
        s.controlValue = take<std::int16_t>(data + at + 4);
        const auto speed = take<std::int16_t>(data + at + 6);
        s.actualSpeed = speed == std::numeric_limits<std::int16_t>::min()
            ? std::numeric_limits<float>::quiet_NaN()
            : float(speed);
        samples.append(s);
    }
    QString refusal;
    const std::optional<Identification> fit = MotorIdentifier::identify(samples, &refusal);
    if (!fit) {
        check(!refusal.isEmpty(), "refused without a reason");
        return 0;
    }
    const PlantModel &m = fit->model;
    check(m.gainRpmPerUnit() > 0 && std::isfinite(m.gainRpmPerUnit()), "gain not positive");
    check(m.timeConstantMs() > 0 && std::isfinite(m.timeConstantMs()), "time constant");
    check(m.frictionUnits() >= 0 && std::isfinite(m.frictionUnits()), "friction");
    check(m.deadTimeMs() >= 0 && m.deadTimeMs() <= MotorIdentifier::MaximumDeadTimeMs, "dead time");
    check(fit->nrmse <= MotorIdentifier::MaximumNrmse, "fit beyond its bound");
    check(fit->samplePeriodMs <= 2 * MotorIdentifier::MaximumSamplePeriodMs + 1, "period");
    return 0;
}
