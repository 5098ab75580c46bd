/*
 * Keeps a status label in step with a recording: hidden until the recorder signals a start, hidden
 * again when it signals the stop. In between, the one-second timer and the recorder's row signal
 * both lead to refresh(), which rebuilds the whole text from the recorder's current state.
 */
#include "recordingstatuswidget.h"

#include "recorder.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

RecordingStatusWidget::RecordingStatusWidget(const Recorder *recorder, QWidget *parent)
    : QLabel(parent)
    , recorder(recorder)
    , clockTimer(new QTimer(this))
{
    setVisible(false);
    // The time goes on when no rows come.
    clockTimer->setInterval(1000);
    connect(clockTimer, &QTimer::timeout, this, &RecordingStatusWidget::refresh);
    connect(recorder, &Recorder::recordingChanged, this,
        &RecordingStatusWidget::on_recorder_recordingChanged);
    connect(recorder, &Recorder::rowsWrittenChanged, this, &RecordingStatusWidget::refresh);
}

void RecordingStatusWidget::on_recorder_recordingChanged(bool recording)
{
    setVisible(recording);
    if (recording) {
        setToolTip(tr("Recording to %1").arg(QDir::toNativeSeparators(recorder->path())));
        clockTimer->start();
        refresh();
    } else {
        clockTimer->stop();
    }
}

void RecordingStatusWidget::refresh()
{
    if (!recorder->isRecording())
        return;
    const qint64 seconds = recorder->elapsedMs() / 1000;
    // Hours are neither padded nor wrapped: 3725000 ms gives 3725 s, shown as 1:02:05.
    const QString elapsed = QStringLiteral("%1:%2:%3")
                                .arg(seconds / 3600)
                                .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // One arg() call fills the three places in a single pass, so a "%2" in a file name stays as it
    // is.
    setText(tr("Recording %1: %2 rows, %3")
                .arg(QFileInfo(recorder->path()).fileName(),
                    locale().toString(recorder->rowsWritten()), elapsed));
}
