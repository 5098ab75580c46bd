#ifndef RECORDINGPATH_H
#define RECORDINGPATH_H

#include <QString>

class QWidget;

// Asks where to record, in the guarded file dialog: a file named by the date
// and time in the home folder suggested, CSV or MCAP by the name's extension
// (a name typed without one under the MCAP filter gets it). Empty when the
// user cancels.
QString askRecordingPath(QWidget *parent);

#endif // RECORDINGPATH_H
