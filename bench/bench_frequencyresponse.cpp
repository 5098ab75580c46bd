// CPU time of the frequency-response estimate for 60 s of 1 kHz message A
// (60,000 samples: the plant of tests/linearplant.h in the board's loop, a
// PRBS set-point, noise 1 rpm), with the acceleration limit off and with it
// on (the set-point rebuilt through it), and of setting the estimate against
// a model under a pair of gains (BodeAnalysis::compare, the model's loop on
// its 4000-point grid included). Every figure is the thread's CPU time,
// round after round in turns.
//
// Prints, for grepping: "estimate ms, 60 s at 1 kHz: M (P10 to P90)", the
// same with ", limit on", "compare ms: M (...)", and "estimate / board time:
// R", the estimate's CPU time against the 60 s the board took to send it.
//
// Usage: bench_frequencyresponse [--rounds N]   (default 20)

#include "bodeanalysis.h"
#include "linearplant.h"
#include "spread.h"
#include "threadclock.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <ctime>

namespace {

void print(const char *what, const std::vector<double> &values)
{
    const Spread s = spread(values);
    std::printf("%s: %.2f (%.2f to %.2f)\n", what, s.median, s.low, s.high);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = at >= 0 ? std::max(1, arguments.value(at + 1).toInt()) : 20;

    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    const PlantModel model(6.5, 58, 0, 0);
    const PiGains gains = GainSuggestion::forLambda(model, 29);
    constexpr quint32 Ms = 60000;
    const QList<Board::MotorSample> samples = plant.run(gains.kp, gains.ki, false,
        profilePlayer(ExcitationProfile::prbs(100, 300, 60)), Ms, 1, 1.0);

    std::vector<double> off, on, compare;
    int points = 0;
    for (int round = 0; round < rounds; ++round) {
        QString refusal;
        double start = threadMilliseconds();
        const auto e = FrequencyResponse::estimate(samples, AccelLimitState::Off, &refusal);
        off.push_back(threadMilliseconds() - start);
        start = threadMilliseconds();
        const auto limited = FrequencyResponse::estimate(samples, AccelLimitState::On, &refusal);
        on.push_back(threadMilliseconds() - start);
        if (!e || !limited) {
            std::fprintf(stderr, "no estimate: %s\n", qPrintable(refusal));
            return 1;
        }
        start = threadMilliseconds();
        const BodeComparison c = BodeAnalysis::compare(*e, model, gains);
        compare.push_back(threadMilliseconds() - start);
        points = int(c.modelPlant.size());
    }
    std::printf("samples: %lld, frequencies: %d, rounds: %d\n",
        static_cast<long long>(samples.size()), points, rounds);
    print("estimate ms, 60 s at 1 kHz", off);
    print("estimate ms, 60 s at 1 kHz, limit on", on);
    print("compare ms", compare);
    std::printf("estimate / board time: %.5f\n", spread(off).median / Ms);
    return 0;
}
