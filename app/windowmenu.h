#ifndef WINDOWMENU_H
#define WINDOWMENU_H

#include <QMenu>

// "&Window": closes, arranges and cycles the windows of the MDI area.
class WindowMenu : public QMenu
{
    Q_OBJECT

public:
    explicit WindowMenu(QWidget *parent);

private slots:
    void translate();
};

#endif // WINDOWMENU_H
