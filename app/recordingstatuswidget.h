#ifndef RECORDINGSTATUSWIDGET_H
#define RECORDINGSTATUSWIDGET_H

#include <QLabel>

class QTimer;
class Recorder;

// The status bar's field of a running recording: the file's name, the rows
// written and the time since the start. Hidden while nothing is recorded.
class RecordingStatusWidget : public QLabel
{
    Q_OBJECT

public:
    RecordingStatusWidget(const Recorder *recorder, QWidget *parent);

private:
    void on_recorder_recordingChanged(bool recording);
    void refresh();

    const Recorder *recorder;
    QTimer *clockTimer;
};

#endif // RECORDINGSTATUSWIDGET_H
