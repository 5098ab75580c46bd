#ifndef CONTROLLERVISWIDGET_H
#define CONTROLLERVISWIDGET_H

#include <QLabel>

// Block diagram of the control structure that a motor's control mode sets up
// on the board, drawn for the board model last reported. Shown at its own
// size; where the panel is narrower (a small screen) it is drawn smaller, down
// to half its size. Under a dark palette it stands on a light plate.
class ControllerVisWidget : public QLabel
{
    Q_OBJECT

public:
    explicit ControllerVisWidget(QWidget *parent);

    QSize minimumSizeHint() const override;

public slots:
    void controllerStateChanged(uint state);
    void on_qxboardConnected(int type);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isQX44;
    unsigned int state;
};

#endif // CONTROLLERVISWIDGET_H
