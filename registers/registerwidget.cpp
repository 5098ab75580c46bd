/*
 * Lays out the register panel and stands between its child widgets and the rest of the tool. User
 * changes in the children pass straight on as the panel's own signals. In the other direction
 * showState() takes what the board reported and showCommand() what was sent to it, and both hand
 * the value to the matching child. Motor numbers from outside are checked before they index the
 * page array, and one out of range is dropped. The panel's visibility and its toggle action follow
 * each other through the show and hide events.
 */
#include "registerwidget.h"

#include "actions.h"
#include "boardvalues.h"
#include "comctrlwidget.h"
#include "motorwidget.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QIcon stateIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    return icon;
}

} // namespace

// The empty name and null action select the plain title and the shared Register action.
RegisterWidget::RegisterWidget()
    : RegisterWidget(QString(), nullptr)
{
}

RegisterWidget::RegisterWidget(const QString &robot, QAction *toggle)
    : QDockWidget(nullptr)
    , ownToggle(toggle)
{
    // With a robot's name the title reads, for robot "r1", "r1 – Register settings".
    setWindowTitle(robot.isEmpty() ? tr("Register settings")
                                   : robot + QStringLiteral(" \u2013 ") + tr("Register settings"));

    auto *content = new QWidget(this);
    setWidget(content);
    auto *contentLayout = new QHBoxLayout(content);
    // Kept as a member because setNotice() later inserts its label at the top of this column.
    leftColumn = new QVBoxLayout;
    contentLayout->addLayout(leftColumn);

    comCtrlWidget = new COMCTRLWidget(content);
    connect(
        comCtrlWidget, &COMCTRLWidget::stateChanged, this, &RegisterWidget::comCtrlStateChanged);
    leftColumn->addWidget(comCtrlWidget);

    auto *globalGroup = new QGroupBox(tr("Global settings"), this);
    leftColumn->addWidget(globalGroup);
    auto *globalLayout = new QFormLayout(globalGroup);

    accelLimitsBox = new QCheckBox(tr("Accel limits"), globalGroup);
    accelLimitsBox->setObjectName(QStringLiteral("accelLimitsBox"));
    globalLayout->addRow(accelLimitsBox);
    // Connected only after checking it, so that building sends nothing.
    accelLimitsBox->setChecked(true);
    connect(accelLimitsBox, &QCheckBox::stateChanged, this,
        &RegisterWidget::on_accelLimits_stateChanged);

    tabWidget = new QTabWidget(content);
    contentLayout->addWidget(tabWidget);

    // Each tab starts red to match its monitoring box, which starts unchecked.
    const QIcon redIcon = stateIcon(Qt::red);
    for (unsigned int motor = 0; motor < Board::motorCount; ++motor) {
        MotorWidget *motorWidget = new MotorWidget(tabWidget, motor);
        motorWidgets[motor] = motorWidget;
        tabWidget->addTab(motorWidget, redIcon, QStringLiteral("Motor %1").arg(motor));
        // The form with two arguments is the user's command; the other form serves only the page's
        // own picture.
        connect(motorWidget, qOverload<uint, uint>(&MotorWidget::motorControlStateChanged), this,
            &RegisterWidget::mCtrlStateChanged);
        connect(motorWidget, &MotorWidget::motorMonitorStateChanged, this,
            &RegisterWidget::mMonitorStateChanged);
        connect(motorWidget, &MotorWidget::setPIParam, this, &RegisterWidget::setPIParam);
    }

    // triggered comes from the user's activation and not from setChecked(), so the show and hide
    // events can update the action without coming back here.
    connect(this->toggle(), &QAction::triggered, this, &RegisterWidget::on_registerWidget_triggered);
}

// An action given to the constructor is not owned here, and it is used at each show and hide, so
// it must live as long as the panel can do either.
QAction *RegisterWidget::toggle() const
{
    return ownToggle ? ownToggle : &Actions::instance().registerAction;
}

void RegisterWidget::setNotice(const QString &text)
{
    if (!noticeLabel) {
        // The label is first made when there is text to show, so a panel without a notice has no
        // extra row. Later an empty text only hides it.
        if (text.isEmpty())
            return;
        noticeLabel = new QLabel(widget());
        noticeLabel->setObjectName(QStringLiteral("registerNotice"));
        noticeLabel->setWordWrap(true);
        // Markup in the text is shown as typed, not interpreted.
        noticeLabel->setTextFormat(Qt::PlainText);
        leftColumn->insertWidget(0, noticeLabel);
    }
    noticeLabel->setText(text);
    noticeLabel->setVisible(!text.isEmpty());
}

QString RegisterWidget::notice() const
{
    return noticeLabel ? noticeLabel->text() : QString();
}

void RegisterWidget::setConfirmsMonitoring(bool confirms)
{
    confirmsMonitoring = confirms;
}

void RegisterWidget::setComCtrlState(uint state)
{
    comCtrlWidget->setComCtrlState(state);
}

void RegisterWidget::setMotorControlState(uint motor, uint state)
{
    if (motor >= Board::motorCount)
        return;
    motorWidgets[motor]->setControlState(state);
}

// If the state changes the box, the page's signal goes out as mMonitorStateChanged before the icon
// is set.
void RegisterWidget::setMotorMonitorState(uint motor, uint state)
{
    if (motor >= Board::motorCount)
        return;
    motorWidgets[motor]->setMonitorState(state);
    setMonitorIcon(motor, state);
}

// Red is off and green is on; another state keeps the present icon. The callers have already
// checked the motor number.
void RegisterWidget::setMonitorIcon(uint motor, uint state)
{
    if (state == Board::MonitorOff)
        tabWidget->setTabIcon(int(motor), stateIcon(Qt::red));
    else if (state == Board::MonitorOn)
        tabWidget->setTabIcon(int(motor), stateIcon(Qt::green));
}

// The clicks send the commands but leave the tab icons alone; those turn green when the state
// comes in through showState().
void RegisterWidget::switchMonitoringOn()
{
    for (MotorWidget *motorWidget : motorWidgets)
        motorWidget->switchMonitoringOn();
}

void RegisterWidget::showPIParam(uint motor, float kp, float ki)
{
    if (motor >= Board::motorCount)
        return;
    motorWidgets[motor]->showPIParam(kp, ki);
}

void RegisterWidget::showAccelLimitsEnabled(bool enabled)
{
    if (accelLimitsBox->isChecked() == enabled)
        return;
    // Without the block, on_accelLimits_stateChanged() would send the shown state as a new
    // command.
    const QSignalBlocker blocker(accelLimitsBox);
    accelLimitsBox->setChecked(enabled);
}

void RegisterWidget::setAccelLimitsToolTip(const QString &tip)
{
    accelLimitsBox->setToolTip(tip);
}

void RegisterWidget::showState(Board::Register reg, uint motor, int state)
{
    switch (reg) {
    case Board::Register::ComCtrl:
        setComCtrlState(uint(state));
        break;
    case Board::Register::MotorControl:
        setMotorControlState(motor, uint(state));
        break;
    case Board::Register::MotorMonitor:
        // Both branches set the box and the icon. They differ in whether a changed box emits its
        // state, which would go out as a command.
        if (confirmsMonitoring) {
            setMotorMonitorState(motor, uint(state));
        } else if (motor < Board::motorCount) {
            motorWidgets[motor]->showMonitorState(uint(state));
            setMonitorIcon(motor, uint(state));
        }
        break;
    // Gains and acceleration limits are not shown from reports here; they reach the boxes through
    // showCommand() or the show functions.
    case Board::Register::Pid:
    case Board::Register::AccelLimits:
        break;
    }
}

// A monitoring command moves the box but not the tab icon, so the icon keeps to the states given
// as reported while the box shows what was asked for.
void RegisterWidget::showCommand(const Board::RegisterCommand &command)
{
    switch (command.reg) {
    case Board::Register::ComCtrl:
        setComCtrlState(command.state);
        break;
    case Board::Register::MotorControl:
        setMotorControlState(command.motor, command.state);
        break;
    case Board::Register::MotorMonitor:
        // Without the box's own report: the command is already sent.
        if (command.motor < Board::motorCount)
            motorWidgets[command.motor]->showMonitorState(command.state);
        break;
    case Board::Register::Pid:
        showPIParam(command.motor, command.kp, command.ki);
        break;
    case Board::Register::AccelLimits:
        showAccelLimitsEnabled(command.enabled());
        break;
    }
}

void RegisterWidget::setPIParamToolTips(uint motor, const QString &kp, const QString &ki)
{
    if (motor >= Board::motorCount)
        return;
    motorWidgets[motor]->setPIParamToolTips(kp, ki);
}

void RegisterWidget::on_qxboardConnected(int type)
{
    comCtrlWidget->on_qxboardConnected(type);
    for (MotorWidget *motorWidget : motorWidgets)
        motorWidget->on_qxboardConnected(type);
}

// Also covers showing the dock by other means than the action, so that its check mark stays right.
void RegisterWidget::showEvent(QShowEvent *event)
{
    toggle()->setChecked(true);
    event->accept();
}

void RegisterWidget::hideEvent(QHideEvent *event)
{
    toggle()->setChecked(false);
    event->accept();
}

void RegisterWidget::on_registerWidget_triggered()
{
    // A checkable action has already changed over when triggered arrives, so this reads the new
    // state.
    setVisible(toggle()->isChecked());
}

void RegisterWidget::on_accelLimits_stateChanged(int state)
{
    // The signal carries a check state, not a bool, hence the comparison.
    emit setAccelLimitsEnabled(state == Qt::Checked);
}
