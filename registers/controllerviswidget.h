#ifndef CONTROLLERVISWIDGET_H
#define CONTROLLERVISWIDGET_H

#include <QLabel>

// Block diagram of the control structure that a motor's control mode sets up
// on the board, drawn for the board model last reported.
class ControllerVisWidget : public QLabel
{
    Q_OBJECT

public:
    explicit ControllerVisWidget(QWidget *parent);

public slots:
    void controllerStateChanged(uint state);
    void on_qxboardConnected(int type);

private:
    bool isQX44;
    unsigned int state;
};

#endif // CONTROLLERVISWIDGET_H
