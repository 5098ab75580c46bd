// The measured response against the model under a pair of gains: margins
// from the measurement within its band, and resonances the model misses, on
// plants of the test's own (linearplant.h) of which the model is the rigid
// first-order part, as a step fit finds it.
#include "bodeanalysis.h"
#include "linearplant.h"
#include "sampledloop.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(LinearPlant)

namespace {

struct Measured
{
    FrequencyResponseEstimate estimate;
    BodeComparison comparison;
};

// 10 s of PRBS ±100 rpm around 300 rpm, 1 kHz, the limit off, the plant in
// the loop under the model's balanced gains; compared under `gains`.
std::optional<Measured> measure(const LinearPlant &plant, const PlantModel &model,
    const PiGains &gains, double noiseRpm = 1)
{
    const PiGains running = GainSuggestion::forLambda(model, model.timeConstantMs() / 2);
    const QList<Board::MotorSample> samples = plant.run(running.kp, running.ki, false,
        profilePlayer(ExcitationProfile::prbs(100, 300, 10)), 10000, 1, noiseRpm);
    QString refusal;
    const auto estimate = FrequencyResponse::estimate(samples, AccelLimitState::Off, &refusal);
    if (!estimate)
        return std::nullopt;
    return Measured {*estimate, BodeAnalysis::compare(*estimate, model, gains)};
}

} // namespace

class TestBodeAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void firstOrderMeasuresAsModelled();
    void resonanceFound_data();
    void resonanceFound();
    void noBandNoFigures();
};

void TestBodeAnalysis::firstOrderMeasuresAsModelled()
{
    const PlantModel model(6.5, 58, 0, 0);
    const PiGains gains = GainSuggestion::forLambda(model, 58.0 / 3);
    const auto m = measure(LinearPlant::firstOrder(6.5, 58), model, gains);
    QVERIFY(m);
    const BodeComparison &c = m->comparison;
    QVERIFY(c.model);
    QVERIFY(c.resonances.isEmpty());
    QVERIFY2(c.measuredMs.value, qPrintable(c.measuredMs.word));
    QVERIFY2(c.measuredPhaseMarginDeg.value, qPrintable(c.measuredPhaseMarginDeg.word));
    // The model's phase crosses −180° at 500 Hz, above the band.
    QCOMPARE(c.measuredGainMarginDb.word, QStringLiteral("beyond band"));
    QVERIFY(std::abs(*c.measuredMs.value / c.model->peakSensitivity - 1) < 0.03);
    QVERIFY(std::abs(*c.measuredPhaseMarginDeg.value - c.model->phaseMarginDeg) < 3);
    QVERIFY(!c.unsafe());
    // The model's plant in the estimate's timing is the plant's closed form.
    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    for (double hz : {1.0, 10.0, 100.0})
        QVERIFY(std::abs(BodeAnalysis::modelPlant(model, hz) / plant.response(hz) - 1.0) < 1e-9);
}

void TestBodeAnalysis::resonanceFound_data()
{
    QTest::addColumn<LinearPlant>("plant");
    QTest::addColumn<double>("hz");
    for (const double hz : {35.0, 50.0, 60.0}) {
        for (const bool load : {false, true}) {
            QTest::addRow("%s side, %g Hz", load ? "load" : "motor", hz)
                << LinearPlant::twoMass(6.5, 58, hz, 0.05, load) << hz;
        }
    }
}

// The rigid model misses the shaft; its suggestion "fast" looks safe on the
// model, and the measurement says otherwise on the load side.
void TestBodeAnalysis::resonanceFound()
{
    QFETCH(LinearPlant, plant);
    QFETCH(double, hz);
    const PlantModel model(6.5, 58, 0, 0);
    const PiGains fast = GainSuggestion::forLambda(model, 58.0 / 3);
    const auto m = measure(plant, model, fast);
    QVERIFY(m);
    const BodeComparison &c = m->comparison;
    QVERIFY(m->estimate.band);
    QCOMPARE(c.resonances.size(), 1);
    QVERIFY2(std::abs(c.resonances[0].hz - hz) <= 2, qPrintable(QString::number(c.resonances[0].hz)));
    QVERIFY(c.model->peakSensitivity < BodeComparison::UnsafeMs);

    // The true loop's Ms on a fine grid, against the measured one: their
    // least distances of L from −1 within 0.1.
    const QList<double> grid = SampledLoop::frequencyGrid(0.1, 20000);
    QList<std::complex<double>> loop;
    for (const double f : grid)
        loop.append(SampledLoop::controller(fast, f) * plant.response(f) * std::polar(1.0, -2 * M_PI * f / 1000));
    const double trueMs = LoopMargins::measure(grid, loop).peakSensitivity;
    QVERIFY2(c.measuredMs.value, qPrintable(c.measuredMs.word));
    QVERIFY2(std::abs(1 / *c.measuredMs.value - 1 / trueMs) < 0.1,
        qPrintable(QStringLiteral("%1 against %2").arg(*c.measuredMs.value).arg(trueMs)));
    QCOMPARE(c.unsafe(), trueMs > BodeComparison::UnsafeMs);
}

void TestBodeAnalysis::noBandNoFigures()
{
    const PlantModel model(6.5, 58, 0, 0);
    FrequencyResponseEstimate none;
    none.points.append(FrequencyPoint {});
    none.points[0].hz = 1;
    const BodeComparison c = BodeAnalysis::compare(none, model, GainSuggestion::forLambda(model, 29));
    QCOMPARE(c.measuredMs.word, QStringLiteral("no band"));
    QVERIFY(!c.measuredGainMarginDb.value);
    QVERIFY(c.resonances.isEmpty());
    QVERIFY(!c.unsafe());
}

QTEST_GUILESS_MAIN(TestBodeAnalysis)
#include "tst_bodeanalysis.moc"
