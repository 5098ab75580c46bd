// The main window's robots reached through a broker (remoteui/), beside the
// local board: the connector picture's two entries below its own, and the
// desk that opens the broker dialog, each robot's windows and the fleet view.
// Not in the Windows build, which has no broker.
#include "mainwindow.h"

#ifdef QX31_REMOTE
#include "connectionstatuswidget.h"
#include "registerwidget.h"
#include "remotedesk.h"
#include "windowmenu.h"

#include <QMdiArea>
#endif

void MainWindow::createRemote()
{
#ifdef QX31_REMOTE
    auto *desk = new RemoteDesk(this, mdiArea, findChild<WindowMenu *>(), registerWidget,
        QStringLiteral("qx31view ") + toolVersion());
    remoteDesk = desk;
    auto *statusWidget = findChild<ConnectionStatusWidget *>();
    statusWidget->addMenuAction(desk->openAction());
    statusWidget->addMenuAction(desk->fleetAction());
#endif
}
