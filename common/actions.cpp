/*
 * Builds one set of menu actions on the first call of instance() and hands out the same object
 * afterwards. The constructor creates the actions without texts, then translate() gives them their
 * labels, shortcuts and status tips. Nothing here reacts to a trigger; that is left to whoever
 * connects to the actions.
 */
#include "actions.h"

#include <QKeySequence>

Actions &Actions::instance()
{
    // Lives until process exit, longer than the main window.
    static Actions actions;
    return actions;
}

Actions::Actions()
    : QObject(nullptr)
    , registerAction(this)
    , closeAction(this)
    , closeAllAction(this)
    , tileAction(this)
    , cascadeAction(this)
    , nextAction(this)
    , previousAction(this)
    , aboutAction(this)
    , helpAction(this)
{
    registerAction.setCheckable(true);
    // The reference to the pointer lets the loop store each new action in the array itself.
    for (QAction *&action : messageAActions) {
        action = new QAction(this);
        action->setCheckable(true);
    }
    // Comes after the loop, because it dereferences the pointers filled there.
    translate();
}

void Actions::translate()
{
    registerAction.setText(tr("&Register"));
    for (int motor = 0; motor < Board::motorCount; ++motor)
        messageAActions[motor]->setText(tr("Message A motor %1").arg(motor));

    closeAction.setText(tr("Cl&ose"));
    closeAction.setShortcut(QKeySequence(tr("Ctrl+F4")));
    closeAction.setStatusTip(tr("Close the active window"));
    closeAllAction.setText(tr("Close &All"));
    closeAllAction.setStatusTip(tr("Close all the windows"));
    tileAction.setText(tr("&Tile"));
    tileAction.setStatusTip(tr("Tile the windows"));
    cascadeAction.setText(tr("&Cascade"));
    cascadeAction.setStatusTip(tr("Cascade the windows"));
    nextAction.setText(tr("Ne&xt"));
    nextAction.setShortcut(QKeySequence::NextChild);
    nextAction.setStatusTip(tr("Move the focus to the next window"));
    previousAction.setText(tr("Pre&vious"));
    previousAction.setShortcut(QKeySequence::PreviousChild);
    previousAction.setStatusTip(tr("Move the focus to the previous window"));

    aboutAction.setText(tr("About"));
    helpAction.setText(tr("Help"));
}
