// The tuning's data without a window: the samples kept per motor and their
// bounds, the step caught after new gains against a first-order response's
// closed form, where the gains come from, and a tuning file applied as
// commands.
#include "boardsession.h"
#include "samplehistory.h"
#include "sessionsettings.h"
#include "stepwatch.h"
#include "testsettings.h"
#include "tuningsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Checks the data side of tuning by feeding made-up samples and small files through the real
// classes and comparing the outcome with figures worked out beforehand. The helpers build samples
// on a 32-bit millisecond clock, some along an exponential response, and pass them to a StepWatch,
// which has to be armed before it measures. Later tests go through TuningSession, where new gains
// arm the watch, and samples fill the history and may complete a step. Applying a file is
// asynchronous, so those tests wait for its finished signal before they look at the commands.
Q_DECLARE_METATYPE(Board::MotorSample)

namespace {

Board::MotorSample at(quint32 time, float setPoint = 0, float speed = 0)
{
    Board::MotorSample sample;
    sample.time = time;
    sample.speedSetPoint = setPoint;
    sample.actualSpeed = speed;
    return sample;
}

// A first-order response of time constant lambdaMs to a set-point step from
// `from` to `to` at `stepAt`, every `periodMs`, until `endAt`.
QList<Board::MotorSample> firstOrderStep(quint32 start, quint32 stepAt, quint32 endAt, int periodMs,
    double from, double to, double lambdaMs)
{
    QList<Board::MotorSample> samples;
    // The signed difference keeps the loop right when the board clock wraps between start and
    // endAt, and it includes endAt itself. A plain t <= endAt would stop at once if endAt had
    // wrapped to a small number.
    for (quint32 t = start; qint32(endAt - t) >= 0; t += quint32(periodMs)) {
        const qint32 since = qint32(t - stepAt);
        // At the step itself since is 0 and exp(0) is 1, so that sample already carries the new
        // set-point while the speed is still `from`. With 0 to 300 and lambda 20, the speed 20 ms
        // later is 300 - 300 / e, about 190.
        const double speed = since < 0 ? from : to + (from - to) * std::exp(-since / lambdaMs);
        samples.append(at(t, float(since < 0 ? from : to), float(speed)));
    }
    return samples;
}

// Passes the samples on in order and returns the one step they complete. It returns nothing both
// when no step completes and when a second one does, so a caller's QVERIFY(step) checks for
// exactly one.
std::optional<MeasuredStep> feed(StepWatch &watch, const QList<Board::MotorSample> &samples)
{
    std::optional<MeasuredStep> measured;
    for (const Board::MotorSample &sample : samples) {
        if (std::optional<MeasuredStep> step = watch.add(sample)) {
            if (measured)
                return std::nullopt; // one step per arming
            measured = step;
        }
    }
    return measured;
}

} // namespace

// Qt Test runs each private slot as a test, except initTestCase, which it calls once beforehand,
// and the slots ending in _data, which fill the rows for the test of the same name. A row's
// columns have to match the QFETCH names and types in that test.
class TestTuningData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void historyKeepsTheLastSpanPerMotor();
    void historyIsBoundedByCount();
    void historyStartsOver_data();
    void historyStartsOver();
    void watchMeasuresFirstOrderStep_data();
    void watchMeasuresFirstOrderStep();
    void watchEnds_data();
    void watchEnds();
    void watchFiguresAResponseCannotGive();
    void originTexts();
    void appliedFileLeavesAsCommands();
    void refusedFileSendsNothing();
    void newGainsWatchForTheNextStep();
    void applyOnConnectIsPerAddressAndOffByDefault();
};

void TestTuningData::initTestCase()
{
    // The store has to be chosen before any test runs, because
    // applyOnConnectIsPerAddressAndOffByDefault clears the default QSettings.
    TestSettings::useOwnStore();
}

void TestTuningData::historyKeepsTheLastSpanPerMotor()
{
    SampleHistory history;
    // 20 s of motor 1 at 100 Hz across the board clock's wrap-around, and a
    // few samples of motor 3.
    const quint32 start = 0xffffffffu - 5000;
    for (int i = 0; i <= 2000; ++i)
        history.add(1, at(start + quint32(i) * 10));
    for (quint32 t = 0; t < 5; ++t)
        history.add(3, at(t));
    // Motors 4 and -1 lie outside the board's range of 0 to 3. Their samples have to be dropped
    // without landing on another motor, which the zero counts for motors 0 and 2 confirm below.
    history.add(4, at(0));
    history.add(-1, at(0));

    QCOMPARE(history.spanMs(1), qint64(SampleHistory::SpanMs));
    // 15000 ms at 10 ms apart is 1500 intervals, hence 1501 samples with both ends kept.
    QCOMPARE(history.count(1), qsizetype(1501));
    const QList<Board::MotorSample> samples = history.samples(1);
    // The oldest kept sample is at 0xffffffff, the last value before the clock wraps, and the next
    // one is at 9. Ages therefore have to be taken as wrapped differences; comparing raw times
    // would drop the wrong samples.
    QCOMPARE(samples.constFirst().time, start + 5000u);
    QCOMPARE(samples.constLast().time, start + 20000u);
    QCOMPARE(history.count(3), qsizetype(5));
    QCOMPARE(history.count(0), qsizetype(0));
    QCOMPARE(history.count(2), qsizetype(0));
}

void TestTuningData::historyIsBoundedByCount()
{
    SampleHistory history;
    // A sample every ms and twice more in between: more than the bound
    // within the span.
    for (quint32 t = 0; t < 10000; ++t) {
        for (int k = 0; k < 3; ++k)
            history.add(0, at(t));
    }
    QCOMPARE(history.count(0), qsizetype(SampleHistory::MaximumSamples));
    QCOMPARE(history.samples(0).constLast().time, 9999u);
    // The 10 s fed here fit within the time span, so only the count bound can drop anything. Of
    // the 30000 samples the newest 15000 remain: three for each time from 5000 to 9999.
    QCOMPARE(history.samples(0).constFirst().time, 5000u);
}

void TestTuningData::historyStartsOver_data()
{
    QTest::addColumn<quint32>("next");
    QTest::addColumn<qsizetype>("count");

    // After samples every 10 ms from 10000 to 12000 ms.
    QTest::newRow("the next sample") << 12010u << qsizetype(202);
    // The pause limit is inclusive: 13000 - 12000 = 1000 ms still continues the history, giving
    // 201 + 1 = 202 samples, while 1001 ms clears it and leaves just the new one.
    QTest::newRow("a pause of a second") << 13000u << qsizetype(202);
    QTest::newRow("a longer pause") << 13001u << qsizetype(1);
    QTest::newRow("the same time") << 12000u << qsizetype(202);
    // A step back of only 10 ms is enough to start over, whereas an equal time is accepted. Times
    // in one history therefore never decrease, apart from the clock's wrap.
    QTest::newRow("back in time, a restarted board") << 11990u << qsizetype(1);
}

void TestTuningData::historyStartsOver()
{
    QFETCH(quint32, next);
    QFETCH(qsizetype, count);

    SampleHistory history;
    for (quint32 t = 10000; t <= 12000; t += 10)
        history.add(2, at(t));
    history.add(2, at(next));
    QCOMPARE(history.count(2), count);
    QCOMPARE(history.samples(2).constLast().time, next);
}

void TestTuningData::watchMeasuresFirstOrderStep_data()
{
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("lambdaMs");

    QTest::newRow("1 kHz, up") << 1 << 150.0 << 450.0 << 30.0;
    QTest::newRow("1 kHz, down through zero") << 1 << 300.0 << -300.0 << 50.0;
    QTest::newRow("100 Hz, slow") << 10 << 0.0 << 600.0 << 200.0;
}

// A first-order response rises (10 to 90 %) in λ·ln 9, settles within 2 %
// after λ·ln 50 and never overshoots.
void TestTuningData::watchMeasuresFirstOrderStep()
{
    QFETCH(int, periodMs);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, lambdaMs);

    StepWatch watch;
    watch.arm();
    // The set-point rests for a second before the step, which gives the watch its lead samples,
    // and the samples run 500 ms past the window so that it can close. Starting at 100000 shows
    // that results are relative to the step and not to the board clock.
    const QList<Board::MotorSample> samples = firstOrderStep(
        100000, 101000, 101000 + StepWatch::WindowMs + 500, periodMs, from, to, lambdaMs);
    const std::optional<MeasuredStep> step = feed(watch, samples);
    QVERIFY(step);
    QVERIFY(!watch.isArmed());
    const morlan::qt::scope::StepFigures &f = step->figures;
    QCOMPARE(f.initialValue, from);
    QCOMPARE(f.finalValue, to);
    // Crossings are interpolated between samples.
    const double slack = periodMs * 0.5 + 0.5;
    // For lambda 30 the rise is 30 · ln 9, about 65.9 ms, and settling 30 · ln 50, about 117.4 ms.
    // The slack is half a sample period plus 0.5 ms: 1 ms at 1 kHz, 5.5 ms at 100 Hz.
    QVERIFY2(std::abs(f.riseTime - lambdaMs * std::log(9.0)) < slack,
        qPrintable(QString::number(f.riseTime)));
    QVERIFY2(std::abs(f.settlingTime - lambdaMs * std::log(50.0)) < slack,
        qPrintable(QString::number(f.settlingTime)));
    // QCOMPARE's tolerance for doubles is relative, so against 0.0 it accepts nothing but zero.
    QCOMPARE(f.overshootPercent, 0.0);
    // From the lead samples to the window's end, ms from the step.
    QCOMPARE(step->speed.size(), step->setPoint.size());
    QCOMPARE(step->speed.constFirst().x(), -StepWatch::LeadSamples * double(periodMs));
    QVERIFY(step->speed.constLast().x() <= StepWatch::WindowMs);
}

void TestTuningData::watchEnds_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("lastMs");

    // The set-point changes again 1000 ms after the step. That sample belongs to the next step, so
    // the last one measured is at 999 ms.
    QTest::newRow("at the next set-point step") << "next step" << 999.0;
    QTest::newRow("at the end of the window") << "window" << double(StepWatch::WindowMs);
    // 5 rpm/s from 1000 ms after the step: 10 rpm away at 3000 ms.
    QTest::newRow("when the set-point has left its new value") << "ramp" << 2999.0;
}

void TestTuningData::watchEnds()
{
    QFETCH(QString, what);
    QFETCH(double, lastMs);

    StepWatch watch;
    watch.arm();
    // The step from 0 to 300 comes at 500 ms and the response ends at 1499, so the loop below
    // carries on at 1500 without a gap. From there on the speed is held at 300 and only the
    // set-point differs between rows.
    QList<Board::MotorSample> samples = firstOrderStep(0, 500, 500 + 999, 1, 0, 300, 20);
    for (quint32 t = 500 + 1000; t < 500 + 8000; ++t) {
        float setPoint = 300;
        if (what == QLatin1String("next step"))
            setPoint = 0;
        else if (what == QLatin1String("ramp"))
            setPoint = 300 + float(t - 1500) * 0.005f;
        samples.append(at(t, setPoint, 300));
    }
    const std::optional<MeasuredStep> step = feed(watch, samples);
    QVERIFY(step);
    QCOMPARE(step->speed.constLast().x(), lastMs);
    // In the ramp row the set-point has drifted to 309.995 by the last sample, yet the final value
    // stays the 300 the step went to.
    QCOMPARE(step->figures.finalValue, 300.0);
}

// A motor that does not follow gives no rise nor settling time: NaN, which
// the panel and the file show as words.
void TestTuningData::watchFiguresAResponseCannotGive()
{
    StepWatch watch;
    // A watch that was not armed returns nothing for a sample.
    QVERIFY(!watch.add(at(0)));
    watch.arm();
    QList<Board::MotorSample> samples;
    for (quint32 t = 0; t < 7000; t += 10)
        samples.append(at(t, t < 1000 ? 0 : 400, 0));
    const std::optional<MeasuredStep> step = feed(watch, samples);
    QVERIFY(step);
    QVERIFY(std::isnan(step->figures.riseTime));
    QVERIFY(std::isnan(step->figures.settlingTime));
}

void TestTuningData::originTexts()
{
    SessionSettings settings;
    QCOMPARE(settings.originText(0),
        QStringLiteral("not set in this session (the board's own are in force)"));
    QCOMPARE(settings.gainToolTip(0, true),
        QStringLiteral("kp: not set in this session (the board's own are in force)"));

    // The 59 seconds show that the time is cut to the minute, 09:05, and not rounded to 09:06.
    settings.setGains(0, 0.3066f, 0.005262f, QDateTime(QDate(2024, 5, 1), QTime(9, 5, 59)));
    settings.setMeasuredStep(0, {0, 150, 450, 100, 0, 200, 0});
    QCOMPARE(settings.origin(0), SessionSettings::Origin::Set);
    QCOMPARE(settings.originText(0), QStringLiteral("set at 09:05"));
    QCOMPARE(settings.gainToolTip(0, true), QStringLiteral("kp 0.3066, set at 09:05"));
    QCOMPARE(settings.gainToolTip(0, false), QStringLiteral("ki 0.005262, set at 09:05"));
    QVERIFY(settings.settings().motors[0].measuredStep);

    // New gains: the step measured with the old ones no longer belongs.
    settings.setGains(0, 0.4f, 0.008f, QDateTime(QDate(2024, 5, 1), QTime(9, 6)));
    QVERIFY(!settings.settings().motors[0].measuredStep);

    TuningSettings file;
    file.motors[1].gains = TuningSettings::Gains {1.5f, 0.02f};
    file.motors[2].controlMode = Board::ExternalController;
    // Loading replaces only what the file holds: motor 0 has no gains in it and stays Set. Motor 2
    // gets a mode but no gains, and since the origin speaks of gains alone, it remains NotSet.
    settings.setLoaded(file, QStringLiteral("/robots/r1.qx31tuning"));
    QCOMPARE(settings.origin(0), SessionSettings::Origin::Set);
    QCOMPARE(settings.origin(1), SessionSettings::Origin::Loaded);
    QCOMPARE(settings.origin(2), SessionSettings::Origin::NotSet);
    QCOMPARE(settings.gainToolTip(1, false),
        QStringLiteral("ki 0.02, loaded from ")
            + QDir::toNativeSeparators(QStringLiteral("/robots/r1.qx31tuning")));
}

void TestTuningData::appliedFileLeavesAsCommands()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r1.qx31tuning"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Motor 2 comes before motor 1 here on purpose: the commands expected below do not follow the
    // order of the sections.
    file.write("format=1\ncomctrl=3\naccel_limit=off\n[motor 2]\nkp=0.5\nki=0.01\n"
               "[motor 1]\nmode=2\n");
    file.close();

    BoardSession board(nullptr, nullptr, nullptr);
    TuningSession session(&board);
    QStringList sent;
    connect(&board, &BoardSession::commandSent, this, [&](const Board::RegisterCommand &c) {
        switch (c.reg) {
        case Board::Register::ComCtrl:
            sent << QStringLiteral("comCtrl %1").arg(c.state);
            break;
        case Board::Register::AccelLimits:
            sent << QStringLiteral("accel %1").arg(c.enabled());
            break;
        case Board::Register::MotorControl:
            sent << QStringLiteral("mCtrl %1 %2").arg(c.motor).arg(c.state);
            break;
        case Board::Register::Pid:
            sent << QStringLiteral("PID %1 %2 %3 %4").arg(c.motor).arg(c.kp).arg(c.ki).arg(c.kd);
            break;
        // Monitor commands are recorded too, so that one sent along with the file would make the
        // comparison of the whole list fail.
        case Board::Register::MotorMonitor:
            sent << QStringLiteral("monitor");
            break;
        }
    });
    QSignalSpy current(&session, &TuningSession::currentFileChanged);
    QSignalSpy finished(&session, &TuningSession::fileFinished);

    const int request = session.applyFile(path);
    // applyFile returns its request number before any command leaves. The work is done from the
    // event loop, which finished.wait runs; the spies are set up beforehand so that no signal is
    // missed.
    QVERIFY(sent.isEmpty());
    QVERIFY(finished.wait(TuningSession::FileWaitMs));
    QCOMPARE(finished.first(), QVariantList({request, QString()}));
    // Board-wide settings go first, then motor 1's mode, then motor 2's gains. The file has no kd,
    // so the PID command carries 0.
    QCOMPARE(sent, QStringList({"comCtrl 3", "accel 0", "mCtrl 1 2", "PID 2 0.5 0.01 0"}));
    QCOMPARE(session.settings().origin(2), SessionSettings::Origin::Loaded);
    QCOMPARE(session.settings().origin(1), SessionSettings::Origin::NotSet);
    QCOMPARE(session.currentFile(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(current.count(), 1);
}

void TestTuningData::refusedFileSendsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.qx31tuning"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Good settings first: none of them may leave.
    file.write("format=1\ncomctrl=3\n[motor 0]\nmode=1\nkp=0.5\nki=0.01\n[motor 1]\nmode=7\n");
    file.close();

    BoardSession board(nullptr, nullptr, nullptr);
    TuningSession session(&board);
    QSignalSpy sent(&board, &BoardSession::commandSent);
    QSignalSpy finished(&session, &TuningSession::fileFinished);
    const int request = session.applyFile(path);
    QVERIFY(finished.wait(TuningSession::FileWaitMs));
    QCOMPARE(finished.first(),
        QVariantList(
            {request, QString(path + QStringLiteral(", line 8: mode: '7' is not 1, 2 or 3"))}));
    // The fault is on the last line, so the whole file has to be read before the first command
    // goes out. The settings and the current file stay untouched as well.
    QCOMPARE(sent.count(), 0);
    QCOMPARE(session.settings().origin(0), SessionSettings::Origin::NotSet);
    QVERIFY(session.currentFile().isEmpty());
}

// Gains sent arm the motor's watch; the step that follows is measured from
// the samples of the dispatch, and kept with the gains for a file.
void TestTuningData::newGainsWatchForTheNextStep()
{
    TuningSession session(nullptr);
    QSignalSpy changed(&session, &TuningSession::gainsChanged);
    // This step comes before any gains were noted, so it must not be measured, though its 1901
    // samples do enter the history.
    const QList<Board::MotorSample> before = firstOrderStep(0, 1000, 1900, 1, 0, 300, 20);
    for (const Board::MotorSample &sample : before)
        session.addSample(0, sample);
    QVERIFY(!session.measuredStep(0));

    session.noteGains(0, 0.3f, 0.005f);
    // gainsChanged comes once for the new gains and once more when their step has been measured,
    // which makes two below.
    QCOMPARE(changed.count(), 1);
    for (const Board::MotorSample &sample :
        firstOrderStep(2000, 3000, 3000 + StepWatch::WindowMs + 10, 1, 300, 100, 25))
        session.addSample(0, sample);
    QVERIFY(session.measuredStep(0));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().toUInt(), 0u);
    const morlan::qt::scope::StepFigures f = session.measuredStep(0)->figures;
    QCOMPARE(f.finalValue, 100.0);
    QVERIFY(std::abs(f.riseTime - 25 * std::log(9.0)) < 1);
    QVERIFY(session.settings().settings().motors[0].measuredStep);
    // The second run covers 2000 to 3010 + WindowMs with both ends, hence WindowMs + 1011 samples
    // on top of the first 1901.
    QCOMPARE(session.history().count(0), before.size() + StepWatch::WindowMs + 1011);
}

void TestTuningData::applyOnConnectIsPerAddressAndOffByDefault()
{
    QSettings().clear();
    QVERIFY(TuningSession::applyOnConnectFile(QSettings(), QStringLiteral("127.0.0.1")).isEmpty());
    TuningSession::setApplyOnConnectFile(QStringLiteral("127.0.0.1"), QStringLiteral("/a/r1"));
    TuningSession::setApplyOnConnectFile(QStringLiteral("127.0.0.2/x"), QStringLiteral("/a/r2"));
    QCOMPARE(TuningSession::applyOnConnectFile(QSettings(), QStringLiteral("127.0.0.1")),
        QStringLiteral("/a/r1"));
    QCOMPARE(TuningSession::applyOnConnectFile(QSettings(), QStringLiteral("127.0.0.2/x")),
        QStringLiteral("/a/r2"));
    QVERIFY(TuningSession::applyOnConnectFile(QSettings(), QStringLiteral("127.0.0.2")).isEmpty());
    // An empty path turns the setting off again for that address.
    TuningSession::setApplyOnConnectFile(QStringLiteral("127.0.0.1"), QString());
    QVERIFY(TuningSession::applyOnConnectFile(QSettings(), QStringLiteral("127.0.0.1")).isEmpty());
    QSettings().clear();
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which supplies the event loop for the waits
// without needing a display. The moc include is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestTuningData)
#include "tst_tuningdata.moc"
