// The main window's recording of the session: the Record action in its tool
// bar, the status bar field, starting and stopping. The events themselves are
// recorded where they pass: the dispatch and the register command slots.
#include "mainwindow.h"

#include "boardaddress.h"
#include "recorder.h"
#include "recordingstatuswidget.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>

void MainWindow::createRecording()
{
    QToolBar *toolBar = addToolBar(tr("Recording"));
    toolBar->setObjectName(QStringLiteral("recordingToolBar"));
    recordAction = toolBar->addAction(tr("Record"));
    recordAction->setCheckable(true);
    recordAction->setToolTip(tr("Record the session to a CSV file, or stop recording"));
    connect(recordAction, &QAction::triggered, this, &MainWindow::on_recordAction_triggered);
    connect(recorder, &Recorder::recordingChanged, recordAction, &QAction::setChecked);
    connect(recorder, &Recorder::stoppedWithError, this, &MainWindow::showRecordingError);

    // Leftmost of the permanent fields.
    statusBar()->insertPermanentWidget(0, new RecordingStatusWidget(recorder, statusBar()), 0);
}

bool MainWindow::startRecording(const QString &path)
{
    const Recorder::Metadata metadata {
        QStringLiteral("qx31view ") + toolVersion(), boardAddress(), firmwareText};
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
    const QString suggested = QDir::home().filePath(
        QStringLiteral("qx31-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Record to File"), suggested, tr("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty())
        startRecording(path);
}

void MainWindow::showRecordingError(const QString &message)
{
    // Not modal: the board's messages keep coming while the user reads it.
    auto *box
        = new QMessageBox(QMessageBox::Warning, tr("Recording"), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
