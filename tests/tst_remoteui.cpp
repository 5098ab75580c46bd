// The desktop's robots reached through a broker, against the real engines: a
// broker and its passwords (scripts/engines), two simulated boards each with
// its agent in a network namespace of its own, and the desktop's secret
// store (GNOME Keyring on a D-Bus bus of the test's own). The connector
// picture's menu opens the broker dialog; wrong credentials and an untrusted
// certificate store nothing; the right ones list the robots, whose windows
// open side by side, get the robots' samples, and command a robot while the
// lease is held.

#include "brokerdialog.h"
#include "connectionstatuswidget.h"
#include "engines.h"
#include "fleetmessage.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "view.h"
#include "mqttclient.h"
#include "popupmenu.h"
#include "recordreader.h"
#include "recorder.h"
#include "registerwidget.h"
#include "remotedesk.h"
#include "robotnamespace.h"
#include "robotwindows.h"
#include "secretservice.h"
#include "secretstore.h"
#include "fleetview.h"
#include "tuningpanel.h"
#include "tuningsession.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

class tst_RemoteUi : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. A check that fails here makes Qt Test skip them, so they may
    // take the engines and robots as started.
    void initTestCase();
    // Runs after each test and each data row, also when a failed check left the test early, so a
    // window does not live on into the next one.
    void cleanup();
    void refused_data();
    void refused();
    void twoRobots();
    void certificate();
    void noSecretStore();

private:
    void startRobot(RobotNamespace &ns, const QString &robot);
    // The dialog, opened as a user does: the connector picture's menu.
    BrokerDialog *openDialog(MainWindow &window);
    // Sets the fields only and does not connect, so a caller can add more, as certificate() does
    // with its certificate and key files, before it clicks the button.
    static void fill(BrokerDialog *dialog, const QString &socket, const QString &user,
        const QString &password, const QString &caFile);
    // Empty when the store gave no answer in time. A key that is not stored is an answer too, with
    // the outcome NotFound, so callers check for an answer first and then its outcome.
    std::optional<SecretStore::Result> readSecret(const QString &key);
    // A client of the test's own on the broker's password socket.
    MqttClient::Settings clientSettings(const QString &user) const;

    // Members are destroyed in reverse order: the window first, then the robots, the directory
    // with their files, the engines, and the secret store last. Keep that in mind when adding or
    // moving one.
    SecretService m_secrets;
    Engines m_engines;
    QTemporaryDir m_dir;
    RobotNamespace m_robot1;
    RobotNamespace m_robot2;
    std::unique_ptr<MainWindow> m_window;
};

void tst_RemoteUi::initTestCase()
{
    MainWindowProbe::useTestSettings();
    // Before any D-Bus call of this process.
    QVERIFY2(m_secrets.start(), "dbus-daemon and gnome-keyring-daemon did not start");
    QVERIFY(m_dir.isValid());
    // The engines come before the robots, because startRobot writes the broker's socket and the
    // agent's password into files the agent is given.
    QVERIFY(m_engines.start());
    QVERIFY(m_robot1.isValid() && m_robot2.isValid());
    startRobot(m_robot1, QStringLiteral("r1"));
    startRobot(m_robot2, QStringLiteral("r2"));
}

void tst_RemoteUi::cleanup()
{
    // Does nothing after twoRobots has run to its end, as that test destroys the window itself.
    m_window.reset();
}

// Writes the agent's password file and configuration, then starts the board and after it the
// agent. The name given here is the one the tests look for in the robot list, the window titles
// and the broker's topics.
void tst_RemoteUi::startRobot(RobotNamespace &ns, const QString &robot)
{
    // One password file serves both robots. The second call truncates it and writes the same
    // password again.
    const QString secret = m_dir.filePath(QStringLiteral("agent.password"));
    QFile password(secret);
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write(m_engines.password(QStringLiteral("agent")).toUtf8());
    // Closing writes out what QFile still buffers, so the file is complete before an agent is
    // started on it.
    password.close();
    const QString path = m_dir.filePath(robot + QStringLiteral(".ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // All four values go in with one arg() call, which does not look for place markers inside a
    // value already put in, so a percent sign in a path stays as it is. For r1 the label is r1 and
    // the recording directory is the folder r1 in the temporary directory.
    file.write(QStringLiteral("[robot]\nlabel = %1\n[mqtt]\nsocket = %2\nusername = agent\n"
                              "password_file = %3\n[recording]\ndirectory = %4\n"
                              "[health]\ninterval_minutes = 0\n"
                              "[commands]\naccept = true\nwithout_tls_on_loopback = true\n")
                   .arg(robot, m_engines.mqttSocket(), secret, m_dir.filePath(robot))
                   .toUtf8());
    file.close();
    // Makes the recording directory named in the configuration before the agent starts.
    QDir(m_dir.path()).mkpath(robot);
    ns.startBoard({QStringLiteral("--rate"), QStringLiteral("100")});
    ns.startAgent({QStringLiteral("--config"), path}, m_dir.filePath(robot + QStringLiteral("-home")));
}

// Returns null when the window has no connector picture or no RemoteDesk, so callers check the
// result before they use it.
BrokerDialog *tst_RemoteUi::openDialog(MainWindow &window)
{
    auto *connector = window.findChild<ConnectionStatusWidget *>();
    if (!connector)
        return nullptr;
    // Collected while the menu is open and compared once it has been dealt with. A separator is
    // entered as an empty string, so the comparison below also covers the separator above the two
    // entries.
    QStringList texts;
    withPopupMenu(
        this,
        [connector] { QTest::mousePress(connector, Qt::RightButton, {}, QPoint(4, 4)); },
        [&texts](QMenu *menu) {
            QAction *open = nullptr;
            for (QAction *action : menu->actions()) {
                texts.append(action->isSeparator() ? QString() : action->text());
                if (action->text() == QStringLiteral("Open a robot through a broker\u2026"))
                    open = action;
            }
            // Return triggers the menu's active entry, so the wanted one has to be made active
            // first.
            if (open)
                menu->setActiveAction(open);
            QTest::keyClick(menu, Qt::Key_Return);
        });
    // Below the connector's own entries and a separator.
    if (texts.mid(texts.size() - 3)
        != QStringList({QString(), QStringLiteral("Open a robot through a broker\u2026"),
            QStringLiteral("Fleet view\u2026")}))
        qWarning("menu: %s", qPrintable(texts.join(QLatin1Char('|'))));
    // A menu that differs only prints a warning. Whether the test goes on is decided by the dialog
    // returned here.
    auto *desk = window.findChild<RemoteDesk *>();
    return desk ? desk->dialog() : nullptr;
}

void tst_RemoteUi::fill(BrokerDialog *dialog, const QString &socket, const QString &user,
    const QString &password, const QString &caFile)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerSocket"))->setText(socket);
    // TLS is on exactly when a CA file is given. An empty one clears both the box and the path, so
    // nothing an earlier profile left in the dialog remains.
    dialog->findChild<QCheckBox *>(QStringLiteral("brokerTls"))->setChecked(!caFile.isEmpty());
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerCaFile"))->setText(caFile);
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerUser"))->setText(user);
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerPassword"))->setText(password);
}

std::optional<SecretStore::Result> tst_RemoteUi::readSecret(const QString &key)
{
    SecretStore store;
    std::optional<SecretStore::Result> result;
    // The answer comes through a callback while waitFor below waits for it, at most 10 seconds.
    // The store is a local object, so it has to stay in scope until that wait is over.
    store.read(key, [&](const SecretStore::Result &r) { result = r; });
    waitFor([&] { return result.has_value(); }, 10000);
    return result;
}

MqttClient::Settings tst_RemoteUi::clientSettings(const QString &user) const
{
    MqttClient::Settings settings;
    // The broker's socket goes in the host field, with 0 as the port.
    settings.host = m_engines.mqttSocket();
    settings.port = 0;
    settings.username = user;
    settings.password = m_engines.password(user);
    return settings;
}

void tst_RemoteUi::refused_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    // Each row has one thing wrong. This one uses the plain socket with a false password; the
    // other leaves the password column empty, which refused() replaces with the right one, so that
    // only the certificate can be the cause.
    QTest::newRow("wrong password") << false << QStringLiteral("wrong")
                                    << QStringLiteral("refused the user name or password");
    // A certificate that signed nothing stands in for a CA that is not the
    // broker's.
    QTest::newRow("untrusted certificate") << true << QString() << QStringLiteral("is not signed by");
}

void tst_RemoteUi::refused()
{
    QFETCH(bool, tls);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    m_window.reset(MainWindowProbe::createOnDouble(true));
    QVERIFY(m_window);
    BrokerDialog *dialog = openDialog(*m_window);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The TLS listener has a socket of its own. The chosen path is checked again in the message
    // below, so the user is told which broker refused.
    const QString socket = tls ? m_engines.mqttTlsSocket() : m_engines.mqttSocket();
    fill(dialog, socket, QStringLiteral("operator"),
        password.isEmpty() ? m_engines.password(QStringLiteral("operator")) : password,
        tls ? m_engines.path(QStringLiteral("viewer.pem")) : QString());
    dialog->findChild<QPushButton *>(QStringLiteral("connectButton"))->click();
    QVERIFY(waitFor([&] { return dialog->message().startsWith(QStringLiteral("Not connected")); }, 20000));
    QVERIFY2(dialog->message().contains(expected), qPrintable(dialog->message()));
    QVERIFY(dialog->message().contains(socket));
    QCOMPARE(dialog->findChild<QListWidget *>(QStringLiteral("robotList"))->count(), 0);
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("openRobotButton"))->isEnabled());

    // Nothing stored: neither the profile nor the password.
    QSettings settings;
    // sync() also reads in what other QSettings objects have written, so the check sees the stored
    // state and not an earlier copy.
    settings.sync();
    QVERIFY(!settings.childGroups().contains(QStringLiteral("remote")));
    const auto secret = readSecret(dialog->brokerProfile().secretKey());
    QVERIFY(secret);
    QCOMPARE(secret->outcome, SecretStore::Outcome::NotFound);
}

// One long scenario whose steps build on each other: connect, open both robots, be refused r2's
// lease, command and record r1, close r1, open it again from the fleet view, and destroy the
// window while it holds r2's lease. A step moved or removed changes what the later ones start
// from.
void tst_RemoteUi::twoRobots()
{
    m_window.reset(MainWindowProbe::createOnDouble(true));
    QVERIFY(m_window);
    m_window->resize(1366, 768);
    BrokerDialog *dialog = openDialog(*m_window);
    QVERIFY(dialog);
    const QString password = m_engines.password(QStringLiteral("operator"));
    fill(dialog, m_engines.mqttSocket(), QStringLiteral("operator"), password, QString());
    dialog->findChild<QPushButton *>(QStringLiteral("connectButton"))->click();

    // The robots the broker knows, online, to choose from.
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("robotList"));
    // The whole text has to match, so a robot listed in another state does not count as found.
    const auto listed = [list](const QString &text) { return !list->findItems(text, Qt::MatchExactly).isEmpty(); };
    QVERIFY2(waitFor([&] { return listed(QStringLiteral("r1 \u2013 online")) && listed(QStringLiteral("r2 \u2013 online")); }, 20000),
        qPrintable(dialog->message()));
    QVERIFY(dialog->message().startsWith(QStringLiteral("Connected to %1 as operator.").arg(m_engines.mqttSocket())));
    // The password in the secret store once the broker took it, the profile
    // without it in the settings.
    QVERIFY2(waitFor([&] { return dialog->message().contains(QStringLiteral("kept in the desktop's secret store")); }, 10000),
        qPrintable(dialog->message()));
    // Read only after the dialog has said the password is kept, as the store answers later than
    // the broker does.
    const auto secret = readSecret(dialog->brokerProfile().secretKey());
    QVERIFY(secret);
    QCOMPARE(secret->outcome, SecretStore::Outcome::Done);
    QCOMPARE(secret->secret, password);
    QSettings settings;
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("remote/broker/username")).toString(), QStringLiteral("operator"));
    // Searches the raw bytes of the file, so the password would be found under whatever key it had
    // been written.
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(password.toUtf8()));

    // r1's tuning file, applied on connect: not while this tool only views
    // r1 (it would be refused), but once the lease is taken.
    const QString tuningPath = m_dir.filePath(QStringLiteral("r1.qx31tuning"));
    {
        QFile tuningFile(tuningPath);
        QVERIFY(tuningFile.open(QIODevice::WriteOnly));
        tuningFile.write("format=1\ncomctrl=1\n");
    }
    TuningSession::setApplyOnConnectFile(QStringLiteral("r1"), tuningPath);

    // Both robots open, side by side with the local board's windows.
    auto *open = dialog->findChild<QPushButton *>(QStringLiteral("openRobotButton"));
    for (const QString &robot : {QStringLiteral("r1"), QStringLiteral("r2")}) {
        list->setCurrentItem(list->findItems(robot + QStringLiteral(" \u2013 online"), Qt::MatchExactly).first());
        QVERIFY(open->isEnabled());
        open->click();
    }
    auto *desk = m_window->findChild<RemoteDesk *>();
    QCOMPARE(desk->robots().size(), 2);
    RobotWindows *r1 = desk->robotWindows(QStringLiteral("r1"));
    // A spy records only what is emitted after it is made, so these are set up before the test
    // next waits and lets r1's connection proceed.
    QSignalSpy r1Begun(r1->link(), &RobotLink::connectionBegun);
    QSignalSpy r1Refused(r1->link(), &RobotLink::commandRefused);
    QSignalSpy r1Sent(r1->link(), &RobotLink::commandSent);
    // Looks only at the register of each recorded command, so other commands in the same spy do
    // not count as the tuning file being applied.
    const auto comCtrlIn = [](const QSignalSpy &spy) {
        return std::any_of(spy.begin(), spy.end(), [](const QList<QVariant> &call) {
            return call.at(0).value<Board::RegisterCommand>().reg == Board::Register::ComCtrl;
        });
    };
    RobotWindows *r2 = desk->robotWindows(QStringLiteral("r2"));
    QVERIFY(r1 && r2);
    QCOMPARE(r1->registerPanel()->windowTitle(), QStringLiteral("r1 \u2013 Register settings"));

    // Each robot's motor windows get its samples.
    for (RobotWindows *robot : {r1, r2}) {
        QVERIFY2(waitFor([robot] {
            return robot->motorWindow(3)->messageAWidget()->scopeView()->channel(1).samples.isEmpty() == false;
        }, 20000), qPrintable(robot->robot()));
    }
    // Titled with their robots, once the data flows; a window whose data
    // paused on a slow machine says so after its title, " (no data)".
    QStringList titles;
    for (QMdiSubWindow *sub : qobject_cast<QMdiArea *>(m_window->centralWidget())->subWindowList())
        titles.append(sub->windowTitle().remove(QStringLiteral(" (no data)")));
    // Three titles for each motor: for motor 0 these are "Motor 0" of the local board, "r1 – Motor
    // 0" and "r2 – Motor 0".
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        QVERIFY(titles.contains(QStringLiteral("Motor %1").arg(motor)));
        QVERIFY(titles.contains(QStringLiteral("r1 \u2013 Motor %1").arg(motor)));
        QVERIFY(titles.contains(QStringLiteral("r2 \u2013 Motor %1").arg(motor)));
    }
    QVERIFY(r1->toolBar()->findChild<QLabel *>(QStringLiteral("robotStatus"))->text().startsWith(
        QStringLiteral("r1 through broker %1: viewing").arg(m_engines.mqttSocket())));

    // The Window menu reaches each robot's windows, after its own entries.
    QMenu *windowMenu = nullptr;
    for (QAction *action : m_window->menuBar()->actions()) {
        if (action->text() == QStringLiteral("&Window"))
            windowMenu = action->menu();
    }
    QVERIFY(windowMenu);
    const QList<QAction *> entries = windowMenu->actions();
    // Six entries of the menu's own at 0 to 5, the separator at 6, then r1 at 7 and r2 at 8.
    QCOMPARE(entries.size(), 9);
    QVERIFY(entries[6]->isSeparator());
    QCOMPARE(entries[7]->text(), QStringLiteral("r1"));
    QCOMPARE(entries[8]->text(), QStringLiteral("r2"));
    QAction *r2motor1 = entries[8]->menu()->actions().at(1);
    QCOMPARE(r2motor1->text(), QStringLiteral("Motor 1"));
    QVERIFY(r2motor1->isChecked());
    // The entry is triggered twice, to hide the window and to show it again, which leaves r2's
    // windows as they were for the later steps.
    r2motor1->trigger();
    QVERIFY(r2->motorWindow(1)->isHidden());
    r2motor1->trigger();
    QVERIFY(!r2->motorWindow(1)->isHidden());

    // Without the lease a change of the panel sends nothing and says why.
    const auto box = [](RobotWindows *robot, int motor, const QString &text) -> QCheckBox * {
        auto *tabs = robot->registerPanel()->findChild<QTabWidget *>();
        // The tab number is the motor number. The same box texts occur for several motors, so the
        // search stays within this motor's tab; it gives null when no box there has the text.
        tabs->setCurrentIndex(motor);
        for (QCheckBox *b : tabs->widget(motor)->findChildren<QCheckBox *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    };
    // Waits until the panel shows the internal controller. Without this starting point, the check
    // that the panel goes back to it after the refused click would prove nothing.
    QVERIFY(waitFor([&] { return box(r2, 2, QStringLiteral("Internal PI controller"))->isChecked(); }, 10000));
    QSignalSpy refused(r2->link(), &RobotLink::commandRefused);
    QSignalSpy sent(r2->link(), &RobotLink::commandSent);
    box(r2, 2, QStringLiteral("External controller"))->click();
    // The refusal is awaited first: once it has come, the click has been dealt with, and an empty
    // list of sent commands means something.
    QVERIFY(waitFor([&] { return !refused.isEmpty(); }, 5000));
    QVERIFY(sent.isEmpty());
    QVERIFY2(r2->registerPanel()->notice().contains(QStringLiteral("Not sent")), qPrintable(r2->registerPanel()->notice()));
    // The panel shows the robot's state again.
    QVERIFY(box(r2, 2, QStringLiteral("Internal PI controller"))->isChecked());

    // Another commander holds r2's lease: the panel names it, and the lease
    // is refused with its name.
    MqttClient other(clientSettings(QStringLiteral("operator2")));
    QString otherError;
    QVERIFY(other.start(&otherError));
    QVERIFY(waitFor([&] { return other.isConnected(); }, 10000));
    const QString otherCommands = QStringLiteral("qx31/r2/command/operator2");
    other.publish(otherCommands, R"({"v":1,"id":"x1","op":"lease"})", 1, false);
    QVERIFY(waitFor([&] { return r2->link()->lease() == RemoteRobot::Lease::HeldByOther; }, 10000));
    QVERIFY2(r2->registerPanel()->notice().contains(QStringLiteral("operator2 holds r2's command lease")),
        qPrintable(r2->registerPanel()->notice()));
    r2->toolBar()->findChild<QAction *>(QStringLiteral("leaseAction"))->trigger();
    QVERIFY(waitFor([&] { return r2->registerPanel()->notice().contains(QStringLiteral("Lease not taken")); }, 10000));
    QVERIFY2(r2->registerPanel()->notice().contains(QStringLiteral("operator2")), qPrintable(r2->registerPanel()->notice()));
    // Gives the lease back and waits until the desktop sees it free, because the end of this test
    // has the desktop take r2's lease itself.
    other.publish(otherCommands, R"({"v":1,"id":"x2","op":"release"})", 1, false);
    QVERIFY(waitFor([&] { return r2->link()->lease() == RemoteRobot::Lease::NotTaken; }, 10000));

    // Recorded as the local board is, the robot named; its tuning session
    // keeps the streamed samples.
    const QString recording = m_dir.filePath(QStringLiteral("r1-desk.csv"));
    // Started before the lease is taken, so that the commands sent under it are in the file that
    // is read back below.
    r1->record(recording);
    QVERIFY(r1->recorder()->isRecording());
    QVERIFY(r1->tuning()->history().count(0) > 0);

    // With the lease, the same change reaches the board, which reports it.
    QSignalSpy reported(r1->link(), &RobotLink::stateReported);
    // That nothing was sent has no signal to wait for, so the test waits for r1's connection to
    // begin and then a fixed quarter of FileWaitMs. By then the file's command must be neither
    // sent nor refused.
    QVERIFY(waitFor([&] { return r1Begun.count() > 0; }, 10000));
    QTest::qWait(TuningSession::FileWaitMs / 4);
    QVERIFY(!comCtrlIn(r1Refused));
    QVERIFY(!comCtrlIn(r1Sent));
    r1->toolBar()->findChild<QAction *>(QStringLiteral("leaseAction"))->trigger();
    QVERIFY(waitFor([&] { return r1->link()->lease() == RemoteRobot::Lease::Held; }, 10000));
    // The time limit is derived from the session's own FileWaitMs, so it grows along when that
    // constant is changed.
    QVERIFY(waitFor([&] { return comCtrlIn(r1Sent); }, TuningSession::FileWaitMs + 5000));
    QVERIFY(!comCtrlIn(r1Refused));
    QVERIFY(r1->toolBar()->findChild<QLabel *>(QStringLiteral("robotStatus"))->text().contains(QStringLiteral("commanding")));
    QCOMPARE(r1->toolBar()->findChild<QAction *>(QStringLiteral("leaseAction"))->text(), QStringLiteral("Release lease"));
    box(r1, 2, QStringLiteral("External controller"))->click();
    // The three values of a report are the register, the motor and the value: here MotorControl, 2
    // and ExternalController. A report is looked for, and not merely a sent command, to show that
    // the change reached the board.
    QVERIFY(waitFor([&] {
        for (const QList<QVariant> &state : std::as_const(reported)) {
            if (state.at(0).value<Board::Register>() == Board::Register::MotorControl
                && state.at(1).toUInt() == 2 && state.at(2).toInt() == Board::ExternalController)
                return true;
        }
        return false;
    }, 10000));

    // The tuning panel of the robot, and its Apply under the lease.
    QSignalSpy sent1(r1->link(), &RobotLink::commandSent);
    r1->openTuning();
    QVERIFY(r1->tuningPanel()->isVisible());
    QVERIFY(r1->tuningPanel()->windowTitle().startsWith(QStringLiteral("r1 \u2013 Tuning: Motor ")));
    // Only the motor and kp are compared below. 0.5 is exact in binary, so it equals 0.5f after
    // the conversion to float, whereas 0.02 would be rounded differently as a double and as a
    // float.
    r1->tuning()->applyGains(1, PiGains {0.5, 0.02});
    QVERIFY(waitFor([&] {
        for (const QList<QVariant> &command : std::as_const(sent1)) {
            const auto c = command.at(0).value<Board::RegisterCommand>();
            if (c.reg == Board::Register::Pid && c.motor == 1 && c.kp == 0.5f)
                return true;
        }
        return false;
    }, 10000));
    // The register panel has to follow gains that were applied from the tuning side.
    QCOMPARE(r1->registerPanel()->findChild<QTabWidget *>()->widget(1)->findChild<QDoubleSpinBox *>()->value(), 0.5);

    // The same action ends the recording, and it has to end before the file is read.
    r1->toolBar()->findChild<QAction *>(QStringLiteral("robotRecordAction"))->trigger();
    QVERIFY(!r1->recorder()->isRecording());
    QString error;
    const QList<RecordRow> rows = RecordReader::readAll(recording, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto count = [&rows](const std::function<bool(const RecordRow &)> &is) {
        return std::count_if(rows.begin(), rows.end(), is);
    };
    QVERIFY(count([](const RecordRow &r) { return r.event == RecordRow::Event::MessageA; }) > 0);
    // Exactly one, from the single click on r1's box. The click on r2 was not sent, and the tuning
    // file and the gains concern other registers.
    QCOMPARE(count([](const RecordRow &r) {
        return r.event == RecordRow::Event::Command && r.reg == Board::Register::MotorControl
            && r.motor == 2 && r.value == Board::ExternalController;
    }), 1);
    QCOMPARE(count([](const RecordRow &r) {
        return r.event == RecordRow::Event::Meta && r.name == QLatin1String("robot") && r.text == QLatin1String("r1");
    }), 1);

    // Closing the robot releases its lease: the agent says nobody holds it.
    MqttClient viewer(clientSettings(QStringLiteral("viewer")));
    QJsonObject lease;
    connect(&viewer, &MqttClient::messageReceived, this,
        [&](const QString &, const QByteArray &payload) { lease = FleetMessage::parseObject(payload); });
    QVERIFY(viewer.start(&error));
    viewer.subscribe(QStringLiteral("qx31/r1/lease"), 1);
    // The operator has to be seen as holder before the robot is closed, so that the change to
    // nobody is a real one. isNull() is true only for an explicit JSON null; a missing member is
    // undefined, so the empty object held before the first message would not pass for a released
    // lease.
    QVERIFY(waitFor([&] { return lease.value(QLatin1String("holder")).toString() == QLatin1String("operator"); }, 10000));
    r1->toolBar()->findChild<QAction *>(QStringLiteral("closeRobotAction"))->trigger();
    QCOMPARE(desk->robots().size(), 1);
    // Gone with the next turn of the event loop (QTRY's wait deletes it).
    QTRY_VERIFY_WITH_TIMEOUT(lease.value(QLatin1String("holder")).isNull(), 10000);
    // Nine entries less r1's: r2 moves up to 7, right after the separator.
    QCOMPARE(windowMenu->actions().size(), 8);
    QCOMPARE(windowMenu->actions().at(7)->text(), QStringLiteral("r2"));

    // The fleet view, from the dialog, has its Window menu entry; its row of
    // a robot online opens that robot's motor window.
    dialog->findChild<QPushButton *>(QStringLiteral("fleetViewButton"))->click();
    QVERIFY(desk->fleetView());
    QCOMPARE(windowMenu->actions().last()->text(), QStringLiteral("Fleet view"));
    // Emits the view's signal in place of a click on its row. r1 was closed above, so this request
    // has to open the robot anew and then bring its motor window to the front.
    emit desk->fleetView()->openMotorRequested(QStringLiteral("r1"), 2);
    // Closing r1 did away with the windows the old pointer led to, so it is fetched again before
    // use.
    r1 = desk->robotWindows(QStringLiteral("r1"));
    QVERIFY(r1);
    auto *mdi = qobject_cast<QMdiArea *>(m_window->centralWidget());
    QCOMPARE(mdi->activeSubWindow(), r1->motorWindow(2));
    // r2 is still open, so its existing window comes to the front and the number of robots stays
    // at two.
    emit desk->fleetView()->openMotorRequested(QStringLiteral("r2"), 1);
    QCOMPARE(mdi->activeSubWindow(), r2->motorWindow(1));
    QCOMPARE(desk->robots().size(), 2);

    // Closing the tool releases a lease it holds.
    QJsonObject lease2;
    // The viewer is still subscribed to r1's lease, hence the check of the topic. The first
    // handler stays connected as well and now also receives r2's messages, so the variable it
    // fills is of no more use from here on.
    connect(&viewer, &MqttClient::messageReceived, this, [&](const QString &topic, const QByteArray &payload) {
        if (topic == QLatin1String("qx31/r2/lease"))
            lease2 = FleetMessage::parseObject(payload);
    });
    viewer.subscribe(QStringLiteral("qx31/r2/lease"), 1);
    r2->toolBar()->findChild<QAction *>(QStringLiteral("leaseAction"))->trigger();
    QVERIFY(waitFor([&] { return lease2.value(QLatin1String("holder")).toString() == QLatin1String("operator"); }, 10000));
    // The dialog, desk and robot pointers are invalid from here on. The release is watched by the
    // viewer, a client apart from the window, which outlives it.
    m_window.reset();
    QVERIFY(waitFor([&] { return lease2.value(QLatin1String("holder")).isNull(); }, 10000));
}

void tst_RemoteUi::certificate()
{
    // A client certificate instead of a password: the broker takes its name
    // as the user's, and there is no password to store.
    m_window.reset(MainWindowProbe::createOnDouble(true));
    QVERIFY(m_window);
    BrokerDialog *dialog = openDialog(*m_window);
    QVERIFY(dialog);
    // The CA file switches TLS on in fill(), while user and password stay empty, so the name
    // "operator" in the message below can only come from the certificate.
    fill(dialog, m_engines.mqttCertSocket(), QString(), QString(), m_engines.path(QStringLiteral("ca.pem")));
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerCertFile"))->setText(m_engines.path(QStringLiteral("operator.pem")));
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerKeyFile"))->setText(m_engines.path(QStringLiteral("operator-key.pem")));
    dialog->findChild<QPushButton *>(QStringLiteral("connectButton"))->click();
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("robotList"));
    QVERIFY2(waitFor([&] { return list->count() == 2; }, 20000), qPrintable(dialog->message()));
    QVERIFY2(dialog->message().startsWith(QStringLiteral("Connected to %1 as operator.").arg(m_engines.mqttCertSocket())),
        qPrintable(dialog->message()));
    // With no password there is nothing to keep, so the message must not speak of the secret store
    // at all.
    QVERIFY(!dialog->message().contains(QStringLiteral("secret store")));
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("remote/broker/certFile")).toString(), m_engines.path(QStringLiteral("operator.pem")));
}

void tst_RemoteUi::noSecretStore()
{
    // The desktop's secret store gone: the connection is made all the same,
    // the password kept only while the tool runs, and said so.
    m_secrets.stopKeyring();
    // Waits until the service's name has no owner on the bus, so that the dialog meets a store
    // that is really gone and not one still shutting down.
    QVERIFY(waitFor([this] { return !m_secrets.hasOwner(QStringLiteral("org.freedesktop.secrets")); }, 10000));
    m_window.reset(MainWindowProbe::createOnDouble(true));
    QVERIFY(m_window);
    BrokerDialog *dialog = openDialog(*m_window);
    QVERIFY(dialog);
    // A different user from the earlier tests, so the name found in the settings below must have
    // been written by this connection.
    const QString password = m_engines.password(QStringLiteral("operator2"));
    fill(dialog, m_engines.mqttSocket(), QStringLiteral("operator2"), password, QString());
    dialog->findChild<QPushButton *>(QStringLiteral("connectButton"))->click();
    QVERIFY2(waitFor([&] { return dialog->message().contains(QStringLiteral("kept only while the tool runs")); }, 20000),
        qPrintable(dialog->message()));
    QVERIFY(dialog->message().startsWith(QStringLiteral("Connected to")));
    // The connection itself still has the password, although neither the store nor the settings
    // do.
    QCOMPARE(dialog->connection()->password(), password);
    QSettings settings;
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("remote/broker/username")).toString(), QStringLiteral("operator2"));
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(password.toUtf8()));
}

// Makes the application object and runs the slots. The moc output is included below because a
// class with Q_OBJECT that is defined in a source file needs it in the same translation unit.
QTEST_MAIN(tst_RemoteUi)
#include "tst_remoteui.moc"
