// Tuning in a main window against the board library's double: every motor's
// samples kept from the dispatch, the tuning panel's states on synthetic
// motors, Apply through the register panel's own path, the step measured
// after it beside the prediction, tuning files applied as the register panel
// would (also on connect) and the register panel's gain tooltips.
#include "stepfiguretext.h"
#include "boardvalues.h"
#include "gainsuggestion.h"
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "messageawindow.h"
#include "plantmodel.h"
#include "qx31comdouble.h"
#include "recordreader.h"
#include "registerwidget.h"
#include "speedcontroller.h"
#include "stepwatch.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QComboBox>
#include <QTest>

#include <cmath>
#include <memory>

using namespace MainWindowProbe;
using morlan::qt::scope::StepFigureText;
using morlan::qt::scope::StepFigures;

namespace {

// K 6.5 rpm per unit, τ 58 ms, friction 11, no dead time.
const PlantModel motorModel(6.5, 58, 11, 0);

// A board whose motor follows motorModel under the board's PI controller, as
// message A shows it through the library's double: the control value of each
// 1 ms step with the speed at its end.
class SyntheticMotor
{
public:
    SyntheticMotor(int motor, double kp, double ki)
        : m_motor(motor)
        , m_controller(kp, ki, true)
    {
    }

    // Changes the gains mid-run without a jump: the new controller is handed the old one's
    // followed set-point and the last control value, so the next run goes on from where the motor
    // is. Speed and time stamp stay untouched.
    void setGains(double kp, double ki)
    {
        SpeedController next(kp, ki, true);
        next.reset(m_controller.followedSetPoint(), m_lastControl);
        m_controller = next;
    }

    // `ms` at the set-point, a sample every `periodMs`.
    void run(double setPoint, int ms, int periodMs, MainWindow *window)
    {
        // Each pass is 1 ms. The control value is worked out from the speed at the end of the
        // previous step and only then moves the motor, so swapping the two lines would pair each
        // control value with the wrong speed.
        for (int i = 0; i < ms; ++i) {
            ++m_time;
            m_lastControl = m_controller.output(setPoint, m_speed);
            m_speed = motorModel.step(m_speed, m_lastControl);
            // Taken from the running time stamp, not from the loop index, so the sampling grid
            // carries on across calls. From 5000 with a period of 10, the first sample is stamped
            // 5010, and 2000 ms give 200 samples, the last at 7000.
            if (m_time % quint32(periodMs) == 0)
                Qx31ComDouble::receiveMessageA(m_motor,
                    {m_time, float(setPoint), float(m_speed), 0.5f,
                        qint32(std::lround(m_lastControl)), 0});
        }
        // The window takes the samples up as posted events. Delivering them here lets a test look
        // at the result directly after run(), without spinning the event loop.
        QCoreApplication::sendPostedEvents(window);
    }

    // Set-point steps of 600 rpm times 0, 1/2, 1, 1/4, −1/2, −1, each held a
    // second, for `ms` at 100 Hz.
    void runProfile(int ms, MainWindow *window)
    {
        // The loop below runs whole seconds, so `ms` is in effect rounded up to the next 1000. The
        // 12000 the tests use goes through the six levels twice, gives 1200 samples and ends at
        // −600 rpm.
        constexpr double levels[] = {0.0, 0.5, 1.0, 0.25, -0.5, -1.0};
        for (int held = 0; held < ms; held += 1000)
            run(600 * levels[(held / 1000) % 6], 1000, 10, window);
    }

private:
    int m_motor;
    SpeedController m_controller;
    // Board time in ms, raised by every simulated step and never set back, so successive runs form
    // one record with rising time stamps.
    quint32 m_time = 5000;
    double m_speed = 0;
    // Kept between steps because setGains() needs it to hand the output over to the new
    // controller.
    double m_lastControl = 0;
};

// The commands among the calls the double has noted, in the order they were made. Tests call
// clearCalls() first, so that only what the action under test sent is left.
QList<Qx31ComDouble::Call> sendCalls()
{
    QList<Qx31ComDouble::Call> sent;
    for (const Qx31ComDouble::Call &call : Qx31ComDouble::calls()) {
        if (call.name.startsWith(QLatin1String("send_")))
            sent.append(call);
    }
    return sent;
}

QStringList describedSends()
{
    QStringList out;
    for (const Qx31ComDouble::Call &call : sendCalls()) {
        QStringList args;
        // QString::number gives six significant digits, so the float nearest to 0.02 reads "0.02"
        // and not its longer exact value. Other types, such as the bool of the acceleration limit,
        // use QVariant's own text.
        for (const QVariant &arg : call.args)
            args << (arg.typeId() == QMetaType::Float ? QString::number(arg.toFloat())
                                                      : arg.toString());
        out << call.name + QLatin1Char(' ') + args.join(QLatin1Char(' '));
    }
    return out;
}

// A missing label yields a text naming it instead of a null dereference, so the comparison in the
// test fails and says which label was not found.
QString labelText(const QWidget *panel, const char *name)
{
    const auto *label = panel->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("(no label %1)").arg(name);
}

// The number before the first space: "58.1 ms" gives 58.1. A label of words, such as "waiting" or
// "not reached", gives 0, which the callers' checks then reject.
double leadingNumber(const QString &text)
{
    return text.section(QLatin1Char(' '), 0, 0).toDouble();
}

// Until the session's next file has been read or written.
bool fileFinished(const MainWindow &window)
{
    // The spy is connected after the caller has started the read or write, so this relies on the
    // signal coming later, from the event loop. Call it directly after saveFile() or applyFile();
    // the result is false if nothing arrives within the session's own limit plus a second.
    QSignalSpy finished(window.findChild<TuningSession *>(), &TuningSession::fileFinished);
    return finished.wait(TuningSession::FileWaitMs + 1000);
}

// Motor numbers serve directly as tab indexes. The box names repeat from tab to tab, so the search
// has to start at the motor's own page.
QDoubleSpinBox *gainBox(const MainWindow &window, int motor, const char *name)
{
    return registerTabs(window)->widget(motor)->findChild<QDoubleSpinBox *>(QLatin1String(name));
}

void writeFile(const QString &path, const QByteArray &text)
{
    // WriteOnly truncates, so writing to a path a second time replaces the file. The QFile closes
    // when it goes out of scope, which puts the whole text on disk before the caller has the path
    // read.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Drives a complete main window whose board is the library's double. Qt Test runs init() and
// cleanup() around each test function and each data row, so no window or panel state passes from
// one row to the next. tune() and monitor() are not slots, which keeps them from being run as
// tests.
class TestTuningPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void samplesKeptWhetherTheWindowShowsOrNot();
    void panelStates_data();
    void panelStates();
    void applySendsOnePidCommandThroughTheRegisterPanel();
    void measuredFiguresAResponseDoesNotGive();
    void savedFileAppliesAsTheRegisterPanelWould();
    void applyOnConnect_data();
    void applyOnConnect();
    void gainTooltipsTellWhereTheGainsComeFrom();
    void motorFollowsTheActiveWindowUntilChosen();

private:
    TuningPanel *tune(int activeMotor);
    void monitor(int motor);

    // Owned here and destroyed in cleanup(). Panels, boxes and sessions found through it die with
    // it, so pointers to them must be fetched again once the window is replaced.
    std::unique_ptr<MainWindow> window;
};

void TestTuningPanel::initTestCase()
{
    // Runs once, ahead of the first init(), so the settings are switched before any window is
    // built.
    useTestSettings();
}

void TestTuningPanel::init()
{
    window.reset(createOnDouble(true));
    // A failure in init() makes Qt Test skip the test function, so the tests can use the window
    // without checking it again.
    QVERIFY(window);
}

void TestTuningPanel::cleanup()
{
    window.reset();
}

// Triggers Tune with the motor's window active, or none when -1.
TuningPanel *TestTuningPanel::tune(int activeMotor)
{
    // The active window is set before the action is triggered, because the panel takes its motor
    // from it. The panel is looked up only after the trigger, since it may not exist before; the
    // result is null if there is none.
    auto *mdi = qobject_cast<QMdiArea *>(window->centralWidget());
    mdi->setActiveSubWindow(activeMotor < 0 ? nullptr : motorWindow(*window, activeMotor));
    window->findChild<QAction *>(QStringLiteral("tuneAction"))->trigger();
    return window->findChild<TuningPanel *>();
}

// As the board reports it: the register panel's box follows.
void TestTuningPanel::monitor(int motor)
{
    Qx31ComDouble::receiveMMonitor(motor, Board::MonitorOn);
    QCoreApplication::sendPostedEvents(window.get());
}

void TestTuningPanel::samplesKeptWhetherTheWindowShowsOrNot()
{
    const auto *session = window->findChild<TuningSession *>();
    // Closed before the first sample is sent, so motor 2's samples can reach the history only by a
    // path that does not depend on its window being shown.
    motorWindow(*window, 2)->close();
    QVERIFY(motorWindow(*window, 2)->isHidden());
    SyntheticMotor hidden(2, 0.4, 0.008);
    SyntheticMotor shown(3, 0.4, 0.008);
    hidden.run(300, 2000, 10, window.get());
    shown.run(300, 500, 1, window.get());
    // 2000 ms at one sample per 10 ms make 200, and 500 ms at one per ms make 500. Motor 0 was
    // sent nothing, so a count above 0 would mean samples filed under the wrong motor.
    QCOMPARE(session->history().count(2), qsizetype(200));
    QCOMPARE(session->history().count(3), qsizetype(500));
    QCOMPARE(session->history().count(0), qsizetype(0));
    QCOMPARE(session->history().samples(2).constLast().time, 7000u);
}

void TestTuningPanel::panelStates_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<bool>("monitoring");
    // Only the beginning of the label's text, as panelStates() compares with startsWith; the
    // refusal, for instance, goes on after "no motion:".
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("canApply");

    // The same feed as the identified row, with monitoring off. The state has to name the switch,
    // even though the samples that arrived would be enough for a fit.
    QTest::newRow("monitoring off, however many samples")
        << "running" << false
        << "Monitoring of motor 1 is off, so none of its samples arrive. Switch it on in the "
           "register panel (tab Motor 1, Motor Monitoring: On)"
        << false;
    QTest::newRow("too little data")
        << "20 samples" << true
        << "Too little data: 20 samples of motor 1 in the last 15 s; the fit needs at least 50."
        << false;
    QTest::newRow("refused: a standing motor")
        << "standing" << true
        << "Not identified from the last 15 s of motor 1: no motion:" << false;
    QTest::newRow("identified") << "running" << true
                                << "Identified from the last 15 s of motor 1's message A." << true;
}

void TestTuningPanel::panelStates()
{
    QFETCH(QString, feed);
    QFETCH(bool, monitoring);
    QFETCH(QString, state);
    QFETCH(bool, canApply);

    // Comes before the samples, as on a board, which sends them only while monitoring is on.
    if (monitoring)
        monitor(1);
    SyntheticMotor motor(1, 0.4, 0.008);
    if (feed == QLatin1String("running")) {
        motor.runProfile(12000, window.get());
    } else if (feed == QLatin1String("20 samples")) {
        motor.run(300, 200, 10, window.get());
    } else {
        // A motor that never turns while the control value sweeps from 0 to 39. The varying
        // control leaves the lack of motion as the ground for refusal. SyntheticMotor cannot
        // produce this, as it starts turning once the control value exceeds its friction of 11.
        for (quint32 t = 1; t <= 300; ++t)
            Qx31ComDouble::receiveMessageA(1, {t * 10, 0, 0, 0, qint32(t % 40), 0});
        QCoreApplication::sendPostedEvents(window.get());
    }

    TuningPanel *panel = tune(1);
    QVERIFY(panel && panel->isVisible());
    QCOMPARE(panel->motor(), 1u);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Tuning: Motor 1"));
    const QString shown = labelText(panel, "stateLabel");
    QVERIFY2(shown.startsWith(state), qPrintable(shown));
    auto *apply = panel->findChild<QPushButton *>(QStringLiteral("applyButton"));
    QCOMPARE(apply->isEnabled(), canApply);
    // Without a fit there is nothing to suggest or predict, so the figures must show a dash and
    // not a zero or an older value.
    if (!canApply) {
        QCOMPARE(labelText(panel, "kpValue"), QStringLiteral("\u2013"));
        QCOMPARE(labelText(panel, "predictedRise"), QStringLiteral("\u2013"));
        return;
    }

    // The synthetic motor's own figures, and the lambda rule's gains for them
    // at the balanced λ = τ/2: kp = τ / (K·τ/2) = 2 / K, ki = kp / τ.
    const Identification &id = panel->tuning().identification();
    // The labels are held to the same limits as the model, with a little room for their rounding:
    // 0.07 is about 1 % of 6.5, and 1.2 about 2 % of 58.
    QVERIFY(std::abs(id.model.gainRpmPerUnit() / 6.5 - 1) < 0.01);
    QVERIFY(std::abs(id.model.timeConstantMs() / 58 - 1) < 0.02);
    QCOMPARE(id.model.deadTimeMs(), 0);
    QVERIFY(std::abs(leadingNumber(labelText(panel, "gainValue")) - 6.5) < 0.07);
    QVERIFY(std::abs(leadingNumber(labelText(panel, "timeConstantValue")) - 58) < 1.2);
    // For the true motor kp = 2 / 6.5 = 0.3077 and ki = 0.3077 / 58 = 0.0053. As ki = 2 / (K·τ),
    // the 1 % allowed for K and the 2 % for τ add up to the 3 % allowed here.
    const double kp = labelText(panel, "kpValue").toDouble();
    const double ki = labelText(panel, "kiValue").toDouble();
    QVERIFY2(std::abs(kp / (2 / 6.5) - 1) < 0.02, qPrintable(labelText(panel, "kpValue")));
    QVERIFY2(std::abs(ki / (2 / 6.5 / 58) - 1) < 0.03, qPrintable(labelText(panel, "kiValue")));
    // The predicted step of the default size, as the library predicts it and
    // as samples every 10 ms, the identification's, would show it.
    const PredictedStep predicted = panel->tuning().predictedStep(true);
    // Must hold before the figures are dereferenced below; QVERIFY leaves the test if they are
    // missing.
    QVERIFY(predicted.figures);
    // The rise time as the panel words it for samples 10 ms apart, or an empty string if the step
    // gives no figures at that spacing.
    const auto at10Ms = [&](const PredictedStep &step) {
        const std::optional<StepFigures> f = panel->tuning().figuresAt(step, 10);
        return f ? StepFigureText::rise(*f, QStringLiteral("ms")) : QString();
    };
    QCOMPARE(labelText(panel, "predictedRise"), at10Ms(predicted));
    // Ties the wording to the number: sampled every 10 ms, a rise of 43 ms can only show as a
    // multiple of 10, here "40 ms".
    QCOMPARE(at10Ms(predicted),
        QString::number(std::round(predicted.figures->riseTime / 10) * 10) + QStringLiteral(" ms"));
    // Nothing has been applied yet, so there is no step to measure.
    QCOMPARE(labelText(panel, "measuredStep"), QStringLiteral("\u2013"));

    // A first-order motor: the check fits, the suggestion has its margins.
    QVERIFY2(labelText(panel, "modelCheckLabel").contains(QStringLiteral("model check: fits")),
        qPrintable(labelText(panel, "modelCheckLabel")));
    QVERIFY(labelText(panel, "robustnessLabel").contains(QStringLiteral("Ms ")));
    QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("caveatLabel"))->isVisible());
    // The limit not sent in this session: predicted both ways, labelled; once
    // sent, only as sent.
    auto *off = panel->findChild<QLabel *>(QStringLiteral("predictedSettlingLimitOff"));
    QVERIFY(off->isVisible());
    QCOMPARE(labelText(panel, "predictedHeader"), QStringLiteral("<b>Predicted, limit on</b>"));
    // The same gains and the same two speeds as the prediction above, with only the limit switched
    // off, so that a difference between the two columns can come from the limit alone.
    const PredictedStep withoutLimit = panel->tuning().predictedStep(
        panel->tuning().gains(), predicted.fromRpm, predicted.toRpm, false);
    QCOMPARE(labelText(panel, "predictedRiseLimitOff"), at10Ms(withoutLimit));
    auto *accelBox = window->findChild<QCheckBox *>(QStringLiteral("accelLimitsBox"));
    QVERIFY(accelBox->toolTip().startsWith(QStringLiteral("Accel limits: not sent in this session")));
    // The click unchecks the box and sends the command. From then on the state of the limit is
    // known, the second column goes, and the first takes over the figures predicted without the
    // limit.
    accelBox->click();
    QVERIFY2(accelBox->toolTip().startsWith(QStringLiteral("Accel limits off, as last sent")),
        qPrintable(accelBox->toolTip()));
    QVERIFY(!off->isVisible());
    QCOMPARE(labelText(panel, "predictedHeader"), QStringLiteral("<b>Predicted</b>"));
    QCOMPARE(labelText(panel, "predictedRise"), labelText(panel, "predictedRiseLimitOff"));
}

void TestTuningPanel::applySendsOnePidCommandThroughTheRegisterPanel()
{
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("session.csv"));
    // Started ahead of Apply, so that the command is in the file read back at the end.
    QVERIFY(window->startRecording(recording));
    monitor(0);
    SyntheticMotor motor(0, 0.4, 0.008);
    motor.runProfile(12000, window.get());
    // No motor window active: motor 0.
    TuningPanel *panel = tune(-1);
    QCOMPARE(panel->motor(), 0u);
    // A copy, so the checks below compare with the gains shown at the moment of the click,
    // whatever the panel does with later samples.
    const PiGains gains = panel->tuning().gains();
    QCOMPARE(QString::number(gains.kp, 'g', 4), labelText(panel, "kpValue"));

    // Drops the calls made while the window was set up; what is counted below comes from the click
    // alone.
    Qx31ComDouble::clearCalls();
    QTest::mouseClick(
        panel->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    const QList<Qx31ComDouble::Call> sent = sendCalls();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].name, QStringLiteral("send_SetPID"));
    // The command carries floats, so the expected gains are narrowed in the same way; as doubles
    // they would differ in the last digits.
    QCOMPARE(sent[0].args, QVariantList({0u, float(gains.kp), float(gains.ki), 0.0f}));
    // The register panel's boxes show them to their decimals; the tooltip and
    // the tuning panel as sent.
    QCOMPARE(gainBox(*window, 0, "kpSpinBox")->value(), std::round(gains.kp * 100) / 100);
    // With ki near 0.0053 the box shows 0.005, about 6 % less. The check on the command above thus
    // also proves that the gains are not read back from the rounded boxes.
    QCOMPARE(gainBox(*window, 0, "kiSpinBox")->value(), std::round(gains.ki * 1000) / 1000);
    const QRegularExpression setAt(QStringLiteral("set at \\d\\d:\\d\\d$"));
    QVERIFY(gainBox(*window, 0, "kpSpinBox")
                ->toolTip()
                .startsWith(QStringLiteral("kp %1, set at ").arg(labelText(panel, "kpValue"))));
    QVERIFY(setAt.match(labelText(panel, "originLabel")).hasMatch());
    // Apply has started the watch for a step, but no sample under the new gains has arrived.
    QCOMPARE(labelText(panel, "measuredStep"), QStringLiteral("waiting"));

    // The next set-point step under those gains, measured beside the same
    // step predicted.
    motor.setGains(float(gains.kp), float(gains.ki));
    // The profile left the motor at −600 rpm. Two seconds, over 30 time constants of 58 ms, let it
    // settle at 150 before the step to be measured.
    motor.run(150, 2000, 10, window.get());
    motor.run(450, 3000, 10, window.get());
    // The set-point leaves its new value: the response is complete.
    motor.run(150, 20, 10, window.get());
    QCOMPARE(labelText(panel, "measuredStep"), QStringLiteral("150 to 450 rpm"));
    QCOMPARE(labelText(panel, "predictedStep"), QStringLiteral("150 to 450 rpm"));
    for (const char *figure : {"Rise", "Settling"}) {
        const double predicted
            = leadingNumber(labelText(panel, qPrintable(QStringLiteral("predicted") + figure)));
        // Words in either label read as 0. A predicted 0 fails the first condition, which also
        // keeps it from being a divisor, and a measured 0 misses the prediction by 100 %.
        const double measured
            = leadingNumber(labelText(panel, qPrintable(QStringLiteral("measured") + figure)));
        QVERIFY2(predicted > 0 && std::abs(measured / predicted - 1) < 0.05,
            qPrintable(QStringLiteral("%1: %2 predicted, %3 measured")
                           .arg(figure)
                           .arg(predicted)
                           .arg(measured)));
    }

    // Recorded as a PID command, as the register panel's Set is.
    window->stopRecording();
    QString error;
    int pidCommands = 0;
    // readAll() runs once, before the loop, and fills `error`, which is why the error is checked
    // only afterwards. Other rows, samples among them, are passed over.
    for (const RecordRow &row : RecordReader::readAll(recording, &error)) {
        if (row.event == RecordRow::Event::Command && row.reg == RecordRow::Register::Pid) {
            ++pidCommands;
            QCOMPARE(row.kp, float(gains.kp));
            QCOMPARE(row.ki, float(gains.ki));
        }
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Exactly one: Apply must be recorded, and not a second time for having gone through the
    // register panel.
    QCOMPARE(pidCommands, 1);
}

// A motor that does not follow the step after Apply: the figures it cannot
// give are words, as qx31tune prints them.
void TestTuningPanel::measuredFiguresAResponseDoesNotGive()
{
    monitor(0);
    SyntheticMotor motor(0, 0.4, 0.008);
    motor.runProfile(12000, window.get());
    TuningPanel *panel = tune(0);
    QTest::mouseClick(
        panel->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
    // The profile ended at 17000 ms, so starting at 20000 keeps time rising. The set-point steps
    // at 20300 while the speed stays at 150. The feed runs 100 ms past the watch's window, so the
    // response ends by time and not, as in the test above, by another change of the set-point.
    for (quint32 t = 20000; t < 20000 + 300 + StepWatch::WindowMs + 100; t += 10)
        Qx31ComDouble::receiveMessageA(0, {t, t < 20300 ? 150.0f : 450.0f, 150, 0, 23, 0});
    QCoreApplication::sendPostedEvents(window.get());
    QCOMPARE(labelText(panel, "measuredStep"), QStringLiteral("150 to 450 rpm"));
    // The speed stays at its starting 150 rpm, so the step's rise never begins, and the label must
    // say so in words instead of giving a time.
    QCOMPARE(labelText(panel, "measuredRise"), QStringLiteral("not reached"));
    // Nothing beyond the new set-point.
    QCOMPARE(labelText(panel, "measuredOvershoot"), QStringLiteral("0.0 %"));
    QCOMPARE(labelText(panel, "measuredSettling"), QStringLiteral("not settled"));
}

// What the tool set in one session, saved and applied in the next: each
// setting through the register panel's command slots, shown in the panel.
void TestTuningPanel::savedFileAppliesAsTheRegisterPanelWould()
{
    // Brings motor 2's page to the front, so that its button is visible when the click is sent to
    // it.
    registerTabs(*window)->setCurrentIndex(2);
    gainBox(*window, 2, "kpSpinBox")->setValue(1.25);
    gainBox(*window, 2, "kiSpinBox")->setValue(0.02);
    QTest::mouseClick(
        registerTabs(*window)->widget(2)->findChild<QPushButton *>(QStringLiteral("setPIButton")),
        Qt::LeftButton);
    registerBox(*window, 2, QStringLiteral("External controller"))->click();
    window->findChild<QCheckBox *>(QStringLiteral("accelLimitsBox"))->click();
    // This value is reported by the board, not set by the user, and still belongs in the saved
    // file: the next session sends it as the first command below.
    Qx31ComDouble::receiveComCtrl(Board::ComCtrlTelnet);
    QCoreApplication::sendPostedEvents(window.get());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r1.qx31tuning"));
    TuningPanel *panel = tune(-1);
    panel->saveFile(path);
    QVERIFY(fileFinished(*window));
    QCOMPARE(labelText(panel, "fileMessage"),
        QStringLiteral("Saved to ") + QDir::toNativeSeparators(path));

    // The new window is built before reset() destroys the old one, so both exist for a moment.
    // Panel and boxes of the first session are gone after this line, hence the second tune().
    window.reset(createOnDouble(true));
    panel = tune(-1);
    // Placed after the new window is up, so that the list below holds only what the file caused.
    Qx31ComDouble::clearCalls();
    panel->applyFile(path);
    QVERIFY(fileFinished(*window));
    // The file and the board it went to.
    QCOMPARE(labelText(panel, "fileMessage"),
        QStringLiteral("Applied %1 to the board at 127.0.0.1").arg(QDir::toNativeSeparators(path)));
    // The order counts: the settings of the whole board first, then motor 2's mode and its gains.
    // The motors left alone in the first session appear in no command.
    QCOMPARE(describedSends(),
        QStringList({"send_SetCOMCTRL 3", "send_SetAccelLimitsEnabled false", "send_SetMCTRL 2 2",
            "send_SetPID 2 1.25 0.02 0"}));
    QVERIFY(!window->findChild<QCheckBox *>(QStringLiteral("accelLimitsBox"))->isChecked());
    QVERIFY(registerBox(*window, 2, QStringLiteral("External controller"))->isChecked());
    QCOMPARE(gainBox(*window, 2, "kpSpinBox")->value(), 1.25);
    QCOMPARE(gainBox(*window, 2, "kiSpinBox")->value(), 0.02);

    // A file that does not read sends nothing and says where and why.
    writeFile(path, "format=1\ncomctrl=1\n[motor 0]\nmode=1\nkp=0.4\nki=x\n");
    Qx31ComDouble::clearCalls();
    panel->applyFile(path);
    QVERIFY(fileFinished(*window));
    QCOMPARE(labelText(panel, "fileMessage"),
        QStringLiteral("Not applied, nothing was sent: %1, line 6: ki: 'x' is not a number")
            .arg(path));
    QVERIFY(sendCalls().isEmpty());
}

void TestTuningPanel::applyOnConnect_data()
{
    QTest::addColumn<QString>("storedFor");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("sent");

    const QByteArray good = "format=1\n[motor 1]\nkp=0.5\nki=0.01\n";
    QTest::newRow("off by default") << QString() << good << QStringList();
    QTest::newRow("on for this board")
        << "127.0.0.1" << good << QStringList({"send_SetPID 1 0.5 0.01 0"});
    QTest::newRow("on for another board") << "127.0.0.2" << good << QStringList();
    QTest::newRow("a file that does not read")
        << "127.0.0.1" << QByteArray("format=1\n[motor 1]\nkp=0.5\n") << QStringList();
}

void TestTuningPanel::applyOnConnect()
{
    QFETCH(QString, storedFor);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, sent);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r1.qx31tuning"));
    writeFile(path, file);
    // Stored before the firmware report below, which is what counts as the board being connected.
    if (!storedFor.isEmpty())
        TuningSession::setApplyOnConnectFile(storedFor, path);

    Qx31ComDouble::clearCalls();
    Qx31ComDouble::receiveFirmware("QX31 3.2.1");
    QCoreApplication::sendPostedEvents(window.get());
    // In the other rows no file is read, so no signal would come and the wait would run to its end
    // and fail.
    if (storedFor == QLatin1String("127.0.0.1"))
        QVERIFY(fileFinished(*window));
    QCOMPARE(describedSends(), sent);

    const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>();
    // Tells the rows apart by content: the readable file has a "ki" line, the broken one has only
    // kp. A readable file must raise no message, whether it was applied or not.
    if (file.contains("ki")) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    // On connect the user may not have the tuning panel open, so the refusal appears in a message
    // box, with the file, the line and the reason.
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0]->text().endsWith(path
                 + QStringLiteral(", line 2: [motor 1] has kp but no ki: the gains are set "
                                  "together")),
        qPrintable(boxes[0]->text()));
    QVERIFY(boxes[0]->isVisible());
}

void TestTuningPanel::gainTooltipsTellWhereTheGainsComeFrom()
{
    // Both pointers stay valid for the whole test, as the window is not replaced; the tooltips are
    // read anew at each check.
    QDoubleSpinBox *kp = gainBox(*window, 3, "kpSpinBox");
    QDoubleSpinBox *ki = gainBox(*window, 3, "kiSpinBox");
    QCOMPARE(kp->toolTip(),
        QStringLiteral("kp: not set in this session (the board's own are in force)"));
    QCOMPARE(ki->toolTip(),
        QStringLiteral("ki: not set in this session (the board's own are in force)"));

    registerTabs(*window)->setCurrentIndex(3);
    // Only kp is edited. Set sends the two gains together, so the ki tooltip changes too and names
    // the value its untouched box held, −0.001.
    kp->setValue(0.5);
    QTest::mouseClick(
        registerTabs(*window)->widget(3)->findChild<QPushButton *>(QStringLiteral("setPIButton")),
        Qt::LeftButton);
    QVERIFY2(QRegularExpression(QStringLiteral("^kp 0.5, set at \\d\\d:\\d\\d$"))
                 .match(kp->toolTip())
                 .hasMatch(),
        qPrintable(kp->toolTip()));
    QVERIFY2(QRegularExpression(QStringLiteral("^ki -0.001, set at \\d\\d:\\d\\d$"))
                 .match(ki->toolTip())
                 .hasMatch(),
        qPrintable(ki->toolTip()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r1.qx31tuning"));
    writeFile(path, "format=1\n[motor 3]\nkp=0.75\nki=0.0125\n");
    // Goes to the session directly: the tooltips must follow a loaded file even if the tuning
    // panel was never opened.
    window->findChild<TuningSession *>()->applyFile(path);
    QVERIFY(fileFinished(*window));
    QCOMPARE(
        kp->toolTip(), QStringLiteral("kp 0.75, loaded from ") + QDir::toNativeSeparators(path));
    // The tooltip gives ki in full, 0.0125, where the box has only three decimals.
    QCOMPARE(
        ki->toolTip(), QStringLiteral("ki 0.0125, loaded from ") + QDir::toNativeSeparators(path));
    // The file names motor 3 alone, so motor 2's gains must still count as not set.
    QCOMPARE(gainBox(*window, 2, "kpSpinBox")->toolTip(),
        QStringLiteral("kp: not set in this session (the board's own are in force)"));
}

// The panel's motor is the active motor window's until the user picks one in
// its selector; from then on it stays, whatever window is active or Tune asks.
void TestTuningPanel::motorFollowsTheActiveWindowUntilChosen()
{
    TuningPanel *panel = tune(1);
    QVERIFY(panel);
    auto *box = panel->findChild<QComboBox *>(QStringLiteral("motorBox"));
    QVERIFY(box);
    QCOMPARE(panel->motor(), 1u);
    QCOMPARE(box->currentIndex(), 1);
    auto *mdi = qobject_cast<QMdiArea *>(window->centralWidget());
    // No Tune in between: an open panel follows the change of window by itself.
    mdi->setActiveSubWindow(motorWindow(*window, 3));
    QCOMPARE(panel->motor(), 3u);
    QCOMPARE(box->currentIndex(), 3);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Tuning: Motor 3"));

    // As a user picks it: the activated signal, which setCurrentIndex alone
    // does not send.
    box->setCurrentIndex(0);
    emit box->activated(0);
    QCOMPARE(panel->motor(), 0u);
    QVERIFY(panel->isMotorChosen());
    mdi->setActiveSubWindow(motorWindow(*window, 2));
    QCOMPARE(panel->motor(), 0u);
    // Tune must hand back the panel already open instead of making a second one, and must not
    // override the choice although motor 2's window is active.
    QCOMPARE(tune(2), panel);
    QCOMPARE(panel->motor(), 0u);
}

// The tests create widgets and so need a full QApplication, which this macro sets up before
// running them.
QTEST_MAIN(TestTuningPanel)
#include "tst_tuningpanel.moc"
