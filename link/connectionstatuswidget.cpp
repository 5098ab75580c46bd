/*
 * Shows the link state as one of two pictures and offers a right-click menu to change it. The
 * connected() and disconnected() slots set the flag that picture and menu wording share. A menu
 * choice opens or closes no link here: it ends in a signal, and the picture waits for the matching
 * slot.
 */
#include "connectionstatuswidget.h"

#include "addressinput.h"
#include "boardaddress.h"
#include "pictureplate.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

ConnectionStatusWidget::ConnectionStatusWidget(QWidget *parent)
    : QLabel(parent)
    , isConnected(false)
{
    refresh();
}

void ConnectionStatusWidget::connected()
{
    isConnected = true;
    refresh();
}

void ConnectionStatusWidget::disconnected()
{
    isConnected = false;
    refresh();
}

void ConnectionStatusWidget::refresh()
{
    setPixmap(QPixmap(isConnected ? QStringLiteral(":/images/online.png")
                                  : QStringLiteral(":/images/offline.png")));
}

void ConnectionStatusWidget::paintEvent(QPaintEvent *event)
{
    if (isDarkPalette(palette())) {
        // This painter must end before the base class paints on the same widget, hence the inner
        // scope; the plate comes first to lie under the picture.
        QPainter painter(this);
        paintPicturePlate(
            painter, labelPictureRect(*this, pixmap().deviceIndependentSize().toSize()), palette());
    }
    QLabel::paintEvent(event);
}

void ConnectionStatusWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::RightButton)
        return;

    const QString address = boardAddress();
    QMenu menu;
    QAction *connectAction = menu.addAction(isConnected ? tr("Disconnect") : tr("Connect"));
    QAction *addressAction = menu.addAction(tr("Address: %1").arg(address));
    menu.addSeparator();
    QAction *reconnectAction = menu.addAction(tr("Reconnect automatically"));
    reconnectAction->setCheckable(true);
    reconnectAction->setChecked(reconnectEnabled());
    if (!extraActions.isEmpty()) {
        menu.addSeparator();
        menu.addActions(extraActions);
    }
    // Null when the menu is dismissed, which matches no branch below. An extra action matches none
    // either; its own triggered signal does the work.
    QAction *chosen = menu.exec(event->globalPosition().toPoint());

    if (chosen == reconnectAction) {
        setReconnectEnabled(reconnectAction->isChecked());
    } else if (chosen == connectAction) {
        requestToggle();
    } else if (chosen == addressAction) {
        AddressInput dialog(this);
        if (dialog.exec() == QDialog::Accepted) {
            // Stored before the signal goes out, so that a slot reading boardAddress() finds the
            // new address.
            setBoardAddress(dialog.address());
            requestToggle();
        }
    }
}

void ConnectionStatusWidget::addMenuAction(QAction *action)
{
    extraActions.append(action);
}

void ConnectionStatusWidget::requestToggle()
{
    if (isConnected)
        emit closeConnection();
    else
        emit establishConnection();
}
