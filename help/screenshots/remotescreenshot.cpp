// Takes the help's and the README's screenshots of a robot opened through a
// broker beside the local board: the real main window, the local board the
// simulator scripts/screenshots starts, and robot17, a simulated board with
// its agent in a network namespace of its own, reached through a broker that
// scripts/engines starts; its password goes into a secret store of the
// program's own (GNOME Keyring on a D-Bus bus of its own), never the user's.
// Arguments: the folder to write to; with --dpr2 and --dark the same at
// device pixel ratio 2 (QT_SCALE_FACTOR) and under a dark palette, for
// looking at, not for the help.
#include "brokerdialog.h"
#include "engines.h"
#include "mainwindow.h"
#include "messageawidget.h"
#include "view.h"
#include "panelshot.h"
#include "registerwidget.h"
#include "remotedesk.h"
#include "robotnamespace.h"
#include "robotwindows.h"
#include "secretservice.h"
#include "waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));
    const PanelShot shot;

    SecretService secrets;
    Engines engines;
    QTemporaryDir dir;
    if (!secrets.start() || !engines.start() || !dir.isValid()) {
        std::fprintf(stderr, "the secret store or the engines did not start\n");
        return 1;
    }
    const QString passwordFile = dir.filePath(QStringLiteral("agent.password"));
    QFile password(passwordFile);
    password.open(QIODevice::WriteOnly);
    password.write(engines.password(QStringLiteral("agent")).toUtf8());
    password.close();
    const QString config = dir.filePath(QStringLiteral("robot17.ini"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[robot]\nlabel = robot17\n[mqtt]\nsocket = %1\nusername = agent\n"
                              "password_file = %2\n[recording]\nenabled = false\n"
                              "[health]\ninterval_minutes = 0\n"
                              "[commands]\naccept = true\nwithout_tls_on_loopback = true\n")
                   .arg(engines.mqttSocket(), passwordFile)
                   .toUtf8());
    file.close();
    RobotNamespace robot;
    if (!robot.isValid()) {
        std::fprintf(stderr, "no network namespace for the robot\n");
        return 1;
    }
    robot.startBoard({QStringLiteral("--rate"), QStringLiteral("500")});
    robot.startAgent({QStringLiteral("--config"), config}, dir.path());

    MainWindow window;
    window.resize(1366, 768);
    window.show();
    // The local board, where scripts/screenshots started its simulator.
    if (waitFor([&] { return window.statusBar()->currentMessage().contains("Connected"); }, 5000))
        window.findChild<RegisterWidget *>()->switchMonitoringOn();

    auto *desk = window.findChild<RemoteDesk *>();
    desk->showDialog();
    BrokerDialog *dialog = desk->dialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerSocket"))->setText(engines.mqttSocket());
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerUser"))->setText(QStringLiteral("operator"));
    dialog->findChild<QLineEdit *>(QStringLiteral("brokerPassword"))
        ->setText(engines.password(QStringLiteral("operator")));
    dialog->findChild<QLineEdit *>(QStringLiteral("databaseSocket"))->setText(engines.databaseSocket());
    dialog->connectToBroker();
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("robotList"));
    const QString listed = QStringLiteral("robot17 \u2013 online");
    if (!waitFor([&] { return !list->findItems(listed, Qt::MatchExactly).isEmpty(); }, 20000)) {
        std::fprintf(stderr, "robot17 was not listed: %s\n", qPrintable(dialog->message()));
        return 1;
    }
    list->setCurrentItem(list->findItems(listed, Qt::MatchExactly).first());
    waitFor([&] { return dialog->message().contains(QStringLiteral("secret store")); }, 6000);
    int failed = shot.save(*dialog, QStringLiteral("remotedialog"), dialog->sizeHint());
    dialog->findChild<QPushButton *>(QStringLiteral("openRobotButton"))->click();
    dialog->hide();

    RobotWindows *windows = desk->robotWindows(QStringLiteral("robot17"));
    waitFor([&] { return windows->link()->isOnline(); }, 10000);
    waitFor([&] { return windows->link()->lease() != RemoteRobot::Lease::Unknown; }, 5000);
    failed |= shot.save(*windows->registerPanel(), QStringLiteral("remoteviewing"), QSize(1100, 280));
    windows->toolBar()->findChild<QAction *>(QStringLiteral("leaseAction"))->trigger();
    if (!waitFor([&] {
            return windows->link()->lease() == RemoteRobot::Lease::Held
                && windows->motorWindow(3)->messageAWidget()->scopeView()->channel(1).samples.isEmpty() == false;
        }, 20000)) {
        std::fprintf(stderr, "robot17's lease (%d) or samples (%d) did not come: %s\n",
            int(windows->link()->lease()),
            int(windows->motorWindow(3)->messageAWidget()->scopeView()->channel(1).samples.size()),
            qPrintable(windows->registerPanel()->notice()));
        return 1;
    }
    // Until the set-point of the last motor has stepped (the simulator's
    // first step comes after 3 s, motor 3's 1.5 s later), and a second more.
    const auto &setPoints = windows->motorWindow(3)->messageAWidget()->scopeView()->channel(0).samples;
    waitFor([&] { return !setPoints.isEmpty() && setPoints.last().y() != 0; }, 15000);
    waitFor([] { return false; }, 1000);
    failed |= shot.save(window, QStringLiteral("remote"), QSize(1366, 768));
    return failed;
}
