/*
 * Reports how applying a board's tuning file went. applyFor() starts the work in the session and
 * keeps the request's number; the session's fileFinished signal brings the result, shown in this
 * label on success and in a message box on failure.
 */
#include "tuningfilenotice.h"

#include "tuningsession.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTime>

TuningFileNotice::TuningFileNotice(TuningSession *session, QWidget *parent)
    : QLabel(parent)
    , session(session)
{
    setObjectName(QStringLiteral("tuningFileLabel"));
    hide();
    connect(
        session, &TuningSession::fileFinished, this, &TuningFileNotice::on_session_fileFinished);
}

void TuningFileNotice::applyFor(const QString &boardAddress)
{
    address = boardAddress;
    const QString path = TuningSession::applyOnConnectFile(QSettings(), address);
    // With no file set for this address nothing is requested and the label stays as it is.
    if (!path.isEmpty())
        request = session->applyFile(path);
}

void TuningFileNotice::on_session_fileFinished(int finished, const QString &error)
{
    // The session may finish other requests too; those are not reported here.
    if (finished != request)
        return;
    request = 0;
    if (error.isEmpty()) {
        const QString path = session->currentFile();
        setText(tr("Tuning file %1 applied to the board at %2 at %3")
                    .arg(QFileInfo(path).fileName(), address,
                        QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
        setToolTip(QDir::toNativeSeparators(path));
        show();
        return;
    }
    const QString text
        = tr("The tuning file for the board at %1 was not applied: %2").arg(address, error);
    // One box, which says the latest: not one more for each connection.
    if (box) {
        // The open box is reused with the new text.
        box->setText(text);
        return;
    }
    // Not modal: the board's messages keep coming while the user reads it.
    box = new QMessageBox(QMessageBox::Warning, tr("Tuning file"), text, QMessageBox::Ok, window());
    // Closing deletes the box, so `box` must turn null with it for the check above to hold.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
