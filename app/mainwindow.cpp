/*
 * Builds the tool's window and ties its widgets to one board session. The constructor makes the
 * main widgets, brings them into the disconnected state, connects the session's listeners and only
 * then opens the link. Input from the register panel goes to the session through slots connected
 * here, and the board's answers come back through the session's signals. A 10 ms timer services
 * the session while messages flow, and a 250 ms timer checks the link's health.
 */
#include "mainwindow.h"

#include "actions.h"
#include "boardaddress.h"
#include "boardsession.h"
#include "connectionstatuswidget.h"
#include "helpbrowser.h"
#include "keysetup.h"
#include "linkhealthwidget.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "noanswernotice.h"
#include "recorder.h"
#include "refreshclock.h"
#include "registerwidget.h"
#include "toolbaricons.h"
#include "tuningsession.h"
#include "viewmenu.h"
#include "windowmenu.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

MainWindow *mainWindowInstance = nullptr;

namespace {
const char versionText[] = "1.0.3 Build 20130923";
}

// The order of the calls matters. The status label is connected before closeConnection(), so it
// hears the first disconnected(); the register dock is connected after it, so a box that changes
// then sends no command. connectSession() comes before establishConnection(), or listeners could
// miss the first reports. The class declares session before tuningSession, whose constructor takes
// it.
MainWindow::MainWindow()
    : QMainWindow(nullptr)
    , updateTimer(new QTimer(this))
    , mdiArea(new QMdiArea(this))
    , registerWidget(new RegisterWidget)
    , messageAWindows {}
    , session(new BoardSession(messageReceivedCallback, this, this))
    , recorder(new Recorder(this))
    , tuningSession(new TuningSession(session, this))
{
    mainWindowInstance = this;
    setCentralWidget(mdiArea);
    createMenus();
    createRegisterDock();
    createMotorWindows();
    createStatusLabel();

    // The whole tool starts disconnected, then services the library and
    // connects at once with the stored address, before the window is shown.
    closeConnection();
    startUpdateTimer();
    connectRegisterDock();
    connectSession();
    connectHelpActions();
    establishConnection();
    connectWindowMenu();
    createLinkHealth();
    createRecording();
    createTuning();
    createMonitorAll();
    createRemote();
    new KeySetup(this);
}

void MainWindow::createMenus()
{
    Actions &actions = Actions::instance();
    menuBar()->addMenu(new ViewMenu(this));
    menuBar()->addMenu(new WindowMenu(this));
    menuBar()->addAction(&actions.aboutAction);
    menuBar()->addAction(&actions.helpAction);
}

void MainWindow::createRegisterDock()
{
    registerWidget->setAllowedAreas(Qt::BottomDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, registerWidget);
}

void MainWindow::createMotorWindows()
{
    // One refresh timer for the four windows: one wake-up per period.
    auto *refreshClock = new RefreshClock(this);
    // The index is the motor number: the stale marks and the tuning panel find a motor's window by
    // it.
    for (unsigned int motor = 0; motor < Board::motorCount; ++motor) {
        messageAWindows[motor] = new MessageAWindow(mdiArea, motor);
        messageAWindows[motor]->messageAWidget()->setRefreshClock(refreshClock);
        mdiArea->addSubWindow(messageAWindows[motor]);
        messageAWindows[motor]->show();
        // As the register panel's monitoring boxes start.
        messageAWindows[motor]->setMonitoring(false);
    }
    mdiArea->tileSubWindows();
}

void MainWindow::createStatusLabel()
{
    // Reached only through these connections once it sits in the status bar.
    auto *statusWidget = new ConnectionStatusWidget(nullptr);
    connect(this, &MainWindow::connected, statusWidget, &ConnectionStatusWidget::connected);
    connect(this, &MainWindow::disconnected, statusWidget, &ConnectionStatusWidget::disconnected);
    connect(statusWidget, &ConnectionStatusWidget::establishConnection, this,
        &MainWindow::establishConnection);
    connect(
        statusWidget, &ConnectionStatusWidget::closeConnection, this, &MainWindow::closeConnection);
    // The status bar becomes the parent, so createRemote() can find the widget below the main
    // window with findChild().
    statusBar()->addPermanentWidget(statusWidget, 0);
}

// The timer runs only while there is work: on_updateTimer_timeout() stops it when
// session->update() finds nothing, and messagesWaiting starts it again. That start() passes no
// interval and relies on the one set here.
void MainWindow::startUpdateTimer()
{
    connect(updateTimer, &QTimer::timeout, this, &MainWindow::on_updateTimer_timeout);
    updateTimer->setSingleShot(false);
    updateTimer->setInterval(10);
    updateTimer->start();
}

// Each signal of the panel ends as one RegisterCommand sent to the session. The last connection
// runs the other way and gives the panel the board type taken from the firmware text.
void MainWindow::connectRegisterDock()
{
    connect(registerWidget, &RegisterWidget::comCtrlStateChanged, this,
        &MainWindow::on_registerWidget_comCtrlStateChanged);
    connect(registerWidget, &RegisterWidget::mCtrlStateChanged, this,
        &MainWindow::on_registerWidget_mCtrlStateChanged);
    connect(registerWidget, &RegisterWidget::mMonitorStateChanged, this,
        &MainWindow::on_registerWidget_mMonitorStateChanged);
    connect(registerWidget, &RegisterWidget::setPIParam, this,
        &MainWindow::on_registerWidget_setPIParam);
    connect(registerWidget, &RegisterWidget::setAccelLimitsEnabled, this,
        &MainWindow::on_registerWidget_setAccelLimitsEnabled);
    connect(
        this, &MainWindow::qxboardConnected, registerWidget, &RegisterWidget::on_qxboardConnected);
}

void MainWindow::connectHelpActions()
{
    Actions &actions = Actions::instance();
    connect(&actions.aboutAction, &QAction::triggered, this, &MainWindow::on_about_triggered);
    connect(&actions.helpAction, &QAction::triggered, this, &MainWindow::on_help_triggered);
}

void MainWindow::connectWindowMenu()
{
    Actions &actions = Actions::instance();
    connect(&actions.closeAction, &QAction::triggered, mdiArea, &QMdiArea::closeActiveSubWindow);
    connect(&actions.closeAllAction, &QAction::triggered, mdiArea, &QMdiArea::closeAllSubWindows);
    connect(&actions.tileAction, &QAction::triggered, mdiArea, &QMdiArea::tileSubWindows);
    connect(&actions.cascadeAction, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
    connect(&actions.nextAction, &QAction::triggered, mdiArea, &QMdiArea::activateNextSubWindow);
    connect(&actions.previousAction, &QAction::triggered, mdiArea,
        &QMdiArea::activatePreviousSubWindow);
}

void MainWindow::createLinkHealth()
{
    // Left of the connector picture, which sits at the right end.
    auto *healthWidget = new LinkHealthWidget(session->health(), nullptr);
    statusBar()->insertPermanentWidget(0, healthWidget, 0);
    // In the health's place until the board answers.
    auto *noAnswer = new NoAnswerNotice(nullptr);
    // Index 0 puts each new field leftmost: first the picture alone, then health and picture, now
    // notice, health and picture.
    statusBar()->insertPermanentWidget(0, noAnswer, 0);
    connect(this, &MainWindow::connected, noAnswer, &NoAnswerNotice::stopWaiting);
    connect(this, &MainWindow::disconnected, noAnswer, &NoAnswerNotice::stopWaiting);
    // The constructor has already opened the link, when establishConnection() found no notice to
    // start. On later connections it finds this one and starts it.
    if (session->isOpen())
        noAnswer->waitForAnswer(boardAddress());
    connect(this, &MainWindow::connected, healthWidget, &LinkHealthWidget::connected);
    connect(this, &MainWindow::disconnected, healthWidget, &LinkHealthWidget::disconnected);

    healthTimer = new QTimer(this);
    connect(healthTimer, &QTimer::timeout, this, &MainWindow::on_healthTimer_timeout);
    // Needs a timer of its own: updateTimer stops when no messages wait, which is just when a
    // silent board has to be noticed.
    healthTimer->start(250);
}

void MainWindow::createMonitorAll()
{

    QToolBar *toolBar = addToolBar(tr("Monitoring"));
    // QMainWindow's saveState() and restoreState() know a tool bar by this name, so a state saved
    // under another name would not match it.
    toolBar->setObjectName(QStringLiteral("monitoringToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    monitorAllAction = toolBar->addAction(monitorAllIcon(), tr("Monitor all motors"));
    monitorAllAction->setObjectName(QStringLiteral("monitorAllAction"));
    monitorAllAction->setToolTip(
        tr("Switch monitoring on for every motor, as its box in the register panel does"));
    connect(
        monitorAllAction, &QAction::triggered, registerWidget, &RegisterWidget::switchMonitoringOn);
}

bool MainWindow::event(QEvent *event)
{
    // Menu entries without a status tip send an empty one when the mouse
    // leaves them, which would wipe the link's text for good.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        statusBar()->showMessage(tip.isEmpty() ? statusText : tip, 0);
        // Handled here in full: passed on, an empty tip would make QMainWindow clear the bar.
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::showStatus(const QString &text)
{
    statusText = text;
    statusBar()->showMessage(text, 0);
}

// The steps need the child widgets, which the base class deletes only after this body, and
// statusText, which closeConnection() writes. Where the build has no desk, remoteDesk is null and
// deleting it does nothing.
MainWindow::~MainWindow()
{
    // The robots reached through a broker release their leases and close their
    // windows while the MDI area and the docks still exist.
    delete remoteDesk;
    remoteDesk = nullptr;
    // Ends with the session, before closing the link unchecks the monitoring boxes.
    recorder->stop();
    // Close the link while the status label and the register panel still exist.
    closeConnection();
    // Deleted now, while openBatch, which the open one clears, still exists.
    QCoreApplication::removePostedEvents(this, MessageReceivedEvent::eventType);
    // Cleared only if it still points here, so that a window created later keeps its messages.
    // Once it is null, messageReceivedCallback() drops what is announced.
    if (mainWindowInstance == this)
        mainWindowInstance = nullptr;
}

// Must not need a window: main() also calls it to answer --version, before any GUI application
// exists.
QString toolVersion()
{
    return QLatin1String(versionText);
}

void MainWindow::on_about_triggered()
{
    QMessageBox::information(
        this, tr("About"), tr("QX31View %1").arg(toolVersion()), QMessageBox::Ok);
}

void MainWindow::on_help_triggered()
{
    const QString path = helpDocumentPath(QCoreApplication::applicationDirPath());
#ifdef Q_OS_WIN
    openHtmlHelp(path);
#else
    showHelpDocument(path);
#endif
}

// Without the document nothing happens. The first call builds the browser and loads the page;
// later calls bring the same window to the front and do not load again, so the reader's place is
// kept. helpBrowser is a QPointer: it turns null if the browser is deleted, and the next call
// builds a new one.
void MainWindow::showHelpDocument(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return;
    if (!helpBrowser) {
        auto *browser = new HelpBrowser(this);
        helpBrowser = browser;
        // Symbolic links are resolved, so relative links in the page start from the document's
        // real folder.
        browser->open(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
    }
    helpBrowser->show();
    helpBrowser->raise();
    helpBrowser->activateWindow();
}
