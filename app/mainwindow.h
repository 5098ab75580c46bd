#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "boardvalues.h"
#include "helpdocument.h"
#include "motorsample.h"

#include <QMainWindow>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QAction;
class QMdiArea;
class QTextBrowser;
class QTimer;
QT_END_NAMESPACE

class BoardSession;
class MessageAWindow;
class Recorder;
class RegisterWidget;
class TuningPanel;
class TuningSession;

// The hub of the tool: builds every widget and wires it to the board session,
// the one door to the board (session/), which it services and opens.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

signals:
    void connected();
    void disconnected();
    void qxboardConnected(int type);

public slots:
    void establishConnection();
    void closeConnection();
    // Records the session to path from now on (docs/recording.md); when the
    // file cannot be written, tells the user and returns false.
    bool startRecording(const QString &path);
    void stopRecording();

private slots:
    void on_updateTimer_timeout();
    void on_registerWidget_comCtrlStateChanged(uint state);
    void on_registerWidget_mCtrlStateChanged(uint motor, uint state);
    void on_registerWidget_mMonitorStateChanged(uint motor, uint state);
    void on_registerWidget_setPIParam(uint motor, float kp, float ki, float kd);
    void on_registerWidget_setAccelLimitsEnabled(bool enable);
    void on_about_triggered();
    void on_help_triggered();
    void on_healthTimer_timeout();
    void on_recordAction_triggered(bool checked);
    void on_tuneAction_triggered();

protected:
    bool event(QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    friend class TestMainWindow;
    friend void messageReceivedCallback(int kind, int index);

    // Construction, in the order the constructor calls them.
    void createMenus();
    void createRegisterDock();
    void createMotorWindows();
    void createStatusLabel();
    void startUpdateTimer();
    void connectRegisterDock();
    void connectHelpActions();
    void connectWindowMenu();
    void createLinkHealth();
    void createRecording();
    void createTuning();
    void createMonitorAll();
    // Robots reached through a broker, where the build has them (not Windows).
    void createRemote();
    // Every listener of the board session, connected once.
    void connectSession();

    // showMessage with no timeout, remembered so that it comes back after a
    // menu entry's status tip.
    void showStatus(const QString &text);
    void processMessage(int kind, int index);
    // What the main window itself does with the board's reports.
    void showFirmware(const QString &text);
    void showHelpDocument(const QString &path);
    void showRecordingError(const QString &message);
    void showRecordingSaved(const QString &path, qint64 rows);
    void on_recorder_recordingChanged(bool recording);
    // The register panel's kp and ki tooltips: where the motor's gains come from.
    void showGainOrigin(uint motor);

    QTimer *updateTimer;
    QMdiArea *mdiArea;
    RegisterWidget *registerWidget;
    MessageAWindow *messageAWindows[Board::motorCount];
    QPointer<QTextBrowser> helpBrowser;

    BoardSession *session;
    Recorder *recorder;
    // Keeps every motor's samples and what the tool set, for tuning.
    TuningSession *tuningSession;
    QPointer<TuningPanel> tuningPanel;
    QAction *recordAction = nullptr;
    QAction *tuneAction = nullptr;
    QAction *monitorAllAction = nullptr;
    QTimer *healthTimer = nullptr;
    QString statusText;
    // The desk of the robots reached through a broker (remoteui/); none
    // where the build has none.
    QObject *remoteDesk = nullptr;
};

// The one main window; the board library's callback posts its events here.
extern MainWindow *mainWindowInstance;

// The board library's callback: may run on any thread, so it only has the
// window's board session post a MessageReceivedEvent to mainWindowInstance,
// or on the window's own thread add the announcement to the one it posted and
// that waits undelivered. The library's Board::MessagesWaiting, from its own
// thread, starts the update timer again when that event is delivered.
void messageReceivedCallback(int kind, int index);

// The tool's version, as the about box shows it.
QString toolVersion();

#endif // MAINWINDOW_H
