// The main window's delivery of board messages: the library's callback and
// customEvent hand them to the board session, which takes each out of the
// library and tells its listeners; here what the window itself shows.
#include "mainwindow.h"

#include "boardaddress.h"
#include "boardsession.h"
#include "boardtype.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "showntext.h"

#include <QStatusBar>

void messageReceivedCallback(int kind, int index)
{
    if (MainWindow *window = mainWindowInstance)
        window->session->announce(kind, index);
}

void MainWindow::customEvent(QEvent *event)
{
    if (event->type() == MessageReceivedEvent::eventType)
        session->take(*static_cast<const MessageReceivedEvent *>(event));
}

void MainWindow::processMessage(int kind, int index)
{
    session->take(kind, index);
}

void MainWindow::showFirmware(const QString &text)
{
    // Backslashes as the board sent them: the status bar's text is only read.
    const QString firmware = Board::shownText(text, Board::Backslash::Kept);
    emit qxboardConnected(Board::boardTypeOf(firmware));
    showStatus(firmware + tr(" [Connected to %1]").arg(boardAddress()));
    emit connected();
}
