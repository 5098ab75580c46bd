/*
 * Fills the Window menu with shared actions in the order they are added; Actions keeps them, as
 * addAction() takes no ownership here.
 */
#include "windowmenu.h"

#include "actions.h"

WindowMenu::WindowMenu(QWidget *parent)
    : QMenu(parent)
{
    Actions &actions = Actions::instance();
    addAction(&actions.closeAction);
    addAction(&actions.closeAllAction);
    addAction(&actions.tileAction);
    addAction(&actions.cascadeAction);
    addAction(&actions.nextAction);
    addAction(&actions.previousAction);
    translate();
}

void WindowMenu::translate()
{
    setTitle(tr("&Window"));
}
