#ifndef TUNINGFILENOTICE_H
#define TUNINGFILENOTICE_H

#include <QLabel>
#include <QPointer>

class QMessageBox;
class TuningSession;

// The tuning file stored for the board's address, applied whenever a
// connection begins: the status bar field that says when it was applied
// (hidden before, and again once the link closes), and one box, not modal,
// that says why it was not.
class TuningFileNotice : public QLabel
{
    Q_OBJECT

public:
    explicit TuningFileNotice(TuningSession *session, QWidget *parent = nullptr);

    // Applies the file stored for the address, if any.
    void applyFor(const QString &address);

private:
    void on_session_fileFinished(int request, const QString &error);

    TuningSession *session;
    QString address;
    // The session's request that reads the file; 0 for none.
    int request = 0;
    QPointer<QMessageBox> box;
};

#endif // TUNINGFILENOTICE_H
