#ifndef REGISTERWIDGET_H
#define REGISTERWIDGET_H

#include "boardvalues.h"
#include "registercommand.h"

#include <QDockWidget>

class COMCTRLWidget;
class QAction;
class QCheckBox;
class QLabel;
class MotorWidget;
class QTabWidget;
class QVBoxLayout;

// The docked panel that sets the board's registers: speed set-point source,
// acceleration limits and one tab per motor. Every user change leaves as one
// of five signals; states reported by the board come in through the set
// operations and are shown without being sent back, except that a monitoring
// state that changes a motor's box is sent once to confirm it.
class RegisterWidget : public QDockWidget
{
    Q_OBJECT

public:
    RegisterWidget();
    // The panel of a robot other than the local board's: titled "ROBOT –
    // Register settings", shown and hidden by its own checkable toggle instead
    // of the shared Register action.
    RegisterWidget(const QString &robot, QAction *toggle);

    void setComCtrlState(uint state);
    void setMotorControlState(uint motor, uint state);
    void setMotorMonitorState(uint motor, uint state);
    // Clicks every motor's monitoring box that is off, so that each sends its
    // command as a click does.
    void switchMonitoringOn();
    // Show what the tool has sent another way than through this panel (the
    // tuning panel, a tuning file), without sending it again.
    void showPIParam(uint motor, float kp, float ki);
    void showAccelLimitsEnabled(bool enabled);
    // Where the Accel limits box's state comes from, in its tooltip.
    void setAccelLimitsToolTip(const QString &tip);
    // A state the board reported, through the set operation of its register.
    void showState(Board::Register reg, uint motor, int state);
    // A command sent to the board, shown as if set here and not sent again;
    // the panel's own show as they are.
    void showCommand(const Board::RegisterCommand &command);
    // Where a motor's gains come from, in its kp and ki boxes' tooltips.
    void setPIParamToolTips(uint motor, const QString &kp, const QString &ki);
    // A line above the panel's settings (why it sends nothing, say); hidden
    // while empty, as it starts.
    void setNotice(const QString &text);
    QString notice() const;
    // Whether a monitoring state that changes a box is sent back once to
    // confirm it (on, as the panel starts). A robot's agent keeps its own
    // monitoring, so its panel only shows it.
    void setConfirmsMonitoring(bool confirms);

signals:
    void comCtrlStateChanged(uint state);
    void mCtrlStateChanged(uint motor, uint state);
    void mMonitorStateChanged(uint motor, uint state);
    void setPIParam(uint motor, float kp, float ki, float kd);
    void setAccelLimitsEnabled(bool enabled);

public slots:
    void on_qxboardConnected(int type);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_registerWidget_triggered();
    void on_accelLimits_stateChanged(int state);

private:
    QAction *toggle() const;
    void setMonitorIcon(uint motor, uint state);

    COMCTRLWidget *comCtrlWidget;
    MotorWidget *motorWidgets[Board::motorCount];
    QTabWidget *tabWidget;
    QCheckBox *accelLimitsBox;
    QAction *ownToggle = nullptr;
    QVBoxLayout *leftColumn;
    QLabel *noticeLabel = nullptr;
    bool confirmsMonitoring = true;
};

#endif // REGISTERWIDGET_H
