#include "controllerviswidget.h"

#include <QPixmap>

ControllerVisWidget::ControllerVisWidget(QWidget *parent)
    : QLabel(parent)
    , isQX44(false)
    , state(1)
{
    controllerStateChanged(state);
}

void ControllerVisWidget::controllerStateChanged(uint state)
{
    this->state = state;

    QString name;
    switch (state) {
    case 1:
        name = QStringLiteral("controller_int");
        break;
    case 2:
        name = QStringLiteral("controller_ext");
        break;
    case 3:
        name = QStringLiteral("controller_ssptou");
        break;
    default:
        // An unknown mode has no picture: keep showing the last one.
        return;
    }
    if (isQX44)
        name += QStringLiteral("_qx44");
    setPixmap(QPixmap(QStringLiteral(":/images/%1.png").arg(name)));
}

void ControllerVisWidget::on_qxboardConnected(int type)
{
    isQX44 = (type == 12);
    controllerStateChanged(state);
}
