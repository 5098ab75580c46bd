/*
 * Runs a real MainWindow against Qx31ComDouble, which records the calls the window makes to the
 * board library and can play messages from the board. Tests act through slots, menu actions or
 * clicks and compare the recorded calls; in the other direction they inject a message, deliver the
 * posted events and look at the widgets. The record, the settings and the Actions instance are
 * shared between tests, and init() clears the first two. Constructing a window already makes
 * calls, so a test clears the record just before the step it measures.
 */
#include "actions.h"
#include "boardvalues.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "qx31comdouble.h"
#include "registerwidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <thread>

namespace {

const QString disconnectedText = QStringLiteral("QX31View is not connected to QX31 I/O Board.");

// The library calls other than the periodic update, in order.
QList<Qx31ComDouble::Call> linkCalls()
{
    QList<Qx31ComDouble::Call> result;
    for (const Qx31ComDouble::Call &call : Qx31ComDouble::calls()) {
        // A timer makes these calls at moments a test cannot predict; left in, they would shift
        // the indexes the tests use.
        if (call.name != QLatin1String("update"))
            result.append(call);
    }
    return result;
}

// Applies the same filter as linkCalls(), so an index means the same call in both lists.
QStringList linkCallNames()
{
    QStringList names;
    for (const Qx31ComDouble::Call &call : linkCalls())
        names.append(call.name);
    return names;
}

} // namespace

using namespace MainWindowProbe;

// Qt Test runs initTestCase() once and init() before each test function and each data row, so no
// test may count on what another left behind.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startUpCallsInOrder();
    void bindFailureShowsErrorBeforeWindow();
    void addressReadAtEveryAttempt();
    void registerSlotsPassArgumentsUnchanged();
    void updateTimerServicesLibrary();
    void updateTimerRunsWhileMessagesWait();
    void destructionClosesOnce();
    void menus();
    void windowMenuActsOnMdiArea();
    void about();
    void help();
    void helpDocumentFound_data();
    void helpDocumentFound();
    void registerClickReachesLibrary();
    void reportedStatesReachPanel();
    void disconnectSendsMonitoringOffAfterClose();
    void registerDock();
};

void TestMainWindow::initTestCase()
{
    // Has to come before init(), which empties whatever store a default QSettings names.
    MainWindowProbe::useTestSettings();
}

void TestMainWindow::init()
{
    QSettings().clear();
    // The bind failure test leaves its result of 0 set and relies on this reset to undo it for the
    // tests after it.
    Qx31ComDouble::reset();
}

void TestMainWindow::startUpCallsInOrder()
{
    // Stored before the window exists, because the constructor already connects.
    QSettings().setValue(QStringLiteral("qx31Address"), QStringLiteral("127.0.0.7"));
    MainWindow window;

    // Start-up records two closes, a later establishConnection() one. The address call is
    // therefore at index 4 here and at index 3 after a reconnect.
    QCOMPARE(linkCallNames(),
        QStringList(
            {"close", "close", "setMessageReceivedCallback", "bind", "setAddress", "send_RFV"}));
    const QList<Qx31ComDouble::Call> calls = linkCalls();
    QCOMPARE(calls[2].args, QVariantList({true}));
    // 8899 is the local port that is bound; 8809, in the next call, is the port on the board's
    // address.
    QCOMPARE(calls[3].args, QVariantList({8899}));
    QCOMPARE(calls[4].args, QVariantList({QByteArray("127.0.0.7"), 8809}));
    QVERIFY(Qx31ComDouble::hasCallback());
    QCOMPARE(window.statusBar()->currentMessage(), disconnectedText);
}

void TestMainWindow::bindFailureShowsErrorBeforeWindow()
{
    Qx31ComDouble::setBindResult(0);
    bool boxSeen = false;
    MainWindow *constructed = nullptr;
    // The constructor blocks in the message box, so the check is queued beforehand and runs inside
    // the box's own event loop. Closing the box lets the constructor go on.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        boxSeen = true;
        QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(box->text(), QStringLiteral("Could not bind to UDP port 8899"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        // The pointer is set after the constructor returns, so null here proves that the box
        // appears during construction.
        QVERIFY(!constructed);
        box->button(QMessageBox::Ok)->click();
    });
    MainWindow window;
    constructed = &window;
    QVERIFY(boxSeen);
    QVERIFY(!window.isVisible());
    // Skips the two closes and the callback. The failed bind does not end the attempt: the address
    // is still set and the firmware version still requested.
    QCOMPARE(linkCallNames().mid(3), QStringList({"bind", "setAddress", "send_RFV"}));
    QCOMPARE(window.statusBar()->currentMessage(), disconnectedText);
}

void TestMainWindow::addressReadAtEveryAttempt()
{
    MainWindow window;
    QCOMPARE(linkCalls()[4].args.first().toByteArray(), QByteArray("127.0.0.1"));

    QSettings().setValue(QStringLiteral("qx31Address"), QStringLiteral("127.0.0.2"));
    Qx31ComDouble::clearCalls();
    window.establishConnection();
    QCOMPARE(linkCallNames(),
        QStringList({"close", "setMessageReceivedCallback", "bind", "setAddress", "send_RFV"}));
    QCOMPARE(linkCalls()[3].args, QVariantList({QByteArray("127.0.0.2"), 8809}));

    QSettings().remove(QStringLiteral("qx31Address"));
    Qx31ComDouble::clearCalls();
    window.establishConnection();
    QCOMPARE(linkCalls()[3].args, QVariantList({QByteArray("127.0.0.1"), 8809}));
}

void TestMainWindow::registerSlotsPassArgumentsUnchanged()
{
    MainWindow window;
    // The same five calls are expected before and after the firmware message that makes the
    // connection, so the slots do not hold commands back while disconnected.
    for (bool connected : {false, true}) {
        if (connected) {
            Qx31ComDouble::receiveFirmware("QX31 test");
            // The message reaches the window as a posted event; without this line the second round
            // would still run disconnected.
            QCoreApplication::sendPostedEvents(&window);
        }
        Qx31ComDouble::clearCalls();
        // Invoked by name, so a renamed slot or a changed parameter type makes invokeMethod()
        // return false.
        QVERIFY(QMetaObject::invokeMethod(
            &window, "on_registerWidget_comCtrlStateChanged", Q_ARG(uint, 3)));
        QVERIFY(QMetaObject::invokeMethod(
            &window, "on_registerWidget_mCtrlStateChanged", Q_ARG(uint, 7), Q_ARG(uint, 2)));
        QVERIFY(QMetaObject::invokeMethod(
            &window, "on_registerWidget_mMonitorStateChanged", Q_ARG(uint, 1), Q_ARG(uint, 5)));
        QVERIFY(QMetaObject::invokeMethod(&window, "on_registerWidget_setPIParam", Q_ARG(uint, 2),
            Q_ARG(float, 1.5f), Q_ARG(float, -0.001f), Q_ARG(float, 0.25f)));
        QVERIFY(QMetaObject::invokeMethod(
            &window, "on_registerWidget_setAccelLimitsEnabled", Q_ARG(bool, false)));

        const QList<Qx31ComDouble::Call> calls = linkCalls();
        QCOMPARE(calls.size(), 5);
        QCOMPARE(calls[0].name, QStringLiteral("send_SetCOMCTRL"));
        QCOMPARE(calls[0].args, QVariantList({3u}));
        QCOMPARE(calls[1].args, QVariantList({7u, 2u}));
        QCOMPARE(calls[2].args, QVariantList({1u, 5u}));
        QCOMPARE(calls[3].name, QStringLiteral("send_SetPID"));
        QCOMPARE(calls[3].args, QVariantList({2u, 1.5f, -0.001f, 0.25f}));
        // QVariant compares a float and a double by value, so the check above would pass even if
        // the gain had been widened to double. The type is checked on its own.
        QCOMPARE(calls[3].args[2].metaType(), QMetaType::fromType<float>());
        QCOMPARE(calls[4].args, QVariantList({false}));
    }
}

void TestMainWindow::updateTimerServicesLibrary()
{
    MainWindow window;
    // The window has a second timer, for health. findChild() returns the first match, so this
    // relies on the update timer being created first.
    auto *timer = window.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 10);
    QVERIFY(!timer->isSingleShot());

    // The library is still serviced after the connection is closed, and these updates bring no
    // other call with them.
    window.closeConnection();
    Qx31ComDouble::clearCalls();
    QTRY_VERIFY(Qx31ComDouble::callNames().count(QStringLiteral("update")) >= 1);
    QVERIFY(linkCalls().isEmpty());
}

// The update timer ticks while updates announce messages, stops at the first
// that finds none and starts again when the library's own thread says that
// messages wait.
void TestMainWindow::updateTimerRunsWhileMessagesWait()
{
    MainWindow window;
    auto *timer = window.findChild<QTimer *>();
    QVERIFY(timer);
    // Counts in the unfiltered list, since linkCalls() drops just these calls.
    const auto updates = [] { return Qx31ComDouble::callNames().count(QStringLiteral("update")); };
    // Lets the updates from start-up run out, so the count below begins from an idle window.
    QTRY_VERIFY(!timer->isActive());
    Qx31ComDouble::clearCalls();
    // Idle, the tool wakes for its health timer only, which reads the
    // counters and updates nothing: through one of its ticks, no update.
    QTimer *health = nullptr;
    for (QTimer *t : window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (t != timer && t->isActive())
            health = t;
    }
    QVERIFY(health);
    QSignalSpy healthTicks(health, &QTimer::timeout);
    // Twice the interval leaves room for one full tick wherever in its period the timer stands
    // now.
    QVERIFY(healthTicks.wait(2 * health->interval()));
    QCOMPARE(updates(), 0);
    QVERIFY(!timer->isActive());

    // Kinds the tool ignores, so that nothing else changes.
    const int ignored = Board::FirmwareVersionMessage + 1;
    for (int i = 0; i < 3; ++i)
        Qx31ComDouble::announceAtUpdate(ignored, 0);
    // The thread has ended before this one runs its event loop again, so the timer can restart
    // only through a notice queued from the other thread.
    std::thread([] { Qx31ComDouble::announce(Board::MessagesWaiting, 0); }).join();
    // Waiting for an update first is needed: the timer is still stopped at this point, and the
    // next check alone would pass before it had restarted.
    QTRY_VERIFY(updates() > 0);
    QTRY_VERIFY(!timer->isActive());
    // One update announced the three, the next found nothing.
    QCOMPARE(updates(), 2);
    QCOMPARE(timer->interval(), 10);
}

void TestMainWindow::destructionClosesOnce()
{
    // On the heap, so that the test decides when the destructor runs and can watch the signal it
    // emits.
    auto *window = new MainWindow;
    Qx31ComDouble::receiveFirmware("QX31");
    QCoreApplication::sendPostedEvents(window);
    QSignalSpy spy(window, &MainWindow::disconnected);
    // The status label must still exist when disconnected() arrives.
    auto *label = window->statusBar()->findChild<QLabel *>();
    QVERIFY(label);
    bool labelAlive = false;
    // Searches the status bar again and compares addresses, so a label already destroyed is not
    // touched.
    connect(window, &MainWindow::disconnected, this,
        [&] { labelAlive = window->statusBar()->findChild<QLabel *>() == label; });
    Qx31ComDouble::clearCalls();
    delete window;
    QCOMPARE(spy.size(), 1);
    QVERIFY(labelAlive);
    QCOMPARE(linkCallNames().first(), QStringLiteral("close"));
}

void TestMainWindow::menus()
{
    MainWindow window;
    const QList<QAction *> bar = window.menuBar()->actions();
    QStringList texts;
    for (QAction *action : bar)
        texts.append(action->text());
    QCOMPARE(texts, QStringList({"&View", "&Window", "About", "Help"}));
    // About and Help are plain actions on the bar, with no menu to open.
    QVERIFY(!bar[2]->menu());
    QVERIFY(!bar[3]->menu());

    Actions &actions = Actions::instance();
    const QList<QAction *> view = bar[0]->menu()->actions();
    QCOMPARE(view.size(), 5);
    QCOMPARE(view[0], &actions.registerAction);
    QCOMPARE(view[0]->text(), QStringLiteral("&Register"));
    // The register entry comes first, so motor 0 is at index 1 and motor 3 at index 4.
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        QCOMPARE(view[motor + 1], actions.messageAActions[motor]);
        QCOMPARE(view[motor + 1]->text(), QStringLiteral("Message A motor %1").arg(motor));
    }
    for (QAction *action : view)
        QVERIFY(action->isCheckable());

    struct Expected
    {
        const char *text;
        QKeySequence shortcut;
        const char *tip;
    };
    // The rows stand in menu order, as row i is compared with action i.
    const Expected expected[] = {
        {"Cl&ose", QKeySequence(QStringLiteral("Ctrl+F4")), "Close the active window"},
        {"Close &All", QKeySequence(), "Close all the windows"},
        {"&Tile", QKeySequence(), "Tile the windows"},
        {"&Cascade", QKeySequence(), "Cascade the windows"},
        {"Ne&xt", QKeySequence(QKeySequence::NextChild), "Move the focus to the next window"},
        {"Pre&vious", QKeySequence(QKeySequence::PreviousChild),
            "Move the focus to the previous window"},
    };
    const QList<QAction *> windowActions = bar[1]->menu()->actions();
    QCOMPARE(windowActions.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(windowActions[i]->text(), QString::fromLatin1(expected[i].text));
        QCOMPARE(windowActions[i]->shortcut(), expected[i].shortcut);
        QCOMPARE(windowActions[i]->statusTip(), QString::fromLatin1(expected[i].tip));
        QVERIFY(!windowActions[i]->isCheckable());
        QVERIFY(!windowActions[i]->isSeparator());
    }
}

void TestMainWindow::windowMenuActsOnMdiArea()
{
    MainWindow window;
    auto *mdi = qobject_cast<QMdiArea *>(window.centralWidget());
    QVERIFY(mdi);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Extra plain windows, so the actions have something to act on whatever
    // else the MDI area holds.
    QList<QMdiSubWindow *> extra;
    for (int i = 0; i < 2; ++i) {
        QMdiSubWindow *sub = mdi->addSubWindow(new QWidget);
        sub->show();
        extra.append(sub);
    }
    Actions &actions = Actions::instance();

    mdi->setActiveSubWindow(extra[0]);
    actions.nextAction.trigger();
    // Which window comes next depends on what else the area holds, so the test asks only that the
    // focus moved and that Previous brings it back.
    QVERIFY(mdi->activeSubWindow() != extra[0]);
    actions.previousAction.trigger();
    QCOMPARE(mdi->activeSubWindow(), extra[0]);

    actions.cascadeAction.trigger();
    const QPoint cascaded = extra[1]->pos();
    actions.tileAction.trigger();
    // Either sign of a new layout will do, since tiling may happen to leave this window where the
    // cascade had put it.
    QVERIFY(extra[1]->pos() != cascaded || extra[0]->size() != extra[1]->size());

    mdi->setActiveSubWindow(extra[1]);
    actions.closeAction.trigger();
    // Closing may delete the window or just hide it. The list is asked first, so isHidden() is not
    // called on a deleted window.
    QVERIFY(!mdi->subWindowList().contains(extra[1]) || extra[1]->isHidden());

    actions.closeAllAction.trigger();
    for (QMdiSubWindow *sub : mdi->subWindowList())
        QVERIFY(sub->isHidden());
}

void TestMainWindow::about()
{
    MainWindow window;
    bool boxSeen = false;
    // Queued before the trigger, which does not return until the box is closed.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        boxSeen = true;
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->windowTitle(), QStringLiteral("About"));
        QCOMPARE(box->text(), QStringLiteral("QX31View 1.0.3 Build 20130923"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    Actions::instance().aboutAction.trigger();
    QVERIFY(boxSeen);
}

void TestMainWindow::help()
{
#ifdef Q_OS_WIN
    // HTML Help opens the compiled document, which the build puts beside bin/
    // as an installation does.
    QCOMPARE(helpFilePath(),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../help/QX31View_en.chm"));
    QVERIFY2(QFileInfo::exists(helpFilePath()), qPrintable(helpFilePath()));
#else
    // Compared as text, so the ".." has to stay in the path as it is.
    QCOMPARE(helpFilePath(),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../help/QX31View_en.html"));

    MainWindow window;
    // A missing document leaves the tool as it was, however often asked.
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-help.html"));
    window.showHelpDocument(missing);
    window.showHelpDocument(missing);
    QVERIFY(!window.findChild<QTextBrowser *>());

    // The build tree holds the document beside bin/ as an installation does.
    QVERIFY2(QFileInfo::exists(helpFilePath()), qPrintable(helpFilePath()));
    Actions::instance().helpAction.trigger();
    auto *browser = window.findChild<QTextBrowser *>();
    QVERIFY(browser);
    QVERIFY(browser->isVisible());
    QVERIFY(browser->isWindow());
    QVERIFY(browser->toPlainText().contains(QStringLiteral("QX31View")));
    Actions::instance().helpAction.trigger();
    // A second request reuses the browser already open instead of adding another.
    QCOMPARE(window.findChildren<QTextBrowser *>().size(), 1);
#endif
}

// The build tree keeps the help in help/ beside bin/; an installation by the
// GNU layout under share/qx31view/help, which the program finds from its own
// folder wherever the installation's prefix is.
void TestMainWindow::helpDocumentFound_data()
{
    QTest::addColumn<QString>("document");
#ifdef Q_OS_WIN
    // HTML Help's document, in help/ beside bin/ there when installed too.
    QTest::newRow("beside bin/") << QStringLiteral("help/QX31View_en.chm");
#else
    QTest::newRow("beside bin/") << QStringLiteral("help/QX31View_en.html");
    QTest::newRow("installed") << QStringLiteral("share/qx31view/help/QX31View_en.html");
#endif
}

void TestMainWindow::helpDocumentFound()
{
    QFETCH(QString, document);
    const QTemporaryDir prefix;
    const QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    // Creates the folders above the document, for example share/qx31view/help in the installed
    // case.
    QVERIFY(root.mkpath(QFileInfo(document).path()));
    QFile file(root.filePath(document));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The temporary bin folder takes the place of the program's own folder.
    const QString found = helpDocumentPath(root.filePath(QStringLiteral("bin")));
    // Canonical paths resolve ".." and links, so two spellings of one file compare equal. A path
    // that does not exist gives an empty string and fails.
    QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}

void TestMainWindow::registerClickReachesLibrary()
{
    MainWindow window;
    window.show();
    QCheckBox *external = registerBox(window, 1, QStringLiteral("External controller"));
    QVERIFY(external);
    Qx31ComDouble::clearCalls();
    // click() emits the signals of a user's click, which setChecked() would not do in full.
    external->click();
    QCOMPARE(linkCallNames(), QStringList({"send_SetMCTRL"}));
    // Motor 1, with the external controller as control state 2.
    QCOMPARE(linkCalls()[0].args, QVariantList({1u, 2u}));
}

void TestMainWindow::reportedStatesReachPanel()
{
    MainWindow window;
    QCheckBox *monitor = registerBox(window, 2, QStringLiteral("On"));
    QVERIFY(monitor);
    QVERIFY(!monitor->isChecked());
    QCOMPARE(tabColour(window, 2), QColor(Qt::red));

    Qx31ComDouble::clearCalls();
    Qx31ComDouble::receiveMMonitor(2, 1);
    QCoreApplication::sendPostedEvents(&window);
    QVERIFY(monitor->isChecked());
    QCOMPARE(tabColour(window, 2), QColor(Qt::green));
    // Unlike the control states below, a reported monitoring state is sent back: motor 2 reports
    // 1, and 1 goes out for motor 2.
    QCOMPARE(linkCallNames(), QStringList({"takeFirst_SetMMONITOR", "send_SetMMONITOR"}));
    QCOMPARE(linkCalls()[1].args, QVariantList({2u, 1u}));

    // Reported control and COM control states are shown, not sent back.
    Qx31ComDouble::clearCalls();
    Qx31ComDouble::receiveMCtrl(3, 3);
    Qx31ComDouble::receiveComCtrl(0);
    QCoreApplication::sendPostedEvents(&window);
    QCOMPARE(linkCallNames(), QStringList({"takeFirst_SetMCTRL", "takeFirst_SetCOMCTRL"}));
    // State 3 for motor 3 has to check this box. The character is the proportional sign, built
    // from its code point.
    QVERIFY(registerBox(
        window, 3, QStringLiteral("Speed set-point %1 Control value").arg(QChar(0x221D)))
                ->isChecked());
    const auto boxes = window.findChild<RegisterWidget *>()->findChildren<QCheckBox *>();
    const auto disabled = std::find_if(boxes.begin(), boxes.end(),
        [](QCheckBox *box) { return box->text() == QLatin1String("Disabled"); });
    QVERIFY(disabled != boxes.end());
    QVERIFY((*disabled)->isChecked());
}

void TestMainWindow::disconnectSendsMonitoringOffAfterClose()
{
    MainWindow window;
    window.show();
    QCheckBox *monitor = registerBox(window, 1, QStringLiteral("On"));
    monitor->click();
    QVERIFY(monitor->isChecked());
    Qx31ComDouble::clearCalls();
    window.closeConnection();
    QVERIFY(!monitor->isChecked());
    // Unchecking the box during the close sends monitoring off, after the close call. Motor 1
    // alone was on, so the other motors cause no call.
    QCOMPARE(linkCallNames(), QStringList({"close", "send_SetMMONITOR"}));
    QCOMPARE(linkCalls()[1].args, QVariantList({1u, 0u}));
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QCOMPARE(tabColour(window, motor), QColor(Qt::red));
}

void TestMainWindow::registerDock()
{
    MainWindow window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *dock = window.findChild<RegisterWidget *>();
    QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    QCOMPARE(dock->allowedAreas(), Qt::BottomDockWidgetArea);
    QVERIFY(dock->features().testFlag(QDockWidget::DockWidgetFloatable));
    QAction &registerAction = Actions::instance().registerAction;
    QVERIFY(registerAction.isChecked());

    // Docking again has to end at the bottom, the one area allowed.
    dock->setFloating(true);
    QVERIFY(dock->isFloating());
    dock->setFloating(false);
    QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);

    dock->close();
    // The action follows the dock even when the dock is closed by itself; were it still checked,
    // the next trigger would hide the dock instead of showing it.
    QVERIFY(!registerAction.isChecked());
    registerAction.trigger();
    QVERIFY(dock->isVisible());
    QVERIFY(registerAction.isChecked());
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
