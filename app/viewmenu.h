#ifndef VIEWMENU_H
#define VIEWMENU_H

#include <QMenu>

// "&View": shows and hides the register dock and the four motor windows.
class ViewMenu : public QMenu
{
    Q_OBJECT

public:
    explicit ViewMenu(QWidget *parent);

private slots:
    void translate();
};

#endif // VIEWMENU_H
