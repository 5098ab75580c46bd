// The frequency-response estimate against the sampled closed forms of plants
// of the test's own (linearplant.h) in the board's loop: the plant through
// the set-point as instrument and the closed loop, the band the coherence and
// the excitation allow, and what the samples cannot give.
#include "excitationprofile.h"
#include "frequencyresponse.h"
#include "gainsuggestion.h"
#include "linearplant.h"

#include <QTest>

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

double db(std::complex<double> x)
{
    return 20 * std::log10(std::abs(x));
}

double degrees(std::complex<double> x)
{
    return std::arg(x) * 180 / Pi;
}

// The difference of two phases, wrapped to ±180°.
double phaseDifference(std::complex<double> a, std::complex<double> b)
{
    return degrees(a / b);
}

// The set-point of a profile's cycle at a time, as qx31sim plays it.
std::function<double(quint32)> player(const ExcitationProfile &profile)
{
    return [points = profile.points(), length = profile.lengthMs()](quint32 t) {
        t %= length;
        auto it = std::upper_bound(points.cbegin(), points.cend(), t,
            [](quint32 time, const ExcitationProfile::Point &p) { return time < p.timeMs; });
        return std::prev(it)->rpm;
    };
}

// Balanced gains for the plant's rigid first-order part.
PiGains gainsFor(double k, double tauMs)
{
    return GainSuggestion::forLambda(PlantModel(k, tauMs, 0, 0), tauMs / 2);
}

} // namespace

Q_DECLARE_METATYPE(LinearPlant)

class TestFrequencyResponse : public QObject
{
    Q_OBJECT

private slots:
    void firstOrderWithinOneDecibel();
    void plantsWithinTheirError_data();
    void plantsWithinTheirError();
};

void TestFrequencyResponse::firstOrderWithinOneDecibel()
{
    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    const PiGains gains = gainsFor(6.5, 58);
    const ExcitationProfile prbs = ExcitationProfile::prbs(100, 300, 10);
    const QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, false, player(prbs), 10000, 1, 1.0);
    QString refusal;
    const auto e = FrequencyResponse::estimate(samples, AccelLimitState::Off, &refusal);
    QVERIFY2(e, qPrintable(refusal));
    QVERIFY(e->band);
    qDebug() << "band" << e->band->first << e->band->second << e->segments << e->segmentLength;
    for (const FrequencyPoint &p : e->points) {
        if (p.hz < 1 || p.hz > 30)
            continue;
        const auto g = plant.response(p.hz);
        QVERIFY2(std::abs(db(p.plant) - db(g)) <= 1 && std::abs(phaseDifference(p.plant, g)) <= 5,
            qPrintable(QStringLiteral("%1 Hz: %2 dB %3° against %4 dB %5°")
                           .arg(p.hz)
                           .arg(db(p.plant))
                           .arg(degrees(p.plant))
                           .arg(db(g))
                           .arg(degrees(g))));
        QVERIFY2(e->inBand(p.hz), qPrintable(QString::number(p.hz)));
    }
}

void TestFrequencyResponse::plantsWithinTheirError_data()
{
    QTest::addColumn<LinearPlant>("plant");
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("tauMs");
    QTest::addColumn<bool>("accelLimit");
    QTest::newRow("second order") << LinearPlant::secondOrder(6.5, 58, 8) << 6.5 << 66.0 << false;
    QTest::newRow("two masses, motor side, 60 Hz")
        << LinearPlant::twoMass(6.5, 58, 60, 0.05, false) << 6.5 << 58.0 << false;
    QTest::newRow("two masses, load side, 35 Hz")
        << LinearPlant::twoMass(6.5, 58, 35, 0.05, true) << 6.5 << 58.0 << false;
    QTest::newRow("first order, limit on")
        << LinearPlant::firstOrder(6.5, 58) << 6.5 << 58.0 << true;
}

void TestFrequencyResponse::plantsWithinTheirError()
{
    QFETCH(LinearPlant, plant);
    QFETCH(double, k);
    QFETCH(double, tauMs);
    QFETCH(bool, accelLimit);
    const PiGains gains = gainsFor(k, tauMs);
    const ExcitationProfile prbs = ExcitationProfile::prbs(100, 300, 10);
    const QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, accelLimit, player(prbs), 10000, 1, 1.0);
    QString refusal;
    const auto e = FrequencyResponse::estimate(
        samples, accelLimit ? AccelLimitState::On : AccelLimitState::Off, &refusal);
    QVERIFY2(e, qPrintable(refusal));
    QVERIFY(e->band);
    qDebug() << "band" << e->band->first << e->band->second;
    int bad = 0;
    for (const FrequencyPoint &p : e->points) {
        if (!p.usable || !e->inBand(p.hz))
            continue;
        const auto g = plant.response(p.hz);
        if (std::abs(p.plant / g - 1.0) > 4 * p.relativeError + 0.02) {
            ++bad;
            qDebug() << p.hz << db(p.plant) << db(g) << degrees(p.plant) << degrees(g)
                     << p.relativeError;
        }
    }
    QCOMPARE(bad, 0);
}

QTEST_GUILESS_MAIN(TestFrequencyResponse)
#include "tst_frequencyresponse.moc"
