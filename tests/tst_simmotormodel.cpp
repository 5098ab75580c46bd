/*
 * Steps a simulated motor through its control modes and plant variations and checks speed,
 * current, control value and position against physical expectations. Nothing waits for real time:
 * a test configures a MotorModel, calls step() once per simulated millisecond and then reads the
 * getters. The free helpers advance a model or find when its speed has settled, while OpenLoopStep
 * supplies the time constants for the inertia test. Inputs are set before stepping, since their
 * effect shows only in the steps that follow. Several tests run two motors side by side, so that a
 * difference can come only from the one setting changed.
 */
#include "motormodel.h"
#include "openloopstep.h"

#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

// QTest::addColumn and QFETCH carry a Plant through QVariant, which needs this declaration. It has
// to stand outside the unnamed namespace and before the first use as a column type.
Q_DECLARE_METATYPE(MotorModel::Plant)

namespace {

void run(MotorModel &motor, int ms)
{
    // One step counts as one millisecond, so the ms arguments throughout the tests are step
    // counts.
    for (int i = 0; i < ms; ++i)
        motor.step();
}

// Milliseconds until the speed stays within tolerance of target for good, or
// -1 when it never does within ms.
int settlingTime(MotorModel &motor, double target, double tolerance, int ms)
{
    // Holds the first step of the current stretch inside the band, and any step outside discards
    // it. A speed inside at steps 80 to 90, outside at 91 and inside from 120 on gives 120, not
    // 80. The index starts at 0, so 0 means settled after the first step. Entering the band only
    // on the last step still counts, so ms must be well beyond the expected time.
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

// The slots share no members: each builds its own motors, so they can run alone or in another
// order. Qt Test pairs a slot with its _data slot by name, so the two must be renamed together.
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
    void inertiaScalesTheTimeConstant_data();
    void inertiaScalesTheTimeConstant();
    void frictionScalesBreakawayAndLosses();
    void noiseHasTheAskedDeviation_data();
    void noiseHasTheAskedDeviation();
    void delayShiftsTheMeasurement_data();
    void delayShiftsTheMeasurement();
    void plantsOutsideTheModel();
    void drivetrainKeepsTheRigidSteadyState_data();
    void drivetrainKeepsTheRigidSteadyState();
};

void TestSimMotorModel::initTestCase()
{
    // Points QStandardPaths at test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
}

void TestSimMotorModel::stepResponseSettles_data()
{
    // The QFETCH calls in the test must use the same column names and types as these.
    QTest::addColumn<double>("setPoint");
    QTest::addColumn<bool>("accelLimit");
    QTest::addColumn<int>("withinMs");

    QTest::newRow("600 rpm") << 600.0 << false << 200;
    QTest::newRow("-300 rpm") << -300.0 << false << 200;
    // The ramped set-point takes longer to arrive, hence the wider time allowance.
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
    // The band is 2 % of the set-point's size: 12 rpm at 600 and 6 rpm at -300. Watching for 2000
    // ms, far past the allowance, lets a late overshoot still reset the result.
    const int settled = settlingTime(motor, setPoint, std::abs(setPoint) * 0.02, 2000);
    // The first condition is needed because -1, never settled, would pass the upper bound.
    QVERIFY2(settled >= 0 && settled <= withinMs, qPrintable(QString::number(settled)));
    QCOMPARE(motor.speedSetPoint(), setPoint);
    QVERIFY(std::abs(motor.actualSpeed() - setPoint) < 1.0); // integral action: no offset
}

void TestSimMotorModel::gainsSentAreUsed()
{
    // No gain at all: the controller never drives.
    MotorModel idle;
    // Zero is a gain like any other here and does not select the built-in one; only then can the
    // control value stay at 0.
    idle.setGains(0, 0);
    idle.setSpeedSetPointInput(600);
    run(idle, 1000);
    QCOMPARE(idle.controlValue(), 0);
    // QCOMPARE on doubles is relative, so against 0.0 it passes only for exactly zero.
    QCOMPARE(idle.actualSpeed(), 0.0);

    // Proportional only leaves an offset; the integral removes it.
    MotorModel proportional;
    proportional.setAccelLimitEnabled(false);
    // With no integral the drive is proportional to the error. Reaching 600 would leave no drive
    // against friction, so the speed has to settle below it.
    proportional.setGains(0.5f, 0);
    proportional.setSpeedSetPointInput(600);
    run(proportional, 2000);
    QVERIFY(proportional.actualSpeed() < 590);
    QVERIFY(proportional.actualSpeed() > 300);
    // Gains are changed on the turning motor, so this also covers a change taking effect without a
    // restart.
    proportional.setGains(0.5f, 0.01f);
    run(proportional, 2000);
    QVERIFY(std::abs(proportional.actualSpeed() - 600) < 1.0);

    // A stiffer controller answers faster.
    MotorModel soft, stiff;
    soft.setAccelLimitEnabled(false);
    stiff.setAccelLimitEnabled(false);
    // Both gains differ by the same factor of 20, which keeps their ratio and makes stiffness the
    // only difference.
    soft.setGains(0.1f, 0.002f);
    stiff.setGains(2.0f, 0.04f);
    soft.setSpeedSetPointInput(600);
    stiff.setSpeedSetPointInput(600);
    // Only 20 ms, so that the rise is compared and not the final speed, which integral action
    // would bring to 600 for both.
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
    // The two negative values each select a built-in gain. The next two rows show that kp and ki
    // are decided separately.
    QTest::newRow("both Default") << -0.01f << -0.001f << MotorModel::BuiltInKp
                                  << MotorModel::BuiltInKi;
    QTest::newRow("kp Default") << -0.01f << 0.5f << MotorModel::BuiltInKp << 0.5;
    QTest::newRow("ki Default") << 1.5f << -0.001f << 1.5 << MotorModel::BuiltInKi;
    // Sent values are fractions a float holds exactly. One such as 0.1f would differ from the
    // double 0.1 by more than QCOMPARE allows.
    QTest::newRow("sent") << 1.5f << 0.25f << 1.5 << 0.25;
    // NaN and infinity must not reach the controller's arithmetic; both fall back to the built-in
    // gains.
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
    // A broad range that pins the scale of the drive; the message shows the speed measured if it
    // fails.
    QVERIFY2(at100 > 400 && at100 < 700, qPrintable(QString::number(at100)));
    motor.setExternalControl(200);
    run(motor, 1000);
    // If 100 units gave 500 rpm, 200 units must give more than 900.
    QVERIFY(motor.actualSpeed() > 1.8 * at100);
    motor.setExternalControl(-5000); // clamped to the bridge's range
    // Ten steps are enough, as the control value is checked here and not the speed it leads to.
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
    // In this mode the external value is scaled into a speed set-point, so -50 asks for -50 times
    // the rpm per unit and the 1000 given above plays no part.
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
            // The speed gained in one step divided by its length: 2 rpm in 1 ms is 2000 rpm/s.
            // Keeping the largest value catches a single step that breaks the limit.
            fastest = std::max(fastest, (motor.actualSpeed() - previous) / MotorModel::StepSeconds);
            previous = motor.actualSpeed();
        }
        return fastest; // rpm/s
    };
    const double limited = maxAcceleration(true);
    const double free = maxAcceleration(false);
    // The factor 1.3 leaves room for the speed to rise briefly faster than the ramp it follows.
    QVERIFY2(
        limited < MotorModel::AccelLimitRpmPerSecond * 1.3, qPrintable(QString::number(limited)));
    // The counter-check: without it, a motor too slow ever to reach the limit would pass the first
    // test.
    QVERIFY2(free > MotorModel::AccelLimitRpmPerSecond * 5, qPrintable(QString::number(free)));
}

void TestSimMotorModel::offModeCoastsToRest()
{
    MotorModel motor;
    motor.setAccelLimitEnabled(false);
    motor.setSpeedSetPointInput(600);
    run(motor, 500);
    motor.setMode(0);
    // Long enough for the bridge to be off, yet short enough that the motor still turns: drive and
    // current are gone while the speed is not.
    run(motor, 20);
    QCOMPARE(motor.controlValue(), 0);
    QCOMPARE(motor.current(), 0.0);
    QVERIFY(motor.actualSpeed() > 0);
    run(motor, 10000);
    QCOMPARE(motor.actualSpeed(), 0.0); // friction holds it, no creeping back
    // The speed alone could hide a slow drift, so the position must also stay the same for another
    // second.
    const std::int32_t position = motor.position();
    run(motor, 1000);
    QCOMPARE(motor.position(), position);

    motor.setMode(7); // unknown modes switch the bridge off too
    // An unknown mode is not stored: mode() reads 0 afterwards.
    QVERIFY(!motor.mode());
}

void TestSimMotorModel::currentFollowsTorque()
{
    MotorModel motor;
    motor.setAccelLimitEnabled(false);
    motor.setSpeedSetPointInput(600);
    // With the limit off, the first step meets the whole 600 rpm error and so draws the starting
    // current.
    motor.step();
    const double accelerating = motor.current();
    run(motor, 2000);
    const double steady = motor.current();
    // Accelerating takes far more current than holding speed against friction.
    QVERIFY2(accelerating > 5 * steady,
        qPrintable(QStringLiteral("%1 %2").arg(accelerating).arg(steady)));
    QVERIFY(steady > 0.05 && steady < 1.0);
    // The motor still turns at about +600 when the set-point flips, so the next step must already
    // drive against the motion. The current is signed, which makes this visible.
    motor.setSpeedSetPointInput(-600);
    motor.step();
    QVERIFY(motor.current() < -1.0); // braking reverses it
}

void TestSimMotorModel::positionCountsTicks()
{
    MotorModel motor;
    motor.setAccelLimitEnabled(false);
    motor.setSpeedSetPointInput(600);
    // The first second gets the motor up to speed; ticks are counted from there so that the run-up
    // does not shorten the distance.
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

void TestSimMotorModel::inertiaScalesTheTimeConstant_data()
{
    QTest::addColumn<double>("factor");

    QTest::newRow("lightest") << 0.25;
    QTest::newRow("half") << 0.5;
    QTest::newRow("double") << 2.0;
    QTest::newRow("ten times") << 10.0;
}

void TestSimMotorModel::inertiaScalesTheTimeConstant()
{
    QFETCH(double, factor);
    // An empty Plant is the nominal motor, the reference each factor is measured against.
    const double nominal = OpenLoopStep::of({}, 0, 200).timeConstantMs;
    MotorModel::Plant plant;
    plant.inertiaFactor = factor;
    const double scaled = OpenLoopStep::of(plant, 0, 200).timeConstantMs;
    // The nominal value is fixed as well, since a ratio alone would pass with both times wrong by
    // the same factor.
    QVERIFY(nominal > 50 && nominal < 70);
    // Within the 1 ms steps that each time is counted in.
    QVERIFY2(std::abs(scaled - factor * nominal) <= 0.02 * factor * nominal + 1,
        qPrintable(QStringLiteral("%1 %2").arg(nominal).arg(scaled)));
}

void TestSimMotorModel::frictionScalesBreakawayAndLosses()
{
    // Starts a new motor from rest each time, which matters because breakaway is about a standing
    // motor. It returns the speed after 3 s.
    auto openLoop = [](double factor, int control) {
        MotorModel motor;
        MotorModel::Plant plant;
        plant.frictionFactor = factor;
        motor.setPlant(plant, 0);
        motor.setMode(Board::ExternalController);
        motor.setExternalControl(control);
        run(motor, 3000);
        return motor.actualSpeed();
    };
    // Coulomb friction holds a standing motor up to about 11 units at factor 1.
    QVERIFY(openLoop(1, 15) > 0);
    // Twice the friction holds up to about 22 units, so 15 cannot start the motor and the speed
    // stays exactly 0. At factor 1 the same 15 exceed 11 and it turns.
    QCOMPARE(openLoop(2, 15), 0.0);
    // Without friction even a single unit moves it.
    QVERIFY(openLoop(0, 1) > 0);
    const double frictionless = openLoop(0, 100);
    const double nominal = openLoop(1, 100);
    const double rough = openLoop(3, 100);
    QVERIFY2(frictionless > nominal + 50 && nominal > rough + 100,
        qPrintable(QStringLiteral("%1 %2 %3").arg(frictionless).arg(nominal).arg(rough)));
}

void TestSimMotorModel::noiseHasTheAskedDeviation_data()
{
    QTest::addColumn<double>("sigma");

    QTest::newRow("5 rpm") << 5.0;
    QTest::newRow("80 rpm") << 80.0;
}

void TestSimMotorModel::noiseHasTheAskedDeviation()
{
    QFETCH(double, sigma);
    // A coasting motor at rest: whatever the measurement shows is noise.
    MotorModel::Plant plant;
    plant.noiseRpm = sigma;
    MotorModel motor;
    // The second argument seeds the noise, which makes the run repeatable.
    motor.setPlant(plant, 7);
    motor.setMode(0);
    // The mean of 40000 samples scatters by sigma / 200. The bound of four times that is 0.1 rpm
    // for a sigma of 5 and 1.6 rpm for 80.
    constexpr int Count = 40000;
    double sum = 0, squares = 0;
    QList<double> first;
    for (int i = 0; i < Count; ++i) {
        motor.step();
        sum += motor.actualSpeed();
        squares += motor.actualSpeed() * motor.actualSpeed();
        if (i < 100)
            first.append(motor.actualSpeed());
    }
    const double mean = sum / Count;
    // The mean of the squares less the square of the mean is the variance.
    const double deviation = std::sqrt(squares / Count - mean * mean);
    QVERIFY2(
        std::abs(mean) < 4 * sigma / std::sqrt(double(Count)), qPrintable(QString::number(mean)));
    QVERIFY2(std::abs(deviation - sigma) < 0.02 * sigma, qPrintable(QString::number(deviation)));
    // Only the measurement: the motor itself stays put.
    QCOMPARE(motor.position(), 0);
    QCOMPARE(motor.current(), 0.0);

    // The same seed gives the same noise, another seed other noise.
    MotorModel again, other;
    // Set up in the same order as the first motor, so that the seed is all that can differ.
    again.setPlant(plant, 7);
    other.setPlant(plant, 8);
    again.setMode(0);
    other.setMode(0);
    QList<double> repeated, different;
    for (int i = 0; i < 100; ++i) {
        again.step();
        other.step();
        repeated.append(again.actualSpeed());
        different.append(other.actualSpeed());
    }
    QCOMPARE(repeated, first);
    QVERIFY(different != first);
}

void TestSimMotorModel::delayShiftsTheMeasurement_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("open loop, 1 ms") << int(Board::ExternalController) << 1;
    QTest::newRow("open loop, 25 ms") << int(Board::ExternalController) << 25;
    // A delay of a full second checks that the history kept for the measurement is long enough.
    QTest::newRow("open loop, 1000 ms") << int(Board::ExternalController) << 1000;
    QTest::newRow("closed loop, 25 ms") << int(Board::InternalController) << 25;
}

void TestSimMotorModel::delayShiftsTheMeasurement()
{
    QFETCH(int, mode);
    QFETCH(int, delayMs);
    MotorModel plain, delayed;
    MotorModel::Plant plant;
    plant.measurementDelayMs = delayMs;
    delayed.setPlant(plant, 0);
    // Both motors get identical inputs and every row sets both kinds, so one loop serves the open
    // and the closed loop.
    for (MotorModel *motor : {&plain, &delayed}) {
        motor->setAccelLimitEnabled(false);
        motor->setMode(mode);
        motor->setSpeedSetPointInput(600);
        motor->setExternalControl(100);
    }
    QList<double> plainSpeeds, delayedSpeeds;
    // Running delayMs longer leaves 3000 delayed samples to compare, whatever the delay.
    for (int t = 0; t < delayMs + 3000; ++t) {
        plain.step();
        delayed.step();
        plainSpeeds.append(plain.actualSpeed());
        delayedSpeeds.append(delayed.actualSpeed());
        if (t == delayMs - 1) // driven at once; its measurement shows it only later
            QVERIFY(delayed.current() > 0);
    }
    // With a delay of 25, samples 0 to 24 read zero and sample 25 is the plain motor's sample 0.
    for (int t = 0; t < delayMs; ++t)
        QCOMPARE(delayedSpeeds[t], 0.0);
    if (mode == Board::ExternalController) {
        // The same motor, its measurement shifted exactly.
        for (int t = delayMs; t < delayedSpeeds.size(); ++t)
            QCOMPARE(delayedSpeeds[t], plainSpeeds[t - delayMs]);
        // The position is not delayed: both motors show the same ticks at the same step.
        QCOMPARE(delayed.position(), plain.position());
    } else {
        // The controller, acting on the late measurement, drives on past the
        // set-point, then brings the motor back.
        const double peak = *std::max_element(delayedSpeeds.cbegin(), delayedSpeeds.cend());
        const double plainPeak = *std::max_element(plainSpeeds.cbegin(), plainSpeeds.cend());
        QVERIFY2(
            peak > plainPeak + 20, qPrintable(QStringLiteral("%1 %2").arg(peak).arg(plainPeak)));
        QVERIFY(std::abs(delayed.actualSpeed() - 600) < 2);
    }
}

// The plants outside a first-order model: an encoder's quantum, a drive and a
// friction that differ in reverse, a load coupled on while running.
void TestSimMotorModel::plantsOutsideTheModel()
{
    // Each call drives a new motor open loop from rest, so results for the same control value and
    // time can be compared directly.
    const auto steadySpeed = [](const MotorModel::Plant &plant, double control, int ms) {
        MotorModel motor;
        motor.setPlant(plant, 1);
        motor.setMode(Board::ExternalController);
        motor.setExternalControl(control);
        run(motor, ms);
        return motor.actualSpeed();
    };
    const MotorModel::Plant nominal;
    const double forward = steadySpeed(nominal, 300, 2000);
    // The nominal plant is symmetric: the reverse speed is the forward one with its sign changed.
    QVERIFY(std::abs(steadySpeed(nominal, -300, 2000) + forward) < 1e-6);

    MotorModel::Plant reverse;
    reverse.reverseGainFactor = 0.5;
    // A reverse factor must leave forward running untouched.
    QCOMPARE(steadySpeed(reverse, 300, 2000), forward);
    const double halfDrive = -steadySpeed(reverse, -300, 2000);
    // Friction is not halved with the drive, so the speed falls a little below half. Counting only
    // the 11 units of Coulomb friction, (150 - 11) / (300 - 11) is about 0.48.
    QVERIFY2(halfDrive < 0.55 * forward && halfDrive > 0.4 * forward,
        qPrintable(QStringLiteral("%1 against %2").arg(halfDrive).arg(forward)));
    // Resets the gain factor too, so that only the friction differs in the next check.
    reverse = {};
    reverse.reverseFrictionFactor = 3;
    QVERIFY(-steadySpeed(reverse, -300, 2000) < forward - 1);

    MotorModel::Plant quantised;
    quantised.quantumRpm = 6.25;
    // The noise pushes the speed off the grid. Readings are whole multiples of 6.25 only if
    // rounding comes after the noise.
    quantised.noiseRpm = 1;
    MotorModel motor;
    motor.setPlant(quantised, 1);
    motor.setMode(Board::ExternalController);
    motor.setExternalControl(300);
    for (int t = 0; t < 500; ++t) {
        motor.step();
        const double quanta = motor.actualSpeed() / 6.25;
        QCOMPARE(quanta, std::round(quanta));
    }

    // Twice the friction after 1 s: slower from then on, as fast before.
    MotorModel::Plant loaded;
    loaded.loadAtMs = 1000;
    // Stops one step short of the load, where the two motors must still agree.
    QCOMPARE(steadySpeed(loaded, 300, 999), steadySpeed(nominal, 300, 999));
    QVERIFY(steadySpeed(loaded, 300, 4000) < forward - 1);
}

void TestSimMotorModel::drivetrainKeepsTheRigidSteadyState_data()
{
    QTest::addColumn<MotorModel::Plant>("plant");
    MotorModel::Plant motor;
    motor.resonanceHz = 60;
    motor.resonanceDamping = 0.05;
    // Copies the frequency and damping, so the two resonance rows differ only in the side it acts
    // on.
    MotorModel::Plant load = motor;
    load.resonanceOnLoad = true;
    MotorModel::Plant pole;
    pole.secondPoleMs = 8;
    QTest::newRow("resonance, motor side") << motor;
    QTest::newRow("resonance, load side") << load;
    QTest::newRow("second pole") << pole;
}

// Open loop at a control value of 100: after 2 s the speed, the current and
// the position's rate are the rigid motor's; in the first ms a second pole
// holds the current back.
void TestSimMotorModel::drivetrainKeepsTheRigidSteadyState()
{
    QFETCH(MotorModel::Plant, plant);
    MotorModel rigid;
    MotorModel other;
    other.setPlant(plant, 0);
    for (MotorModel *m : {&rigid, &other}) {
        m->setMode(Board::ExternalController);
        m->setExternalControl(100);
        // One step is taken here because the second pole shows only at the very start. A
        // first-order lag of 8 ms lets through about 12 % after 1 ms, well under the half checked
        // below.
        m->step();
    }
    if (plant.secondPoleMs > 0)
        QVERIFY(other.current() < rigid.current() * 0.5);
    run(rigid, 2000);
    run(other, 2000);
    // Ratios make the bounds relative: 0.2 % is 1 rpm at 500 rpm.
    QVERIFY2(std::abs(other.actualSpeed() / rigid.actualSpeed() - 1) < 0.002,
        qPrintable(QStringLiteral("%1 against %2").arg(other.actualSpeed()).arg(rigid.actualSpeed())));
    QVERIFY(std::abs(other.current() / rigid.current() - 1) < 0.01);
    // Positions are taken after settling, so that ticks lost or gained during the run-up do not
    // count, only the rate over the next 100 ms.
    const std::int32_t rigidFrom = rigid.position();
    const std::int32_t otherFrom = other.position();
    run(rigid, 100);
    run(other, 100);
    // The cast keeps the quotient from being an integer division, which would drop the fraction
    // being tested.
    QVERIFY(std::abs(double(other.position() - otherFrom) / (rigid.position() - rigidFrom) - 1)
        < 0.01);
}

// No application object is created: the model advances only through step() and needs no event
// loop. The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestSimMotorModel)
#include "tst_simmotormodel.moc"
