#ifndef ACTIONS_H
#define ACTIONS_H

#include "boardvalues.h"

#include <QAction>
#include <QObject>

// The one holder of every menu action, so that the main window, the menus, the
// register dock and the motor windows all reach the same actions.
class Actions : public QObject
{
    Q_OBJECT

public:
    static Actions &instance();

    QAction registerAction;
    QAction *messageAActions[Board::motorCount];
    QAction closeAction;
    QAction closeAllAction;
    QAction tileAction;
    QAction cascadeAction;
    QAction nextAction;
    QAction previousAction;
    QAction aboutAction;
    QAction helpAction;

private slots:
    void translate();

private:
    Actions();
};

#endif // ACTIONS_H
