/*
 * Connects the board session's samples to a line protocol sender and adds the tool bar action that
 * changes its settings. The stored settings are applied at once; later ones come from the dialog,
 * are applied first and then stored.
 */
#include "liveoutputaction.h"

#include "boardsession.h"
#include "liveoutputdialog.h"
#include "mainwindow.h"

#include <QAction>
#include <QMessageBox>
#include <QSettings>
#include <QToolBar>

void addLiveOutputAction(QMainWindow *window, BoardSession *session, QToolBar *toolBar)
{
    // The window owns the sender, which therefore outlives the dialogs that change it.
    auto *sender = new LineProtocolSender(window);
    QObject::connect(
        session, &BoardSession::sampleReceived, sender, &LineProtocolSender::addMessageA);
    QString error;
    sender->apply(LineProtocolSender::Settings::load(QSettings()), &error);
    QAction *action = toolBar->addAction(MainWindow::tr("Live Output\u2026"));
    action->setObjectName(QStringLiteral("liveOutputAction"));
    action->setToolTip(
        MainWindow::tr("Send message A live as line protocol over UDP to a plotting tool"));
    QObject::connect(action, &QAction::triggered, window, [window, sender] {
        // Loaded afresh at each opening, so the dialog starts from the settings last stored.
        auto *dialog
            = new LiveOutputDialog(LineProtocolSender::Settings::load(QSettings()), window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, window, [window, sender, dialog] {
            const LineProtocolSender::Settings settings = dialog->settings();
            QString error;
            // Settings the sender refuses are not stored, so the next start uses the earlier ones.
            if (!sender->apply(settings, &error)) {
                auto *box = new QMessageBox(QMessageBox::Warning, MainWindow::tr("Live Output"),
                    error, QMessageBox::Ok, window);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
                return;
            }
            QSettings store;
            settings.save(store);
        });
        dialog->open();
    });
}
