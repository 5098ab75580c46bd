#include "motormodel.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

void run(MotorModel &motor, int ms)
{
    for (int i = 0; i < ms; ++i)
        motor.step();
}

// Milliseconds until the speed stays within tolerance of target for good, or
// -1 when it never does within ms.
int settlingTime(MotorModel &motor, double target, double tolerance, int ms)
{
    int settled = -1;
    for (int t = 0; t < ms; ++t) {
        motor.step();
        if (std::abs(motor.actualSpeed() - target) > tolerance)
            settled = -1;
        else if (settled < 0)
            settled = t;
    }
    return settled;
}

} // namespace

class TestSimMotorModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stepResponseSettles_data();
    void stepResponseSettles();
    void gainsSentAreUsed();
    void defaultGainsSelectBuiltIn_data();
    void defaultGainsSelectBuiltIn();
    void externalControlDrivesOpenLoop();
    void proportionalModeFollowsControlValue();
    void accelLimitBoundsAcceleration();
    void offModeCoastsToRest();
    void currentFollowsTorque();
    void positionCountsTicks();
};

void TestSimMotorModel::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestSimMotorModel::stepResponseSettles_data()
{
    QTest::addColumn<double>("setPoint");
    QTest::addColumn<bool>("accelLimit");
    QTest::addColumn<int>("withinMs");

    QTest::newRow("600 rpm") << 600.0 << false << 200;
    QTest::newRow("-300 rpm") << -300.0 << false << 200;
    QTest::newRow("600 rpm, accel limited") << 600.0 << true << 500;
}

void TestSimMotorModel::stepResponseSettles()
{
    QFETCH(double, setPoint);
    QFETCH(bool, accelLimit);
    QFETCH(int, withinMs);
    MotorModel motor;
    motor.setAccelLimitEnabled(accelLimit);
    motor.setSpeedSetPointInput(setPoint);
    const int settled = settlingTime(motor, setPoint, std::abs(setPoint) * 0.02, 2000);
    QVERIFY2(settled >= 0 && settled <= withinMs, qPrintable(QString::number(settled)));
    QCOMPARE(motor.speedSetPoint(), setPoint);
    QVERIFY(std::abs(motor.actualSpeed() - setPoint) < 1.0); // integral action: no offset
}

void TestSimMotorModel::gainsSentAreUsed()
{
    // No gain at all: the controller never drives.
    MotorModel idle;
    idle.setGains(0, 0);
    idle.setSpeedSetPointInput(600);
    run(idle, 1000);
    QCOMPARE(idle.controlValue(), 0);
    QCOMPARE(idle.actualSpeed(), 0.0);

    // Proportional only leaves an offset; the integral removes it.
    MotorModel proportional;
    proportional.setAccelLimitEnabled(false);
    proportional.setGains(0.5f, 0);
    proportional.setSpeedSetPointInput(600);
    run(proportional, 2000);
    QVERIFY(proportional.actualSpeed() < 590);
    QVERIFY(proportional.actualSpeed() > 300);
    proportional.setGains(0.5f, 0.01f);
    run(proportional, 2000);
    QVERIFY(std::abs(proportional.actualSpeed() - 600) < 1.0);

    // A stiffer controller answers faster.
    MotorModel soft, stiff;
    soft.setAccelLimitEnabled(false);
    stiff.setAccelLimitEnabled(false);
    soft.setGains(0.1f, 0.002f);
    stiff.setGains(2.0f, 0.04f);
    soft.setSpeedSetPointInput(600);
    stiff.setSpeedSetPointInput(600);
    run(soft, 20);
    run(stiff, 20);
    QVERIFY(stiff.actualSpeed() > soft.actualSpeed() + 100);
}

void TestSimMotorModel::defaultGainsSelectBuiltIn_data()
{
    QTest::addColumn<float>("kp");
    QTest::addColumn<float>("ki");
    QTest::addColumn<double>("expectedKp");
    QTest::addColumn<double>("expectedKi");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("both Default") << -0.01f << -0.001f << MotorModel::BuiltInKp
                                  << MotorModel::BuiltInKi;
    QTest::newRow("kp Default") << -0.01f << 0.5f << MotorModel::BuiltInKp << 0.5;
    QTest::newRow("ki Default") << 1.5f << -0.001f << 1.5 << MotorModel::BuiltInKi;
    QTest::newRow("sent") << 1.5f << 0.25f << 1.5 << 0.25;
    QTest::newRow("not finite") << nan << inf << MotorModel::BuiltInKp << MotorModel::BuiltInKi;
}

void TestSimMotorModel::defaultGainsSelectBuiltIn()
{
    QFETCH(float, kp);
    QFETCH(float, ki);
    QFETCH(double, expectedKp);
    QFETCH(double, expectedKi);
    MotorModel motor;
    motor.setGains(kp, ki);
    QCOMPARE(motor.kp(), expectedKp);
    QCOMPARE(motor.ki(), expectedKi);
}

void TestSimMotorModel::externalControlDrivesOpenLoop()
{
    MotorModel motor;
    motor.setMode(Board::ExternalController);
    motor.setSpeedSetPointInput(600); // no effect without the controller
    motor.setExternalControl(100);
    run(motor, 1000);
    QCOMPARE(motor.controlValue(), 100);
    const double at100 = motor.actualSpeed();
    QVERIFY2(at100 > 400 && at100 < 700, qPrintable(QString::number(at100)));
    motor.setExternalControl(200);
    run(motor, 1000);
    QVERIFY(motor.actualSpeed() > 1.8 * at100);
    motor.setExternalControl(-5000); // clamped to the bridge's range
    run(motor, 10);
    QCOMPARE(motor.controlValue(), -MotorModel::MaxControlValue);
}

void TestSimMotorModel::proportionalModeFollowsControlValue()
{
    MotorModel motor;
    motor.setMode(Board::SetPointProportional);
    motor.setSpeedSetPointInput(1000); // not used in this mode
    motor.setExternalControl(-50);
    run(motor, 1500);
    QCOMPARE(motor.speedSetPoint(), -50 * MotorModel::ProportionalRpmPerUnit);
    QVERIFY(std::abs(motor.actualSpeed() - motor.speedSetPoint()) < 2.0);
    // The control value reported is the controller's output, driving the motor.
    QVERIFY(motor.controlValue() < 0);
}

void TestSimMotorModel::accelLimitBoundsAcceleration()
{
    auto maxAcceleration = [](bool limit) {
        MotorModel motor;
        motor.setAccelLimitEnabled(limit);
        motor.setSpeedSetPointInput(1000);
        double previous = 0, fastest = 0;
        for (int t = 0; t < 1000; ++t) {
            motor.step();
            fastest = std::max(fastest, (motor.actualSpeed() - previous) / MotorModel::StepSeconds);
            previous = motor.actualSpeed();
        }
        return fastest; // rpm/s
    };
    const double limited = maxAcceleration(true);
    const double free = maxAcceleration(false);
    QVERIFY2(
        limited < MotorModel::AccelLimitRpmPerSecond * 1.3, qPrintable(QString::number(limited)));
    QVERIFY2(free > MotorModel::AccelLimitRpmPerSecond * 5, qPrintable(QString::number(free)));
}

void TestSimMotorModel::offModeCoastsToRest()
{
    MotorModel motor;
    motor.setAccelLimitEnabled(false);
    motor.setSpeedSetPointInput(600);
    run(motor, 500);
    motor.setMode(0);
    run(motor, 20);
    QCOMPARE(motor.controlValue(), 0);
    QCOMPARE(motor.current(), 0.0);
    QVERIFY(motor.actualSpeed() > 0);
    run(motor, 10000);
    QCOMPARE(motor.actualSpeed(), 0.0); // friction holds it, no creeping back
    const std::int32_t position = motor.position();
    run(motor, 1000);
    QCOMPARE(motor.position(), position);

    motor.setMode(7); // unknown modes switch the bridge off too
    QVERIFY(!motor.mode());
}

void TestSimMotorModel::currentFollowsTorque()
{
    MotorModel motor;
    motor.setAccelLimitEnabled(false);
    motor.setSpeedSetPointInput(600);
    motor.step();
    const double accelerating = motor.current();
    run(motor, 2000);
    const double steady = motor.current();
    // Accelerating takes far more current than holding speed against friction.
    QVERIFY2(accelerating > 5 * steady,
        qPrintable(QStringLiteral("%1 %2").arg(accelerating).arg(steady)));
    QVERIFY(steady > 0.05 && steady < 1.0);
    motor.setSpeedSetPointInput(-600);
    motor.step();
    QVERIFY(motor.current() < -1.0); // braking reverses it
}

void TestSimMotorModel::positionCountsTicks()
{
    MotorModel motor;
    motor.setAccelLimitEnabled(false);
    motor.setSpeedSetPointInput(600);
    run(motor, 1000);
    const std::int32_t start = motor.position();
    run(motor, 1000);
    // 600 rpm for one second: ten revolutions.
    QVERIFY(std::abs(motor.position() - start - 10 * MotorModel::TicksPerRevolution) < 20);

    MotorModel reverse;
    reverse.setSpeedSetPointInput(-600);
    run(reverse, 1000);
    QVERIFY(reverse.position() < 0);
}

QTEST_APPLESS_MAIN(TestSimMotorModel)
#include "tst_simmotormodel.moc"
