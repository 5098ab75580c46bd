/*
 * Three check boxes in one button group act as an exclusive choice of set-point channel. A click
 * by the user runs through the group to stateChanged, while a state from the board only moves the
 * check mark. The board type changes a label and whether telnet is offered.
 */
#include "comctrlwidget.h"

#include "boardvalues.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

COMCTRLWidget::COMCTRLWidget(QWidget *parent)
    : QWidget(parent)
    , disabledBox(new QCheckBox(this))
    , serialBox(new QCheckBox(this))
    , telnetBox(new QCheckBox(this))
    , isQX44(false)
{
    disabledBox->setObjectName(QStringLiteral("disabledBox"));
    serialBox->setObjectName(QStringLiteral("serialBox"));
    telnetBox->setObjectName(QStringLiteral("telnetBox"));

    auto *modeGroup = new QButtonGroup(this);
    connect(modeGroup, &QButtonGroup::idClicked, this, &COMCTRLWidget::on_modeGroup_buttonClicked);

    auto *groupBox = new QGroupBox(tr("Speed Set-point reception"), this);
    auto *outerLayout = new QVBoxLayout;
    auto *groupLayout = new QVBoxLayout;
    groupBox->setLayout(groupLayout);

    // Checked before it joins the group, so that building emits nothing.
    serialBox->setChecked(true);
    modeGroup->addButton(serialBox);
    modeGroup->addButton(telnetBox);
    modeGroup->addButton(disabledBox);

    setLayout(outerLayout);
    outerLayout->addWidget(groupBox);
    groupLayout->addWidget(serialBox);
    groupLayout->addWidget(telnetBox);
    groupLayout->addWidget(disabledBox);

    translate();
}

// Setting a check mark does not raise the group's idClicked, so no stateChanged follows. An
// unknown state leaves the present choice standing.
void COMCTRLWidget::setComCtrlState(uint state)
{
    switch (state) {
    case Board::ComCtrlDisabled:
        disabledBox->setChecked(true);
        break;
    case Board::ComCtrlSerial:
        serialBox->setChecked(true);
        break;
    case Board::ComCtrlTelnet:
        telnetBox->setChecked(true);
        break;
    default:
        break;
    }
}

void COMCTRLWidget::on_qxboardConnected(int type)
{
    // Must be set before translate(), which picks the serial box's label by it.
    isQX44 = (type == Board::QX44);
    translate();
    telnetBox->setHidden(isQX44);
}

// The id is ignored: the buttons joined without one, so the group numbered them itself (-2, -3,
// -4). The boxes are read instead; the clicked one is already checked by now.
void COMCTRLWidget::on_modeGroup_buttonClicked(int)
{
    uint state = Board::ComCtrlDisabled;
    if (serialBox->isChecked())
        state = Board::ComCtrlSerial;
    else if (telnetBox->isChecked())
        state = Board::ComCtrlTelnet;
    emit stateChanged(state);
}

void COMCTRLWidget::translate()
{
    disabledBox->setText(tr("Disabled"));
    serialBox->setText(isQX44 ? tr("via USB") : tr("via Serial line"));
    telnetBox->setText(tr("via Telnet"));
}
