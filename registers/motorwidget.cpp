/*
 * Builds one motor's page, turns the user's clicks into signals that carry the motor number, and
 * shows states that come from elsewhere. The mode boxes are heard through their group, which
 * reports clicks but not setChecked(), so a control state can be shown without going out as a
 * command. The monitoring box is heard through stateChanged, which fires for code too, so showing
 * its state silently needs its signals blocked. The gain boxes send nothing until Set is pressed,
 * and the gains last shown are kept beside them at full precision.
 */
#include "motorwidget.h"

#include "boardvalues.h"
#include "controllerviswidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

MotorWidget::MotorWidget(QWidget *parent, unsigned int motor)
    : QWidget(parent)
    , monitorBox(new QCheckBox(this))
    , internalBox(new QCheckBox(this))
    , externalBox(new QCheckBox(this))
    , proportionalBox(new QCheckBox(this))
    , controllerVis(new ControllerVisWidget(this))
    , kpSpinBox(new QDoubleSpinBox(this))
    , kiSpinBox(new QDoubleSpinBox(this))
    , setPIButton(new QPushButton(this))
    , motor(motor)
{
    monitorBox->setObjectName(QStringLiteral("monitorBox"));
    internalBox->setObjectName(QStringLiteral("internalBox"));
    externalBox->setObjectName(QStringLiteral("externalBox"));
    proportionalBox->setObjectName(QStringLiteral("proportionalBox"));
    controllerVis->setObjectName(QStringLiteral("controllerVis"));
    kpSpinBox->setObjectName(QStringLiteral("kpSpinBox"));
    kiSpinBox->setObjectName(QStringLiteral("kiSpinBox"));
    setPIButton->setObjectName(QStringLiteral("setPIButton"));

    // Checked before any connection is made, so the starting mode is not reported.
    internalBox->setChecked(true);

    // The minimum, one step below zero, shows as "Default" and is what the
    // board takes for its own default gain.
    kpSpinBox->setRange(-0.01, 10);
    kpSpinBox->setSingleStep(0.01);
    kpSpinBox->setSpecialValueText(tr("Default"));
    // A new box stands at 0, which is a real gain; starting at the minimum makes an untouched box
    // send the default instead.
    kpSpinBox->setValue(kpSpinBox->minimum());

    // Decimals first: the range is rounded to them.
    kiSpinBox->setDecimals(3);
    // At the usual two decimals -0.001 would round to zero, and "Default" would stand where a gain
    // of 0 belongs.
    kiSpinBox->setRange(-0.001, 10);
    kiSpinBox->setSingleStep(0.001);
    kiSpinBox->setSpecialValueText(tr("Default"));
    kiSpinBox->setValue(kiSpinBox->minimum());

    auto *modeGroup = new QButtonGroup(this);
    connect(modeGroup, &QButtonGroup::idClicked, this, &MotorWidget::on_modeGroup_buttonClicked);
    connect(
        monitorBox, &QCheckBox::stateChanged, this, &MotorWidget::on_motorMonitor_buttonClicked);
    // The signal has two forms; the picture takes the one without a motor number, which both a
    // click and a reported state emit.
    connect(this, qOverload<uint>(&MotorWidget::motorControlStateChanged), controllerVis,
        &ControllerVisWidget::controllerStateChanged);

    auto *monitorGroup = new QGroupBox(tr("Motor Monitoring"), this);
    auto *controlGroup = new QGroupBox(tr("Motor Control"), this);
    auto *piGroup = new QGroupBox(tr("PI parameters"), this);
    auto *piLayout = new QFormLayout(piGroup);
    piLayout->addRow(tr("kp:"), kpSpinBox);
    piLayout->addRow(tr("ki:"), kiSpinBox);
    piLayout->addRow(setPIButton);
    setPIButton->setText(tr("Set"));
    connect(setPIButton, &QPushButton::clicked, this, &MotorWidget::on_setPI_clicked);

    // One group makes the three boxes exclusive: checking one clears the others, so
    // setControlState() never has to uncheck any.
    modeGroup->addButton(internalBox);
    modeGroup->addButton(externalBox);
    modeGroup->addButton(proportionalBox);

    auto *monitorLayout = new QVBoxLayout(monitorGroup);
    monitorLayout->addWidget(monitorBox);
    auto *controlLayout = new QVBoxLayout(controlGroup);
    controlLayout->addWidget(internalBox);
    controlLayout->addWidget(externalBox);
    controlLayout->addWidget(proportionalBox);

    auto *lowerRow = new QHBoxLayout;
    lowerRow->addWidget(controlGroup);
    lowerRow->addWidget(piGroup);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(10);
    leftColumn->addWidget(monitorGroup);
    leftColumn->addLayout(lowerRow);
    auto *mainLayout = new QHBoxLayout(this);
    mainLayout->addLayout(leftColumn);
    mainLayout->addWidget(controllerVis);

    translate();
}

// A state that matches no mode leaves the boxes as they are but still reaches the picture. Only
// the form without a motor number is emitted, as the other one is the command.
void MotorWidget::setControlState(uint state)
{
    switch (state) {
    case Board::InternalController:
        internalBox->setChecked(true);
        break;
    case Board::ExternalController:
        externalBox->setChecked(true);
        break;
    case Board::SetPointProportional:
        proportionalBox->setChecked(true);
        break;
    default:
        break;
    }
    emit motorControlStateChanged(state);
}

// Changing the box runs on_motorMonitor_buttonClicked(), which emits the state once; a state the
// box already shows emits nothing. Values other than off and on are ignored.
void MotorWidget::setMonitorState(uint state)
{
    if (state == Board::MonitorOff)
        monitorBox->setChecked(false);
    else if (state == Board::MonitorOn)
        monitorBox->setChecked(true);
}

void MotorWidget::showMonitorState(uint state)
{
    // Holds back the box's signals until the function returns, so stateChanged does not turn this
    // into a command.
    const QSignalBlocker blocker(monitorBox);
    setMonitorState(state);
}

void MotorWidget::switchMonitoringOn()
{
    // A click toggles, so without this test it would switch off a motor that is already monitored.
    if (!monitorBox->isChecked())
        monitorBox->click();
}

void MotorWidget::showPIParam(float kp, float ki)
{
    // Setting a box's value sends nothing: only Set does.
    kpSpinBox->setValue(double(kp));
    kiSpinBox->setValue(double(ki));
    // The value is read back because the box rounds it: kp 0.126 shows as 0.13, and the pair
    // (0.126, 0.13) lets Set send 0.126 again.
    sentKp = SentGain {kp, kpSpinBox->value()};
    sentKi = SentGain {ki, kiSpinBox->value()};
}

void MotorWidget::setPIParamToolTips(const QString &kp, const QString &ki)
{
    if (kpSpinBox->toolTip() == kp && kiSpinBox->toolTip() == ki)
        return;
    kpSpinBox->setToolTip(kp);
    kiSpinBox->setToolTip(ki);
}

void MotorWidget::on_qxboardConnected(int type)
{
    controllerVis->on_qxboardConnected(type);
}

// The id is ignored and the mode is read from the boxes, of which the group keeps one checked. A
// click on the mode already chosen emits it again. The command goes out first, then the picture
// follows.
void MotorWidget::on_modeGroup_buttonClicked(int)
{
    uint state = 0;
    if (internalBox->isChecked())
        state = Board::InternalController;
    else if (externalBox->isChecked())
        state = Board::ExternalController;
    else if (proportionalBox->isChecked())
        state = Board::SetPointProportional;
    emit motorControlStateChanged(motor, state);
    emit motorControlStateChanged(state);
}

void MotorWidget::on_motorMonitor_buttonClicked(int)
{
    emit motorMonitorStateChanged(
        motor, monitorBox->isChecked() ? Board::MonitorOn : Board::MonitorOff);
}

void MotorWidget::on_setPI_clicked()
{
    // A box left as it showed the last gain sent sends that gain, not its
    // rounding to the box's decimals.
    const auto gain = [](const QDoubleSpinBox *box, const std::optional<SentGain> &sent) {
        // Comparing doubles exactly works here, as both were read from the same box. After kp
        // 0.126, a box still at 0.13 sends 0.126, and one changed to 0.14 sends 0.14.
        return sent && box->value() == sent->shown ? sent->sent : float(box->value());
    };
    // The page has no box for the last gain, so it goes out as zero.
    emit setPIParam(motor, gain(kpSpinBox, sentKp), gain(kiSpinBox, sentKi), 0.0f);
}

void MotorWidget::translate()
{
    monitorBox->setText(tr("On"));
    internalBox->setText(tr("Internal PI controller"));
    externalBox->setText(tr("External controller"));
    const QChar proportionalTo(0x221D);
    proportionalBox->setText(
        QStringLiteral("Speed set-point %1 Control value").arg(proportionalTo));
}
