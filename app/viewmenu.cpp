/*
 * Fills the View menu with actions shared through Actions; the menu lists them but does not own
 * them.
 */
#include "viewmenu.h"

#include "actions.h"

ViewMenu::ViewMenu(QWidget *parent)
    : QMenu(parent)
{
    Actions &actions = Actions::instance();
    addAction(&actions.registerAction);
    for (QAction *action : actions.messageAActions)
        addAction(action);
    translate();
}

void ViewMenu::translate()
{
    setTitle(tr("&View"));
}
