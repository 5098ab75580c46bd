// The real tool with the real board library against simulator processes on
// loopback, when things go wrong: the board vanishes mid-stream, another
// process holds the tool's port, the stored address is unusable. The tool must
// run on without blocking, send nothing anywhere it should not, and work again
// once the cause is gone, without a restart. Binds the fixed ports 8899 and 8809.
#include "boardaddress.h"
#include "boardvalues.h"
#include "channel.h"
#include "connectionstatuswidget.h"
#include "kernelsocket.h"
#include "linkhealth.h"
#include "linkhealthwidget.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "popupmenu.h"
#include "qx31com.h"
#include "reconnectstate.h"
#include "registerwidget.h"
#include "view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>

namespace {

const QString notConnected = QStringLiteral("QX31View is not connected to QX31 I/O Board.");
const QString connectedText = QStringLiteral("QX31 reliability [Connected to 127.0.0.1]");
// Waits for another process are for an event, never for a time: generous, so
// that a loaded machine only takes longer.
constexpr int EventTimeoutMs = 30000;

// Every UDP datagram this process sends, by destination "address:port". The
// board library sends with sendto(); this definition stands in front of the C
// library's, so that a test can see where the tool sent anything at all.
QStringList sentTo;

} // namespace

extern "C" ssize_t sendto(
    int fd, const void *data, size_t size, int flags, const struct sockaddr *to, socklen_t length)
{
    using Real = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendto"));
    if (to && to->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(to);
        sentTo.append(QStringLiteral("%1:%2")
                          .arg(QHostAddress(ntohl(in->sin_addr.s_addr)).toString())
                          .arg(ntohs(in->sin_port)));
    }
    return real(fd, data, size, flags, to, length);
}

class TestReliabilityLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boardVanishesAndComesBack();
    void reconnectAfterRestart_data();
    void reconnectAfterRestart();
    void portTakenThenFree();
    void badStoredAddress_data();
    void badStoredAddress();

private:
    // A simulator process on 127.0.0.1:port, verbose; null if it did not start.
    QProcess *startSimulator(quint16 port);
    bool said(QProcess *process, const QString &text);
    qsizetype countSaid(QProcess *process, const QString &text);
    void createWindow();
    // A simulator and the tool connected to it, motor 0 streaming; null if the
    // simulator did not start or nothing arrived.
    QProcess *startStreamingBoard();
    QCheckBox *monitorBox(int motor) const;
    const MessageAWidget *motorWidget(int motor) const;
    // Chooses an entry of the status label's menu; `dialog` runs while the
    // address dialog is open.
    void chooseFromLabel(
        const QString &entryStart, const std::function<void(QDialog *)> &dialog = nullptr);
    // Runs `action` and records the title and text of each modal box it
    // opens, which is then closed.
    QStringList boxesDuring(const std::function<void()> &action);
    // Waits for a tick of the link health's timer at least lateMs after now
    // (on the health's clock), then for the tick after it; false if they did
    // not come.
    bool waitForHealthTicks(qint64 lateMs);

    std::vector<std::unique_ptr<QProcess>> processes;
    QHash<QProcess *, QString> output;
    MainWindow *window = nullptr;
};

void TestReliabilityLink::initTestCase()
{
    MainWindowProbe::useTestSettings();
}

void TestReliabilityLink::init()
{
    QSettings().clear();
    sentTo.clear();
}

void TestReliabilityLink::cleanup()
{
    delete window;
    window = nullptr;
    for (const auto &process : processes) {
        process->kill();
        process->waitForFinished(EventTimeoutMs);
    }
    processes.clear();
    output.clear();
}

QProcess *TestReliabilityLink::startSimulator(quint16 port)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(QX31SIM_PATH));
    process->setArguments({"--bind", "127.0.0.1", "--port", QString::number(port), "--firmware",
        "QX31 reliability", "--rate", "200", "-v"});
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start();
    if (!process->waitForStarted())
        return nullptr;
    QProcess *started = process.get();
    processes.push_back(std::move(process));
    QElapsedTimer clock;
    clock.start();
    while (!said(started, QStringLiteral("listening on"))) {
        if (started->state() == QProcess::NotRunning || clock.elapsed() > EventTimeoutMs)
            return nullptr;
        QTest::qWait(10);
    }
    return started;
}

bool TestReliabilityLink::said(QProcess *process, const QString &text)
{
    output[process] += QString::fromLocal8Bit(process->readAll());
    return output[process].contains(text);
}

qsizetype TestReliabilityLink::countSaid(QProcess *process, const QString &text)
{
    said(process, text);
    return output[process].count(text);
}

void TestReliabilityLink::createWindow()
{
    window = new MainWindow;
    window->resize(1000, 800);
    window->show();
}

QProcess *TestReliabilityLink::startStreamingBoard()
{
    QProcess *board = startSimulator(Board::boardPort);
    if (!board)
        return nullptr;
    createWindow();
    if (!QTest::qWaitFor([this] { return window->statusBar()->currentMessage() == connectedText; },
            EventTimeoutMs))
        return nullptr;
    monitorBox(0)->click();
    // The numbers are written while their tab shows.
    MainWindowProbe::motorWindow(*window, 0)->messageAWidget()->setCurrentIndex(1);
    const QLCDNumber *time = motorWidget(0)->valuesPanel()->timeLCD;
    if (!QTest::qWaitFor([time] { return time->value() > 0; }, EventTimeoutMs))
        return nullptr;
    return board;
}

QCheckBox *TestReliabilityLink::monitorBox(int motor) const
{
    return MainWindowProbe::registerBox(*window, motor, QStringLiteral("On"));
}

const MessageAWidget *TestReliabilityLink::motorWidget(int motor) const
{
    return MainWindowProbe::motorWindow(*window, motor)->messageAWidget();
}

void TestReliabilityLink::chooseFromLabel(
    const QString &entryStart, const std::function<void(QDialog *)> &dialog)
{
    auto *label = window->statusBar()->findChild<ConnectionStatusWidget *>();
    QVERIFY(label);
    bool chosen = false;
    const auto choose = [&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (!action->text().startsWith(entryStart))
                continue;
            chosen = true;
            if (dialog) {
                QTimer::singleShot(0, this, [&] {
                    auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                    QVERIFY(box);
                    dialog(box);
                });
            }
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        menu->close();
    };
    QVERIFY(withPopupMenu(
        this, [label] { QTest::mousePress(label, Qt::RightButton, {}, QPoint(5, 5)); }, choose));
    QVERIFY2(chosen, qPrintable(entryStart));
}

QStringList TestReliabilityLink::boxesDuring(const std::function<void()> &action)
{
    QStringList boxes;
    const auto look = [&boxes] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes.append(box->windowTitle() + u'|' + box->text());
            box->button(QMessageBox::Ok)->click();
        }
    };
    QTimer watcher;
    watcher.setInterval(5);
    connect(&watcher, &QTimer::timeout, this, look);
    watcher.start();
    action();
    // A box that the action queued opens before this marker runs, and is
    // looked at once more after it.
    bool marked = false;
    QTimer::singleShot(0, this, [&marked] { marked = true; });
    if (!QTest::qWaitFor([&marked] { return marked; }, EventTimeoutMs))
        boxes.append(QStringLiteral("(the event loop did not come back)"));
    look();
    return boxes;
}

bool TestReliabilityLink::waitForHealthTicks(qint64 lateMs)
{
    const auto *linkHealth = window->findChild<LinkHealth *>();
    if (!linkHealth)
        return false;
    const qint64 from = linkHealth->now();
    int ticks = 0;
    QMetaObject::Connection counting
        = connect(linkHealth, &LinkHealth::changed, this, [&ticks, linkHealth, from, lateMs] {
              if (ticks > 0 || linkHealth->now() - from >= lateMs)
                  ++ticks;
          });
    const bool came = QTest::qWaitFor([&ticks] { return ticks >= 2; }, EventTimeoutMs + lateMs);
    disconnect(counting);
    return came;
}

void TestReliabilityLink::boardVanishesAndComesBack()
{
    QProcess *board = startStreamingBoard();
    QVERIFY(board);
    const QLCDNumber *time = motorWidget(0)->valuesPanel()->timeLCD;

    // Killed mid-stream: no goodbye, no answers any more. What it sent before
    // is shown once the tool has read its socket empty and delivered it all.
    board->kill();
    QVERIFY(board->waitForFinished(EventTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(
        kernelSocket(Board::localPort).found && kernelSocket(Board::localPort).waitingBytes == 0,
        EventTimeoutMs);
    QCoreApplication::sendPostedEvents(window, MessageReceivedEvent::eventType);
    // Shown at the next refresh tick, after which the window goes idle.
    QTRY_VERIFY_WITH_TIMEOUT(!motorWidget(0)->refreshTimer()->isActive(), EventTimeoutMs);
    const double lastTime = time->value();

    // The tool runs on: its event loop keeps turning, a command to the
    // vanished board costs nothing, and the link stays as it was (no time-out,
    // no retry).
    int ticks = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&ticks] { ++ticks; });
    probe.start(10);
    monitorBox(1)->click();
    monitorBox(1)->click();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 50, EventTimeoutMs);
    QCOMPARE(window->statusBar()->currentMessage(), connectedText);
    QCOMPARE(time->value(), lastTime);

    // A board that comes back and the user's "Disconnect" then "Connect".
    QVERIFY(startSimulator(Board::boardPort));
    chooseFromLabel(QStringLiteral("Disconnect"));
    QCOMPARE(window->statusBar()->currentMessage(), notConnected);
    chooseFromLabel(QStringLiteral("Connect"));
    QTRY_COMPARE(window->statusBar()->currentMessage(), connectedText);
    QVERIFY(!monitorBox(0)->isChecked());
    monitorBox(0)->click();
    // Live again: the numbers move and the scope fills.
    QTRY_VERIFY(time->value() != lastTime);
    const double newTime = time->value();
    QTRY_VERIFY(time->value() > newTime);
    QTRY_VERIFY(motorWidget(0)->scopeView()->channel(0).samples.size() > 5);
}

void TestReliabilityLink::reconnectAfterRestart_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("off, as by default") << false;
    QTest::newRow("on") << true;
}

void TestReliabilityLink::reconnectAfterRestart()
{
    QFETCH(bool, enabled);
    setReconnectEnabled(enabled);
    QProcess *board = startStreamingBoard();
    QVERIFY(board);
    const QLCDNumber *time = motorWidget(0)->valuesPanel()->timeLCD;

    // Killed: the link's field warns and the motor's data is marked stale,
    // while the connection text stays.
    board->kill();
    QVERIFY(board->waitForFinished(EventTimeoutMs));
    const qsizetype sentAtKill = sentTo.size();
    const auto *health = window->findChild<LinkHealthWidget *>();
    QVERIFY(health);
    QTRY_VERIFY_WITH_TIMEOUT(health->isWarning(), EventTimeoutMs);
    MessageAWindow *motor0 = MainWindowProbe::motorWindow(*window, 0);
    QTRY_COMPARE(motor0->windowTitle(), QStringLiteral("Motor 0 (no data)"));
    QVERIFY(!motorWidget(0)->valuesPanel()->isEnabled());
    QCOMPARE(window->statusBar()->currentMessage(), connectedText);

    // Restarted, it knows nothing of the tool and streams nothing.
    QProcess *restarted = startSimulator(Board::boardPort);
    QVERIFY(restarted);
    if (enabled) {
        QTRY_VERIFY_WITH_TIMEOUT(
            said(restarted, QStringLiteral("MMONITOR motor 0 state 1")), EventTimeoutMs);
        QVERIFY(said(restarted, QStringLiteral("firmware version request")));
        QTRY_VERIFY_WITH_TIMEOUT(!health->isWarning(), EventTimeoutMs);
        QTRY_COMPARE(motor0->windowTitle(), QStringLiteral("Motor 0"));
        QVERIFY(motorWidget(0)->valuesPanel()->isEnabled());
        QTRY_VERIFY(monitorBox(0)->isChecked());
        const double first = time->value();
        QTRY_VERIFY(time->value() != first);
    } else {
        // Each health tick asks a board silent for the reconnect period, right
        // after it has updated the figures. Once a tick has come that late,
        // the next one proves that nothing was sent.
        QVERIFY(waitForHealthTicks(ReconnectState::silentAfterMs));
        QCOMPARE(sentTo.size(), sentAtKill);
        QVERIFY(!said(restarted, QStringLiteral("firmware version request")));
        QVERIFY(health->isWarning());
    }
}

void TestReliabilityLink::portTakenThenFree()
{
    QVERIFY(startSimulator(Board::boardPort));
    QProcess *holder = startSimulator(Board::localPort);
    QVERIFY2(holder, "the port holder did not start");

    const QStringList boxes = boxesDuring([this] { createWindow(); });
    QCOMPARE(boxes, QStringList {QStringLiteral("Error|Could not bind to UDP port 8899")});
    QCOMPARE(window->statusBar()->currentMessage(), notConnected);
    QVERIFY2(sentTo.isEmpty(), qPrintable(sentTo.join(u' ')));

    // The holder gets all of its traffic: nothing is shared with the tool.
    qx31com_Counters before;
    qx31com_getCounters(&before);
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const QByteArray request = QByteArray::fromHex("5158010100000000");
    for (int i = 0; i < 50; ++i)
        peer.writeDatagram(request, QHostAddress::LocalHost, Board::localPort);
    QTRY_COMPARE(countSaid(holder, QStringLiteral("firmware version request")), 50);
    qx31com_Counters after;
    qx31com_getCounters(&after);
    QCOMPARE(after.received + after.rejected + after.foreign,
        before.received + before.rejected + before.foreign);

    // The tool stays usable while unbound.
    monitorBox(2)->click();
    QVERIFY(sentTo.isEmpty());

    // Freed, the port binds at the next "Connect", and the board answers.
    holder->kill();
    QVERIFY(holder->waitForFinished(EventTimeoutMs));
    QVERIFY(boxesDuring([this] { chooseFromLabel(QStringLiteral("Connect")); }).isEmpty());
    QTRY_COMPARE(window->statusBar()->currentMessage(), connectedText);

    // Now the tool holds it, exclusively: another process cannot bind it.
    QProcess intruder;
    intruder.start(QStringLiteral(QX31SIM_PATH),
        {"--bind", "127.0.0.1", "--port", QString::number(Board::localPort)});
    QVERIFY(intruder.waitForFinished(EventTimeoutMs));
    QCOMPARE(intruder.exitCode(), 2);
    QVERIFY(QString::fromLocal8Bit(intruder.readAllStandardError()).contains("cannot listen"));
}

void TestReliabilityLink::badStoredAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("octet above 255") << QStringLiteral("999.1.1.1");
    QTest::newRow("a name") << QStringLiteral("localhost");
    QTest::newRow("with a port") << QStringLiteral("127.0.0.1:80");
    QTest::newRow("10000 characters") << QString(10000, u'7');
    QTest::newRow("outside Latin-1") << QStringLiteral("127.0.0.\u0661");
    QTest::newRow("fullwidth digits") << QStringLiteral("\uff11\uff12\uff17.0.0.1");
    // The library reads a C string: it would see only what comes before the NUL.
    QTest::newRow("embedded NUL") << QString::fromLatin1("127.0.0.1\0junk", 14);
    // Beyond a line edit's default limit: the dialog still shows all of it.
    QTest::newRow("40000 characters") << QString(40000, u'1');
}

void TestReliabilityLink::badStoredAddress()
{
    QFETCH(QString, address);
    QProcess *board = startSimulator(Board::boardPort);
    QVERIFY(board);
    setBoardAddress(address);

    createWindow();
    // The library sends on the caller's thread: what a tick of the tool's
    // timers would send is sent once the tick has passed.
    QVERIFY(waitForHealthTicks(0));
    QVERIFY2(sentTo.isEmpty(), qPrintable(sentTo.join(u' ')));
    QCOMPARE(window->statusBar()->currentMessage(), notConnected);
    QVERIFY(!said(board, QStringLiteral("firmware version request")));
    // The user works on; nothing goes anywhere.
    monitorBox(3)->click();
    chooseFromLabel(QStringLiteral("Connect"));
    QVERIFY(waitForHealthTicks(0));
    QVERIFY2(sentTo.isEmpty(), qPrintable(sentTo.join(u' ')));

    // A good address saved in the dialog connects at once.
    chooseFromLabel(QStringLiteral("Address: "), [&address](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        QCOMPARE(edit->text(), address);
        edit->setText(QStringLiteral("127.0.0.1"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    });
    QTRY_COMPARE(window->statusBar()->currentMessage(), connectedText);
    QVERIFY(said(board, QStringLiteral("firmware version request")));
    sentTo.removeDuplicates();
    QCOMPARE(sentTo, QStringList {QStringLiteral("127.0.0.1:8809")});
}

QTEST_MAIN(TestReliabilityLink)
#include "tst_reliabilitylink.moc"
