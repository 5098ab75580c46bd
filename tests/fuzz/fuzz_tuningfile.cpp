// The tuning file's reader on arbitrary text. A file it takes must hold only
// what the tool can send and show: a set-point source, control modes and
// gains within their ranges, finite step figures; written out again it reads
// back to the same text. A file it refuses has a reason.
#include "tuningfile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_tuningfile: %s\n", what);
        std::abort();
    }
}

bool finiteOrNan(double value)
{
    return std::isnan(value) || std::isfinite(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<TuningSettings> read = TuningFile::parse(text, &error);
    if (!read) {
        check(!error.isEmpty(), "refused without a reason");
        return 0;
    }
    if (read->comCtrl)
        check(*read->comCtrl == 0 || *read->comCtrl == 1 || *read->comCtrl == 3, "comctrl");
    for (const TuningSettings::Motor &m : read->motors) {
        if (m.controlMode)
            check(*m.controlMode >= 1 && *m.controlMode <= 3, "mode");
        if (m.gains) {
            check(m.gains->kp >= TuningFile::MinimumKp && m.gains->kp <= TuningFile::MaximumGain,
                "kp out of range");
            check(m.gains->ki >= TuningFile::MinimumKi && m.gains->ki <= TuningFile::MaximumGain,
                "ki out of range");
        }
        if (m.measuredStep) {
            const auto &f = *m.measuredStep;
            check(std::isfinite(f.initialValue) && std::isfinite(f.finalValue), "step ends");
            check(finiteOrNan(f.riseTime) && finiteOrNan(f.overshootPercent)
                    && finiteOrNan(f.settlingTime) && std::isfinite(f.steadyStateError),
                "step figures");
        }
    }
    const QByteArray again = TuningFile::format(*read, QStringLiteral("fuzz"));
    const std::optional<TuningSettings> reread = TuningFile::parse(again, &error);
    check(bool(reread), "its own text refused");
    check(TuningFile::format(*reread, QStringLiteral("fuzz")) == again, "round trip");
    return 0;
}
