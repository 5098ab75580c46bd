#ifndef MOTORWIDGET_H
#define MOTORWIDGET_H

#include <QWidget>

#include <optional>

class ControllerVisWidget;
class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

// The page of one motor in the register dock: monitoring switch, control mode
// with its block diagram, and the PI parameters of the speed controller.
// Every user action leaves as a signal carrying the motor number.
class MotorWidget : public QWidget
{
    Q_OBJECT

public:
    MotorWidget(QWidget *parent, unsigned int motor);

    // Show states reported by the board. A control state goes only to the
    // picture; a monitoring state that changes the box is reported once more
    // through motorMonitorStateChanged.
    void setControlState(uint state);
    void setMonitorState(uint state);
    // The box as a monitoring command sent another way left it, reported
    // nowhere.
    void showMonitorState(uint state);
    // Clicks the monitoring box when it is off, as the user would.
    void switchMonitoringOn();
    // Show gains the tool has sent (here or another way: the tuning panel, a
    // tuning file) in the kp and ki boxes, to the boxes' decimals; sends
    // nothing. While a box still shows its gain so rounded, Set sends the gain
    // as it was sent, not the rounding.
    void showPIParam(float kp, float ki);
    // Where the gains come from, in the kp and ki boxes' tooltips.
    void setPIParamToolTips(const QString &kp, const QString &ki);

signals:
    void motorControlStateChanged(uint motor, uint state);
    void motorControlStateChanged(uint state);
    void motorMonitorStateChanged(uint motor, uint state);
    void setPIParam(uint motor, float kp, float ki, float kd);

public slots:
    void on_qxboardConnected(int type);

private slots:
    void on_modeGroup_buttonClicked(int);
    void on_motorMonitor_buttonClicked(int);
    void on_setPI_clicked();

private:
    void translate();

    QCheckBox *monitorBox;
    QCheckBox *internalBox;
    QCheckBox *externalBox;
    QCheckBox *proportionalBox;
    ControllerVisWidget *controllerVis;
    QDoubleSpinBox *kpSpinBox;
    QDoubleSpinBox *kiSpinBox;
    QPushButton *setPIButton;
    unsigned int motor;
    // The gains last sent, and the boxes' values that show them.
    struct SentGain
    {
        float sent;
        double shown;
    };
    std::optional<SentGain> sentKp;
    std::optional<SentGain> sentKi;
};

#endif // MOTORWIDGET_H
