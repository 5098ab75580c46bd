// The main window's recording of the session: the Record action in its tool
// bar, the status bar field, starting and stopping. The recorder hears the
// events themselves from the board session.
#include "mainwindow.h"

#include "boardaddress.h"
#include "boardsession.h"
#include "linkhealth.h"
#include "liveoutputaction.h"
#include "recorder.h"
#include "recordingpath.h"
#include "recordingstatuswidget.h"
#include "toolbaricons.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>

void MainWindow::createRecording()
{
    QToolBar *toolBar = addToolBar(tr("Recording"));
    toolBar->setObjectName(QStringLiteral("recordingToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    recordAction = toolBar->addAction(recordIcon(false), tr("Record"));
    recordAction->setObjectName(QStringLiteral("recordAction"));
    recordAction->setCheckable(true);
    recordAction->setToolTip(tr("Record the session to a CSV or MCAP file"));
    connect(recordAction, &QAction::triggered, this, &MainWindow::on_recordAction_triggered);
    // An MCAP recording keeps the link's health beside the board's messages.
    LinkHealth *health = session->health();
    connect(health, &LinkHealth::changed, recorder, [this, health] {
        recorder->addLinkHealth(health->datagramsPerSecond(), health->lostShare(),
            health->newestAgeMs(), health->isStale());
    });
    addLiveOutputAction(this, session, toolBar);
    connect(recorder, &Recorder::recordingChanged, this, &MainWindow::on_recorder_recordingChanged);
    connect(recorder, &Recorder::stoppedWithError, this, &MainWindow::showRecordingError);
    connect(recorder, &Recorder::saved, this, &MainWindow::showRecordingSaved);

    // Leftmost of the permanent fields.
    statusBar()->insertPermanentWidget(0, new RecordingStatusWidget(recorder, statusBar()), 0);
}

bool MainWindow::startRecording(const QString &path)
{
    const Recorder::Metadata metadata {QStringLiteral("qx31view ") + toolVersion(), boardAddress()};
    QString error;
    if (recorder->start(path, metadata, &error))
        return true;
    showRecordingError(error);
    return false;
}

void MainWindow::stopRecording()
{
    recorder->stop();
}

void MainWindow::on_recordAction_triggered(bool checked)
{
    if (!checked) {
        stopRecording();
        return;
    }
    // Checked again when the recording runs.
    recordAction->setChecked(false);
    const QString path = askRecordingPath(this);
    if (!path.isEmpty())
        startRecording(path);
}

void MainWindow::on_recorder_recordingChanged(bool recording)
{
    recordAction->setChecked(recording);
    recordAction->setIcon(recordIcon(recording));
    recordAction->setText(recording ? tr("Stop recording") : tr("Record"));
    recordAction->setToolTip(recording
            ? tr("Stop recording to %1").arg(QDir::toNativeSeparators(recorder->path()))
            : tr("Record the session to a CSV or MCAP file"));
}

void MainWindow::showRecordingSaved(const QString &path, qint64 rows)
{
    // Until the next status text; the link's own text stays what a status tip
    // brings back.
    statusBar()->showMessage(
        tr("Saved %1 rows to %2").arg(QLocale().toString(rows), QDir::toNativeSeparators(path)), 0);
}

void MainWindow::showRecordingError(const QString &message)
{
    // Not modal: the board's messages keep coming while the user reads it.
    auto *box
        = new QMessageBox(QMessageBox::Warning, tr("Recording"), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
