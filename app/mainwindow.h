#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "boardvalues.h"

#include <QMainWindow>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QMdiArea;
class QTextBrowser;
class QTimer;
QT_END_NAMESPACE

class MessageAWindow;
class RegisterWidget;

// The hub of the tool: builds every widget, services the board library and is
// the only object that talks to it.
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

private slots:
    void on_updateTimer_timeout();
    void on_registerWidget_comCtrlStateChanged(uint state);
    void on_registerWidget_mCtrlStateChanged(uint motor, uint state);
    void on_registerWidget_mMonitorStateChanged(uint motor, uint state);
    void on_registerWidget_setPIParam(uint motor, float kp, float ki, float kd);
    void on_registerWidget_setAccelLimitsEnabled(bool enable);
    void on_about_triggered();
    void on_help_triggered();

protected:
    void customEvent(QEvent *event) override;

private:
    friend class TestMainWindow;

    // Construction, in the order the constructor calls them.
    void createMenus();
    void createRegisterDock();
    void createMotorWindows();
    void createStatusLabel();
    void startUpdateTimer();
    void connectRegisterDock();
    void connectHelpActions();
    void connectWindowMenu();

    void processMessage(int kind, int index);
    void showHelpDocument(const QString &path);

    QTimer *updateTimer;
    QMdiArea *mdiArea;
    RegisterWidget *registerWidget;
    MessageAWindow *messageAWindows[Board::motorCount];
    QPointer<QTextBrowser> helpBrowser;
};

// The one main window; the board library's callback posts its events here.
extern MainWindow *mainWindowInstance;

// The board library's callback: may run on any thread, so it only posts a
// MessageReceivedEvent to mainWindowInstance.
void messageReceivedCallback(int kind, int index);

// Path of the help document: a folder help/ beside the executable's folder.
QString helpFilePath();

#endif // MAINWINDOW_H
