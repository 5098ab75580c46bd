#include "comctrlwidget.h"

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

void COMCTRLWidget::setComCtrlState(uint state)
{
    switch (state) {
    case 0:
        disabledBox->setChecked(true);
        break;
    case 1:
        serialBox->setChecked(true);
        break;
    case 3:
        telnetBox->setChecked(true);
        break;
    default:
        break;
    }
}

void COMCTRLWidget::on_qxboardConnected(int type)
{
    isQX44 = (type == 12);
    translate();
    telnetBox->setHidden(isQX44);
}

void COMCTRLWidget::on_modeGroup_buttonClicked(int)
{
    uint state = 0;
    if (serialBox->isChecked())
        state = 1;
    else if (telnetBox->isChecked())
        state = 3;
    emit stateChanged(state);
}

void COMCTRLWidget::translate()
{
    disabledBox->setText(tr("Disabled"));
    serialBox->setText(isQX44 ? tr("via USB") : tr("via Serial line"));
    telnetBox->setText(tr("via Telnet"));
}
